#include "terminal/curses_signals.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "base/child_group.h"

namespace zimvel {
namespace {

// Besides the usual four, every signal whose default would end the program without a word
// (leaving the terminal raw): each ends it as a request to terminate does.
constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2,
                                       SIGALRM, SIGPOLL, SIGPROF, SIGVTALRM, SIGPWR,  SIGSTKFLT};
constexpr int kTerminationCount = static_cast<int>(std::size(kTerminationSignals));
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kFatalCount = static_cast<int>(std::size(kFatalSignals));

// What the signal handlers reach. Handlers can take no argument, so this one place is
// file-wide; it only ever describes the single open terminal.
struct SignalState {
  volatile sig_atomic_t termination = 0;  // the first termination signal's number
  volatile sig_atomic_t holding = 0;      // a change to the data file is under way
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t notify_fd = -1;  // write end of the watcher's signal pipe
  volatile sig_atomic_t open = 0;
  // Written out by a crashing program: sgr0, cnorm, rmkx, rmcup, cursor shape reset.
  char reset[512] = {};
  volatile sig_atomic_t reset_length = 0;
  termios saved_termios = {};
  volatile sig_atomic_t have_termios = 0;
  struct sigaction previous_fatal[kFatalCount] = {};
};
SignalState signal_state;

void Notify() {
  const int fd = signal_state.notify_fd;
  if (fd >= 0) {
    const char byte = 's';
    [[maybe_unused]] ssize_t ignored = write(fd, &byte, 1);
  }
}

void EmergencyRestore() {
  if (signal_state.reset_length > 0) {
    [[maybe_unused]] ssize_t ignored =
        write(STDOUT_FILENO, signal_state.reset, static_cast<size_t>(signal_state.reset_length));
  }
  if (signal_state.have_termios) tcsetattr(STDIN_FILENO, TCSANOW, &signal_state.saved_termios);
}

void OnTermination(int signo) {
  const int saved_errno = errno;
  if (signal_state.termination != 0 && signal_state.holding == 0) {
    // A second request while the first is still unanswered: the program is stuck somewhere
    // that never reads keys. Leave the terminal sane and die of the signal. (Not while a change
    // to the data file is under way: it ends the program as soon as it is whole.)
    EmergencyRestore();
    EndChildGroup();
    signal(signo, SIG_DFL);
    raise(signo);
  } else if (signal_state.termination == 0) {
    signal_state.termination = signo;
    Notify();
  }
  errno = saved_errno;
}

void OnResize(int) {
  const int saved_errno = errno;
  signal_state.resized = 1;
  Notify();
  errno = saved_errno;
}

void OnFatal(int signo, siginfo_t* info, void*) {
  EmergencyRestore();
  EndChildGroup();
  for (int i = 0; i < kFatalCount; ++i) {
    if (kFatalSignals[i] == signo) sigaction(signo, &signal_state.previous_fatal[i], nullptr);
  }
  // A fault repeats when the handler returns and then meets the previous handler; a signal
  // that was sent must be sent again.
  if (info == nullptr || info->si_code <= 0) raise(signo);
}

}  // namespace

bool TerminalSignals::Taken() {
  return signal_state.open != 0;
}

void TerminalSignals::Claim() {
  signal_state.open = 1;
  if (tcgetattr(STDIN_FILENO, &signal_state.saved_termios) == 0) signal_state.have_termios = 1;
}

void TerminalSignals::InstallHandlers(int notify_fd) {
  signal_state.notify_fd = notify_fd;
  struct sigaction action = {};
  sigfillset(&action.sa_mask);
  action.sa_handler = OnTermination;
  static_assert(std::size(decltype(previous_termination_){}) == kTerminationCount);
  for (int i = 0; i < kTerminationCount; ++i) {
    sigaction(kTerminationSignals[i], &action, &previous_termination_[i]);
  }
  action.sa_handler = OnResize;
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, &previous_winch_);
  sigaction(SIGTSTP, nullptr, &previous_tstp_);  // curses installs its own; put back on close
  handlers_installed_ = true;
}

void TerminalSignals::InstallFatalHandlers() {
  constexpr size_t kStackSize = 64 * 1024;
  alternate_stack_ = std::make_unique<char[]>(kStackSize);
  stack_t stack = {};
  stack.ss_sp = alternate_stack_.get();
  stack.ss_size = kStackSize;
  sigaltstack(&stack, &previous_stack_);
  struct sigaction fatal = {};
  sigfillset(&fatal.sa_mask);
  fatal.sa_sigaction = OnFatal;
  fatal.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  for (int i = 0; i < kFatalCount; ++i) {
    sigaction(kFatalSignals[i], &fatal, &signal_state.previous_fatal[i]);
  }
  fatal_handlers_installed_ = true;
}

void TerminalSignals::SetEmergencyReset(const std::string& bytes) {
  const size_t length = std::min(bytes.size(), sizeof signal_state.reset);
  std::memcpy(signal_state.reset, bytes.data(), length);
  signal_state.reset_length = static_cast<sig_atomic_t>(length);
}

int TerminalSignals::Termination() {
  return signal_state.termination;
}

void TerminalSignals::HoldEnding(bool hold) {
  signal_state.holding = hold ? 1 : 0;
}

bool TerminalSignals::EndingHeld() {
  return signal_state.holding != 0;
}

bool TerminalSignals::TakeResize() {
  if (!signal_state.resized) return false;
  signal_state.resized = 0;
  return true;
}

void TerminalSignals::LeaveFatal(sigset_t& set) {
  for (int signo : kFatalSignals) sigdelset(&set, signo);
}

void TerminalSignals::Release() {
  if (fatal_handlers_installed_) {
    for (int i = 0; i < kFatalCount; ++i) {
      sigaction(kFatalSignals[i], &signal_state.previous_fatal[i], nullptr);
    }
    sigaltstack(&previous_stack_, nullptr);
    fatal_handlers_installed_ = false;
  }
  if (handlers_installed_) {
    for (int i = 0; i < kTerminationCount; ++i) {
      sigaction(kTerminationSignals[i], &previous_termination_[i], nullptr);
    }
    sigaction(SIGWINCH, &previous_winch_, nullptr);
    sigaction(SIGTSTP, &previous_tstp_, nullptr);
    handlers_installed_ = false;
  }
  if (signal_state.open) {
    if (signal_state.have_termios) {
      tcsetattr(STDIN_FILENO, TCSANOW, &signal_state.saved_termios);
    }
    signal_state.notify_fd = -1;
    signal_state.reset_length = 0;
    signal_state.have_termios = 0;
    signal_state.termination = 0;
    signal_state.resized = 0;
    signal_state.open = 0;
  }
}

}  // namespace zimvel
