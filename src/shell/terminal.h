// What the console needs of a real terminal: show the screen model, ring the bell, hand over
// key presses in the order typed, and wait for input until a deadline. The program uses the
// ncursesw terminal; tests use a scripted one. Nothing above the console knows which.
#pragma once

#include <atomic>
#include <optional>
#include <vector>

#include "base/clock.h"
#include "shell/keys.h"
#include "shell/screen.h"
#include "shell/transfers.h"

namespace zimvel {

class Terminal {
 public:
  virtual ~Terminal() = default;

  // Raised (from any thread) whenever input may be waiting. The console's trap check tests it
  // with one load, so a key noticed during a busy pass acts at the next step. Set before the
  // console starts; the terminal only ever stores true into it.
  void SetAttentionFlag(std::atomic<bool>* flag) { attention_ = flag; }

  // Draws the model: only what changed since the last call needs to reach the terminal.
  virtual void Show(const ScreenModel& screen) = 0;
  virtual void Bell() = 0;
  // Appends every key press that has arrived, in the order typed; never waits.
  virtual void TakeKeys(std::vector<KeyStroke>& keys) = 0;
  // Blocks until input arrives or the monotonic `deadline` passes (no deadline: input only).
  virtual void WaitForInput(std::optional<MonoTime> deadline) = 0;
  // Told each time the program reads the keyboard queue (scripted terminals count reads).
  virtual void NoteKeyRead() {}
  // While held, a termination signal or a hang-up is remembered but not thrown as
  // EndOfProgram; the first terminal call after the hold ends throws it.
  virtual void HoldEnding(bool hold) { (void)hold; }
  // True while the terminal is too small for the screen and shows a notice asking for more
  // room instead.
  virtual bool AsksForMoreRoom() const { return false; }

 protected:
  void RaiseAttention() {
    if (attention_ != nullptr) attention_->store(true, std::memory_order_release);
  }

 private:
  std::atomic<bool>* attention_ = nullptr;
};

}  // namespace zimvel
