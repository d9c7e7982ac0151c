// A pass that changes the data file runs whole: while it lives no handler is entered and a
// termination signal waits; both act at the first check after it.
#pragma once

#include "program/program.h"

namespace zimvel {

class WholePass {
 public:
  explicit WholePass(Program& program) : program_(program) {
    program_.traps.Suspend();
    program_.console.Term().HoldEnding(true);
  }
  ~WholePass() {
    program_.console.Term().HoldEnding(false);
    program_.traps.Resume();
  }
  WholePass(const WholePass&) = delete;
  WholePass& operator=(const WholePass&) = delete;

 private:
  Program& program_;
};

}  // namespace zimvel
