// The console: the one service every screen draws, reads the keyboard, waits and reads the
// clock through, one operation at a time. Each operation is one step: it runs the trap check
// first, so a bound key pressed meanwhile acts before the step (and never halfway through it).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "shell/ink.h"
#include "shell/key_traps.h"
#include "shell/keys.h"
#include "shell/screen.h"
#include "shell/terminal.h"

namespace zimvel {

// Where FindFile looks: the first file whose name matches the pattern, upper-cased, or "".
using FileFinder = std::function<std::string(std::string_view pattern)>;

class Console {
 public:
  Console(Terminal& terminal, const Clock& clock, KeyTrapTable& traps, FileFinder find_file);

  // --- The trap check --------------------------------------------------------------------------
  // Before every step; with nothing due it is one load and a branch.
  void Step() {
    if (traps_.CheckRequested()) [[unlikely]]
      CheckTraps();
  }

  // --- Before a step that can wait ------------------------------------------------------------
  // The trap check, then whatever the screens have written since the last paint goes to the
  // terminal: it runs first in every step that can keep the program waiting (each file and
  // printer operation, FindFile), so a notice drawn before a slow write or a slow printer is
  // on the terminal while the program waits for it. Writes between two such steps still reach
  // the terminal in one paint; with nothing new written it costs the trap check and a compare.
  void StepBeforeWaiting() {
    Step();
    PaintBeforeWaiting();
  }
  // The paint alone, for a step that can wait and takes no trap check (the failure report
  // closing the files, a restart closing a printer command).
  void PaintBeforeWaiting() {
    if (screen_.Version() != painted_version_ || screen_.BellsPending()) [[unlikely]]
      Flush();
  }
  // StepBeforeWaiting as the file table and the printer take it, to run first in every one
  // of their operations.
  std::function<void()> BeforeEachOperation() {
    return [this] { StepBeforeWaiting(); };
  }

  // --- Screen ---------------------------------------------------------------------------------
  void SetColour(int foreground, int background);
  void SetColour(Ink ink) { SetColour(static_cast<int>(ink), 0); }
  void MoveCursor(int row, int column);
  void ClearScreen();
  void SetScrollWindow(int top, int bottom);
  void ResetScrollWindow();
  void WriteText(std::string_view text, bool line_end);
  void AdvanceToColumn(int n);
  void WriteNumberField(std::string_view format, double number);

  // --- Keyboard, clock, files -----------------------------------------------------------------
  // The next keystroke without waiting: "", one character, or a zero byte and a scan code.
  std::string ReadKey();
  std::string UpperCase(std::string_view text);
  std::string RepeatChar(int n, int character_code);
  std::string Blanks(int n);
  // n seconds counted in 18.2-a-second ticks; a key pressed meanwhile ends it and stays
  // readable (a trapped one acts after the pause).
  void Pause(int seconds);
  float SecondsSinceMidnight();
  std::string DateText();  // mm-dd-yyyy
  std::string
  TimeText();  // hh:mm:ss, rounded to the nearest second (24:00:00 just before midnight)
  std::string FindFile(std::string_view pattern);
  // Closes the files, hands the terminal back and exits with status 0.
  [[noreturn]] void EndProgram();

  // --- Waiting without spinning ---------------------------------------------------------------
  // Blocks until a key arrives or `deadline` passes; returns at once when a key is already
  // queued or a trap may be due. Idle loops call it between passes.
  void Idle(std::optional<MonoTime> deadline);
  // The next moment at which TimeText may read differently.
  MonoTime NextTimeTextChange() const;

  // --- For the prompts and the failure report -------------------------------------------------
  ScreenModel& Screen() { return screen_; }
  const ScreenModel& Screen() const { return screen_; }
  // Waits (no trap check, no interception) for the next key press of any kind and returns it.
  KeyStroke WaitForAnyKeyPress();
  // The next typed key for a prompt, waiting for it; trapped presses are collected meanwhile
  // (in the order pressed) but no handler is entered.
  KeyStroke WaitForTypedKey();
  // Throws away every key that has been typed and not read.
  void DiscardTypedKeys();
  // Draws the model now.
  void Flush();
  KeyTrapTable& Traps() { return traps_; }
  const Clock& ClockSource() const { return clock_; }
  Terminal& Term() { return terminal_; }

 private:
  void CheckTraps();
  // Moves every decoded press through the interception into the traps or the queue;
  // `collect_each` collects each trapped press at once, so presses line up in their order.
  void PumpInput(bool collect_each = false);
  // Draws the model when the last draw is a few milliseconds old, so bursts stay visible.
  void FlushSoon();
  void RingBells();

  Terminal& terminal_;
  const Clock& clock_;
  KeyTrapTable& traps_;
  const FileFinder find_file_;
  ScreenModel screen_;
  std::deque<KeyStroke> queue_;
  std::vector<KeyStroke> arrived_;
  bool pressed_since_pump_ = false;
  MonoTime last_flush_{};
  uint64_t painted_version_ = 0;  // the screen's version at the last paint
};

}  // namespace zimvel
