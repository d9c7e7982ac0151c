/*
 * Runs a program on a pseudo-terminal and lets the caller type into it and wait for text. ReadSome
 * is the one place that takes output from the terminal, and it feeds `shown_`, which WaitFor
 * searches and Settle clears. Type and the destructor read as well, because a program blocked on
 * its own output would neither take keys nor end.
 */
#include "support/pty_program.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zimvel::bench {

PtyProgram::PtyProgram(const std::string& binary, const std::string& directory) {
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  // Taken before the fork, so that a start-up time includes the fork and the exec.
  started_ = std::chrono::steady_clock::now();
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    // The child leaves with _exit, which runs no exit handlers and flushes no buffers copied from
    // the parent. The parent does not check for a failed start here; it shows when WaitFor runs
    // out of time.
    if (chdir(directory.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Without O_NONBLOCK a write to a full input queue would block Type, which could then not read
  // the output the program may be waiting on.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyProgram::~PtyProgram() {
  kill(pid_, SIGTERM);
  int status = 0;
  // 200 rounds with a 10 ms sleep give the program about two seconds to end before SIGKILL.
  for (int i = 0; i < 200; ++i) {
    Settle(std::chrono::milliseconds(0));  // the program may wait for its output to be read
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      close(master_);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
  close(master_);
}

void PtyProgram::Type(const std::string& bytes) {
  // A long text fills the terminal's input queue: what the program drew meanwhile is read (it
  // may wait for that) until the rest fits.
  const SteadyTime deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = write(master_, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      // A write may take only part: if 6 of 10 bytes fit, the next one starts at byte 6. The
      // deadline is checked only when a write takes nothing.
      sent += static_cast<size_t>(n);
    } else if ((n < 0 && errno != EAGAIN && errno != EINTR) ||
               std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("cannot type into the terminal");
    } else {
      ReadSome(std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
    }
  }
}

bool PtyProgram::ReadSome(SteadyTime deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  struct pollfd wait_for {
    master_, POLLIN, 0
  };
  // A negative timeout would make poll wait without end, so a passed deadline becomes 0, a mere
  // look.
  if (poll(&wait_for, 1, static_cast<int>(std::max<long>(0, left.count()))) <= 0) return false;
  char bytes[65536];
  const ssize_t n = read(master_, bytes, sizeof bytes);
  if (n <= 0) return false;
  shown_.Take(bytes, static_cast<size_t>(n));
  return true;
}

SteadyTime PtyProgram::WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
  const SteadyTime deadline = std::chrono::steady_clock::now() + timeout;
  while (shown_.Text().find(text) == std::string::npos) {
    // False can also mean a failed read, or a wait cut to whole milliseconds (0.6 becomes 0), so
    // the clock decides whether time is up.
    if (!ReadSome(deadline) && std::chrono::steady_clock::now() >= deadline) {
      throw std::runtime_error(
          "\"" + text + "\" did not appear; the end of what did: " +
          shown_.Text().substr(shown_.Text().size() > 400 ? shown_.Text().size() - 400 : 0));
    }
  }
  return std::chrono::steady_clock::now();
}

void PtyProgram::Settle(std::chrono::milliseconds quiet) {
  // Each piece of output starts the quiet time again: with 20 ms, output after 15 ms moves the end
  // to 35 ms.
  while (ReadSome(std::chrono::steady_clock::now() + quiet)) {
  }
  Forget();
}

long StatusKilobytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon keeps a name from matching a longer one. From "VmHWM:  2048 kB" stol skips the
    // blanks and stops after 2048.
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

bool ResetPeakMemory(pid_t pid) {
  std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
  clear << "5\n";
  // The stream buffers the text, so a refusal by the kernel shows only once it is flushed.
  clear.flush();
  return static_cast<bool>(clear);
}

}  // namespace zimvel::bench
