// The program's side of a change to the data file: while it runs whole no handler is entered
// and a termination signal waits; both act at the first check after it. A screen may draw
// right before the first byte is written (the save's blinking legend).
#pragma once

#include <functional>
#include <utility>

#include "program/program.h"
#include "store/memos.h"

namespace zimvel {

class ScreenChange final : public ChangeHost {
 public:
  explicit ScreenChange(Program& program, std::function<void()> before_writing = {})
      : program_(program), before_writing_(std::move(before_writing)) {}

  void BeforeWriting() override {
    if (before_writing_) before_writing_();
  }
  void SuspendHandlers() override { program_.traps.Suspend(); }
  void ResumeHandlers() override { program_.traps.Resume(); }
  void BeginWhole() override {
    program_.traps.Suspend();
    program_.console.Term().HoldEnding(true);
  }
  void EndWhole() override {
    program_.console.Term().HoldEnding(false);
    program_.traps.Resume();
  }

 private:
  Program& program_;
  const std::function<void()> before_writing_;
};

}  // namespace zimvel
