// The real terminal behind the console, through ncursesw: draws the 80x25 model at the top
// left, reads the keyboard in raw mode, and keeps the terminal usable after any ending (normal
// close, termination signal, crash). One may be open at a time.
#pragma once

#include <atomic>
#include <bitset>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/terminal.h"
#include "terminal/cell_look.h"
#include "terminal/curses_signals.h"
#include "terminal/key_decoder.h"

struct screen;  // ncurses' SCREEN

namespace zimvel {

class CursesTerminal final : public Terminal {
 public:
  // Null, with a one-line reason, when standard input or output is not a terminal, TERM is
  // unset or names a terminal curses cannot drive, or another CursesTerminal is open.
  static std::unique_ptr<CursesTerminal> Open(std::string& why_not);
  ~CursesTerminal() override;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  // Restores the terminal as it was found; the destructor does this too.
  void Close();
  // Repaints every cell, for when something else has scribbled on the terminal (Ctrl+L).
  void Redraw();

  void Show(const ScreenModel& screen) override;
  void Bell() override;
  bool AsksForMoreRoom() const override { return showing_notice_; }
  // Throws EndOfProgram{128 + signal} once a termination signal has arrived or the terminal
  // has hung up (as does WaitForInput), and EndOfProgram{0} once F7 or Ctrl+C was pressed
  // while the notice asking for more room was shown (once no change to the file holds it).
  void TakeKeys(std::vector<KeyStroke>& keys) override;
  void WaitForInput(std::optional<MonoTime> deadline) override;
  void HoldEnding(bool hold) override;
  // Throws EndOfProgram as TakeKeys would, and does nothing else: for waits outside the
  // console (a printer that takes nothing) that must not outlast a termination signal.
  void ThrowIfEnding() const;

 private:
  CursesTerminal() = default;
  bool Start(const char* term, std::string& why_not);
  void SetUpColours();
  void BindKeys();
  void PrepareEmergencyReset();

  void StartWatcher();
  void Watch();
  void HandleSignals();
  void ApplyResize();

  void Paint();
  void PaintModel();
  void PaintNotice();
  void UpdateCursor(bool visible);

  ::screen* screen_ = nullptr;
  bool utf8_ = false;
  bool linux_console_ = false;  // no DECSCUSR; cursor shapes through cnorm/cvvis
  std::string cursor_style_;    // terminfo Ss, if any
  ColourDepth colours_ = ColourDepth::kNone;
  std::vector<wchar_t> glyphs_;  // code page 437 byte -> what this terminal can show
  RuntimeKeyCodes codes_;
  KeyReader key_reader_{codes_};  // drops the escape sequences curses does not know

  ScreenModel shown_;  // kept to repaint after a resize
  // The rows of shown_ that curses does not hold as they are: a paint hands curses only these,
  // as handing it every cell costs more than the rest of a paint.
  std::bitset<kRows> rows_to_paint_;
  const ScreenModel* shown_from_ = nullptr;
  uint64_t shown_version_ = 0;
  bool have_model_ = false;
  bool repaint_ = true;
  bool showing_notice_ = false;
  bool quit_from_notice_ = false;  // F7 or Ctrl+C came while the notice was shown
  int cursor_visibility_ = -1;     // what curs_set was last given
  std::optional<CursorShape> shape_sent_;

  // The watcher thread waits on the terminal so that a key pressed while the program is busy
  // raises the attention flag. `signal_pipe_` carries signals to it, `control_pipe_` tells it
  // the keys were drained ('d') or to stop ('q'), `wake_pipe_` passes signals on to
  // WaitForInput.
  int signal_pipe_[2] = {-1, -1};
  int control_pipe_[2] = {-1, -1};
  int wake_pipe_[2] = {-1, -1};
  std::thread watcher_;
  std::atomic<bool> watcher_waiting_{false};
  std::atomic<bool> hung_up_{false};

  TerminalSignals signals_;
};

}  // namespace zimvel
