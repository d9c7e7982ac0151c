// The signals a full-screen program must answer, for the one open terminal. A termination
// signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT, and the others whose default would end the program
// without a word) is noted, for the program to end at its next
// terminal call (a second one while the first is unanswered restores the terminal and dies of
// it, unless a change to the data file holds the ending off); SIGWINCH notes a resize; a crash
// puts the terminal back as it was found before the program dies. Either way out that kills
// the program at once kills the printer's command first (base/child_group.h). Each caught signal
// writes a byte into the notify pipe, so a thread waiting on it wakes.
#pragma once

#include <signal.h>

#include <memory>
#include <string>

namespace zimvel {

class TerminalSignals {
 public:
  // Another terminal has the signals.
  static bool Taken();

  // Takes the signals for this terminal and keeps the terminal's modes (termios) as found.
  void Claim();
  // The termination and resize handlers, reporting into `notify_fd`. Before curses starts,
  // so that curses leaves these signals to us.
  void InstallHandlers(int notify_fd);
  // The crash handlers, on a stack of their own.
  void InstallFatalHandlers();
  // What a crash writes to the terminal before the modes are put back (at most 512 bytes).
  void SetEmergencyReset(const std::string& bytes);

  // The number of the first termination signal, or 0.
  static int Termination();
  // While held, a termination waits (a change to the data file is under way).
  static void HoldEnding(bool hold);
  static bool EndingHeld();
  // True once after each resize.
  static bool TakeResize();
  // Takes the crash signals out of `set`, so a thread that blocks the others can still crash
  // with the terminal put back.
  static void LeaveFatal(sigset_t& set);

  // Every handler as it was, the terminal's modes put back, the signals free again.
  void Release();

 private:
  struct sigaction previous_termination_[12] = {};  // as kTerminationSignals lists them
  struct sigaction previous_winch_ = {};
  struct sigaction previous_tstp_ = {};
  bool handlers_installed_ = false;
  bool fatal_handlers_installed_ = false;
  std::unique_ptr<char[]> alternate_stack_;
  stack_t previous_stack_ = {};
};

}  // namespace zimvel
