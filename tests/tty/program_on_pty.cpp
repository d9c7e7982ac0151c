/*
 * Runs a program as a child process on a pseudo-terminal and gathers what it draws. Typed bytes go
 * in at the master end, while the child has the slave end as its standard streams. Output is taken
 * in only by ReadSome, which WaitFor, Watch and WaitForEnd drive, so Shown knows nothing newer
 * than the last of those calls. Ended collects the exit status, and the destructor relies on it to
 * decide whether to signal.
 */
#include "tty/program_on_pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace zimvel::testing {

using Clock = std::chrono::steady_clock;

ProgramOnPty::ProgramOnPty() {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(slave_, F_SETFD, FD_CLOEXEC);
  // Non-blocking, so a read with nothing waiting returns at once, and typing into a full terminal
  // makes Type throw instead of hanging.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

ProgramOnPty::~ProgramOnPty() {
  if (pid_ > 0 && !Ended()) {
    kill(pid_, SIGTERM);
    // About two seconds of grace. Watch keeps draining output meanwhile, so a child blocked on a
    // full terminal can still get to its exit.
    for (int i = 0; i < 200 && !Ended(); ++i) Watch(std::chrono::milliseconds(10));
    if (!Ended()) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }
  if (slave_ >= 0) close(slave_);
  if (master_ >= 0) close(master_);
}

void ProgramOnPty::Type(const std::string& bytes) {
  if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("cannot type into the terminal");
  }
}

void ProgramOnPty::Start(const std::string& binary, const std::string& directory,
                         const std::vector<std::pair<std::string, std::string>>& environment,
                         const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(binary.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork");
  if (pid_ == 0) {
    // The terminal becomes the child's controlling terminal and its standard streams.
    setsid();
    ioctl(slave_, TIOCSCTTY, 0);
    for (int fd = 0; fd <= 2; ++fd) dup2(slave_, fd);
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // Set after the defaults and overwriting, so a caller's TERM or LC_ALL wins.
    for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
    // Runs after chdir, so a relative `binary` is looked up from `directory`.
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
}

bool ProgramOnPty::ReadSome(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  pollfd wait_for{master_, POLLIN, 0};
  // Clamped at zero because poll takes a negative timeout as "wait for ever", which a deadline
  // just passed would give.
  if (poll(&wait_for, 1, static_cast<int>(std::max<long>(0, left))) <= 0) return false;
  char bytes[65536];
  const ssize_t n = read(master_, bytes, sizeof bytes);
  if (n <= 0) {
    // Nothing more (EIO once the program has gone): do not spin until the deadline.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return false;
  }
  drawn_.Take(bytes, static_cast<size_t>(n));
  return true;
}

bool ProgramOnPty::WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!Shown(text)) {
    if (Clock::now() >= deadline) return false;
    ReadSome(deadline);
  }
  return true;
}

void ProgramOnPty::Watch(std::chrono::milliseconds period) {
  const Clock::time_point deadline = Clock::now() + period;
  while (Clock::now() < deadline) ReadSome(deadline);
}

std::optional<int> ProgramOnPty::WaitForEnd(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!Ended() && Clock::now() < deadline) Watch(std::chrono::milliseconds(10));
  // Asked once more, so an end during the last Watch still counts.
  return Ended();
}

bool ProgramOnPty::Shown(const std::string& text) const {
  return drawn_.Text().find(text) != std::string::npos;
}

bool ProgramOnPty::InRawMode() const {
  termios mode{};
  return tcgetattr(slave_, &mode) == 0 && (mode.c_lflag & ICANON) == 0;
}

std::optional<int> ProgramOnPty::Ended() {
  // A child can be reaped only once, so its status is kept. Before Start, pid_ is -1, which
  // waitpid would take as any child.
  if (status_ || pid_ <= 0) return status_;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    // Exit code 3 gives 3; death by SIGTERM (15) gives 143, as in a shell.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return status_;
}

}  // namespace zimvel::testing
