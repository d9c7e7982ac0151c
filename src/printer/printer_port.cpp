#include "printer/printer_port.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "base/child_group.h"

namespace zimvel {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kFirstParallelPort = "/dev/lp0";
// The exit statuses by which the shell says that a command could not be found or run.
constexpr int kCommandNotRunnable = 126;
constexpr int kCommandNotFound = 127;

// "printer PATH: reason", for standard error.
std::string PrinterTrouble(const std::string& what, const std::string& reason) {
  return "printer " + what + ": " + reason;
}

std::string Patience(milliseconds patience) {
  return "it took nothing for " + std::to_string(patience.count() / 1000) + " seconds";
}

void Nap(milliseconds time) {
  poll(nullptr, 0, static_cast<int>(time.count()));
}

// The program's check, run while a port waits on its printer. What it throws (the program is
// to end) is kept, so that the wait stops and the port throws it on once it is tidy.
class WaitBreaker {
 public:
  explicit WaitBreaker(std::function<void()> check) : check_(std::move(check)) {}

  // True once the check has thrown.
  bool Broken() noexcept {
    if (!ending_ && check_) {
      try {
        check_();
      } catch (...) {
        ending_ = std::current_exception();
      }
    }
    return ending_ != nullptr;
  }
  // Throws what the check threw, if it did.
  void ThrowIfBroken() {
    if (ending_) std::rethrow_exception(std::exchange(ending_, nullptr));
  }

 private:
  std::function<void()> check_;
  std::exception_ptr ending_;
};

// Writes every byte to the non-blocking `fd`, waiting while it takes none. Returns 0, the
// errno of a refused write, ETIMEDOUT when nothing was taken for `patience`, or ECANCELED when
// `breaker` broke the wait. `pollable` is false for a parallel port, whose driver cannot say
// when it will take more.
int WritePatiently(int fd, std::string_view bytes, milliseconds patience, bool pollable,
                   WaitBreaker& breaker) {
  size_t done = 0;
  SteadyClock::time_point give_up = SteadyClock::now() + patience;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      give_up = SteadyClock::now() + patience;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    if (breaker.Broken()) return ECANCELED;
    const auto left = std::chrono::ceil<milliseconds>(give_up - SteadyClock::now());
    if (left <= milliseconds::zero()) return ETIMEDOUT;
    if (pollable) {
      pollfd ready{fd, POLLOUT, 0};
      poll(&ready, 1, static_cast<int>(std::min(left, milliseconds(100)).count()));
    } else {
      Nap(std::min(left, milliseconds(10)));
    }
  }
  return 0;
}

// A device path, or a plain file standing in for the printer, written at its end.
class PathPort final : public PrinterPort {
 public:
  // `advice` follows the reason of a failure on standard error.
  PathPort(std::string path, bool create, milliseconds patience,
           std::function<void()> while_waiting, std::string advice = "")
      : path_(std::move(path)),
        create_(create),
        patience_(patience),
        advice_(std::move(advice)),
        breaker_(std::move(while_waiting)) {}
  ~PathPort() override { CloseUnreported(); }

  bool IsOpen() const override { return fd_ >= 0; }

  void Open() override {
    if (fd_ >= 0) return;
    // Non-blocking, so that a printer that is off line or a pipe nobody reads never hangs the
    // program; never the controlling terminal, should the path name a terminal.
    const int flags =
        O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create_ ? O_CREAT : 0);
    int fd;
    do {
      fd = ::open(path_.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) throw Failure(FailureCode::kDeviceUnavailable, Trouble(std::strerror(errno)));
    struct stat info {};
    int status = 0;
    parallel_ =
        fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && ioctl(fd, LPGETSTATUS, &status) == 0;
    fd_ = fd;
  }

  void Write(std::string_view bytes) override {
    const int error = WritePatiently(fd_, bytes, patience_, !parallel_, breaker_);
    if (error == 0) return;
    if (error == ECANCELED) {
      CloseUnreported();
      breaker_.ThrowIfBroken();
    }
    if (parallel_ && (error == ETIMEDOUT || error == EIO || error == ENOSPC)) {
      int status = 0;
      if (ioctl(fd_, LPGETSTATUS, &status) == 0) {
        const FailureCode code = ParallelPortFailure(status);
        throw Failure(code, Trouble(FailureMessage(static_cast<int>(code))));
      }
    }
    if (error == ETIMEDOUT)
      throw Failure(FailureCode::kDeviceTimeout, Trouble(Patience(patience_)));
    throw Failure(FailureCode::kDeviceIoError, Trouble(std::strerror(error)));
  }

  void Close() override {
    const int fd = std::exchange(fd_, -1);
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
      throw Failure(FailureCode::kDeviceIoError, Trouble(std::strerror(errno)));
    }
  }

  void CloseUnreported() noexcept override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  std::string Trouble(const std::string& reason) const {
    return PrinterTrouble(path_, reason) + advice_;
  }

  const std::string path_;
  const bool create_;
  const milliseconds patience_;
  const std::string advice_;
  WaitBreaker breaker_;
  int fd_ = -1;
  bool parallel_ = false;
};

// Holds SIGPIPE back in this thread while it lives and takes away one that a write raised,
// so that a command that has ended makes the write fail with EPIPE instead of killing the
// program.
class SigpipeHeldBack {
 public:
  SigpipeHeldBack() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~SigpipeHeldBack() {
    sigset_t pending;
    sigpending(&pending);
    if (!already_pending_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{};
      sigtimedwait(&pipe_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeHeldBack(const SigpipeHeldBack&) = delete;
  SigpipeHeldBack& operator=(const SigpipeHeldBack&) = delete;

 private:
  sigset_t pipe_;
  sigset_t previous_;
  bool already_pending_ = false;
};

// A command run by /bin/sh -c, as programs run a user's pager, that takes the bytes on its
// standard input. Each opening is one run of it: one job for a spooler.
class CommandPort final : public PrinterPort {
 public:
  CommandPort(std::string command, milliseconds patience, std::function<void()> while_waiting)
      : command_(std::move(command)), patience_(patience), breaker_(std::move(while_waiting)) {}
  ~CommandPort() override { CloseUnreported(); }

  bool IsOpen() const override { return fd_ >= 0; }

  void Open() override {
    if (fd_ >= 0) return;
    if (command_.find_first_not_of(" \t") == std::string::npos) {
      throw Failure(FailureCode::kDeviceUnavailable, Trouble("no command after the |"));
    }
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
      throw Failure(FailureCode::kDeviceUnavailable, Trouble(std::strerror(errno)));
    }
    const pid_t child = Spawn(pipe_ends[0]);
    ::close(pipe_ends[0]);
    if (child < 0) {
      ::close(pipe_ends[1]);
      throw Failure(FailureCode::kDeviceUnavailable, Trouble("/bin/sh could not be started"));
    }
    // Only our end waits without blocking: the command reads its input as usual.
    fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
    fd_ = pipe_ends[1];
    child_ = child;
    KeepChildGroup(child);
  }

  void Write(std::string_view bytes) override {
    int error;
    {
      const SigpipeHeldBack held_back;
      error = WritePatiently(fd_, bytes, patience_, true, breaker_);
    }
    if (error == 0) return;
    if (error == ECANCELED) {
      Finish(nullptr, milliseconds::zero());
      breaker_.ThrowIfBroken();
    }
    if (error == EPIPE) {
      // The command ended without taking everything; it may never have started.
      const std::optional<int> status = Finish();
      breaker_.ThrowIfBroken();
      throw Failure(
          NotRunnable(status) ? FailureCode::kDeviceUnavailable : FailureCode::kDeviceIoError,
          Trouble(Ended(status, "it ended before taking every byte")));
    }
    // A command that stopped reading will not end of itself either.
    Finish(nullptr, milliseconds::zero());
    breaker_.ThrowIfBroken();
    if (error == ETIMEDOUT)
      throw Failure(FailureCode::kDeviceTimeout, Trouble(Patience(patience_)));
    throw Failure(FailureCode::kDeviceIoError, Trouble(std::strerror(error)));
  }

  void Close() override {
    if (fd_ < 0) return;
    bool timed_out = false;
    const std::optional<int> status = Finish(&timed_out);
    breaker_.ThrowIfBroken();
    if (timed_out) {
      throw Failure(FailureCode::kDeviceTimeout,
                    Trouble("it did not end within " + std::to_string(patience_.count() / 1000) +
                            " seconds"));
    }
    if (NotRunnable(status)) throw Failure(FailureCode::kDeviceUnavailable, Trouble(Ended(status)));
    // No status at all: the child was reaped elsewhere (SIGCHLD ignored); it took the bytes.
    if (status && !(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)) {
      throw Failure(FailureCode::kDeviceIoError, Trouble(Ended(status)));
    }
  }

  void CloseUnreported() noexcept override {
    if (fd_ >= 0) Finish();
  }

 private:
  // The command with its input from `input` and its output thrown away, so that nothing it
  // says lands on the program's screen; in a session of its own, away from the terminal, with
  // every signal as a fresh program has it. -1 when it cannot be started.
  pid_t Spawn(int input) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    std::string shell_name = "sh";
    std::string option = "-c";
    char* argv[] = {shell_name.data(), option.data(), command_.data(), nullptr};
    pid_t child = -1;
    const int result = posix_spawn(&child, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? child : -1;
  }

  // Ends the input and waits for the command to end, killing it when it takes longer than
  // `patience` (`timed_out` then says so) or the breaker breaks the wait. Its wait status,
  // when there is one.
  std::optional<int> Finish(bool* timed_out = nullptr) noexcept {
    return Finish(timed_out, patience_);
  }
  std::optional<int> Finish(bool* timed_out, milliseconds patience) noexcept {
    ::close(std::exchange(fd_, -1));
    const pid_t child = std::exchange(child_, -1);
    const SteadyClock::time_point give_up = SteadyClock::now() + patience;
    int status = 0;
    for (;;) {
      const pid_t ended = waitpid(child, &status, WNOHANG);
      if (ended == child || (ended < 0 && errno != EINTR)) {
        ForgetChildGroup(child);  // reaped: its number may be given to another process
        if (ended == child) return status;
        return std::nullopt;
      }
      if (SteadyClock::now() >= give_up || breaker_.Broken()) break;
      Nap(milliseconds(2));
    }
    kill(-child, SIGKILL);  // its session's process group: whatever it started goes too
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ForgetChildGroup(child);
    if (timed_out != nullptr) *timed_out = true;
    return std::nullopt;
  }

  static bool NotRunnable(const std::optional<int>& status) {
    return status && WIFEXITED(*status) &&
           (WEXITSTATUS(*status) == kCommandNotRunnable ||
            WEXITSTATUS(*status) == kCommandNotFound);
  }

  std::string Trouble(const std::string& reason) const {
    return PrinterTrouble("command '" + command_ + "'", reason);
  }

  // How the command ended, in words; `otherwise` when its status says nothing.
  static std::string Ended(const std::optional<int>& status, const std::string& otherwise = "") {
    if (!status) return otherwise;
    if (WIFEXITED(*status)) {
      const int code = WEXITSTATUS(*status);
      if (code == kCommandNotFound) return "/bin/sh could not find it (status 127)";
      if (code == kCommandNotRunnable) return "/bin/sh could not run it (status 126)";
      return "it ended with status " + std::to_string(code);
    }
    if (WIFSIGNALED(*status)) return std::string("it was ended by ") + strsignal(WTERMSIG(*status));
    return otherwise;
  }

  std::string command_;
  const milliseconds patience_;
  WaitBreaker breaker_;
  int fd_ = -1;
  pid_t child_ = -1;
};

}  // namespace

std::unique_ptr<PrinterPort> PrinterPortFor(const char* setting, milliseconds patience,
                                            std::function<void()> while_waiting) {
  if (setting == nullptr || *setting == '\0') {
    // The default device is never created: without a parallel port it is unavailable.
    return std::make_unique<PathPort>(kFirstParallelPort, false, patience, std::move(while_waiting),
                                      "; set ZIMVEL_PRINTER to a file, a device or |command");
  }
  if (*setting == '|') {
    return std::make_unique<CommandPort>(setting + 1, patience, std::move(while_waiting));
  }
  return std::make_unique<PathPort>(setting, true, patience, std::move(while_waiting));
}

FailureCode ParallelPortFailure(int status) {
  if ((status & LP_POUTPA) != 0) return FailureCode::kOutOfPaper;
  if ((status & LP_PSELECD) == 0) return FailureCode::kDeviceTimeout;  // off line
  if ((status & LP_PERRORP) == 0) return FailureCode::kDeviceFault;    // active low
  return FailureCode::kDeviceTimeout;                                  // busy
}

}  // namespace zimvel
