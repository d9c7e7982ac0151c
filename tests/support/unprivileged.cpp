/*
 * Runs a check in a forked child that has given up root, and carries the string it returns back
 * through a pipe. The parent reads to the end of the pipe before it reaps the child, and the exit
 * status then tells a finished report from a child that could not drop root.
 */
#include "support/unprivileged.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

namespace zimvel::testing {
namespace {

constexpr uid_t kNobody = 65534;
constexpr int kCannotDrop = 77;

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

[[noreturn]] void RunChild(uid_t user, int report_fd, const std::function<std::string()>& check) {
  // The supplementary groups and the group go first: once setuid has given up root, setgroups and
  // setgid would be refused.
  if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0 || geteuid() == 0) {
    _exit(kCannotDrop);
  }
  std::string report;
  try {
    report = check();
  } catch (const std::exception& e) {
    report = std::string("exception: ") + e.what();
  } catch (...) {
    report = "an exception";
  }
  WriteAll(report_fd, report);
  _exit(0);  // no destructors or handlers of the parent's state run twice
}

}  // namespace

std::optional<std::string> AsUnprivilegedUser(const std::function<std::string()>& check) {
  if (geteuid() != 0) return check();
  return AsUser(kNobody, check);
}

std::optional<std::string> AsUser(uid_t user, const std::function<std::string()>& check) {
  if (geteuid() != 0) return std::nullopt;
  int fds[2];
  if (pipe(fds) != 0) return "cannot create a pipe";
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    return "cannot fork";
  }
  if (child == 0) {
    close(fds[0]);
    RunChild(user, fds[1], check);
  }
  // While the parent keeps its own copy of the write end open, read never sees the end of the
  // pipe.
  close(fds[1]);
  std::string report;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    report.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  // Waiting before the read loop could hang: a child whose report is larger than the pipe holds
  // blocks in write.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotDrop) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return report + " (the child did not end normally)";
  }
  return report;
}

}  // namespace zimvel::testing
