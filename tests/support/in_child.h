// Running a scenario in a child process, so that what it changes in the process (a file size
// limit, a signal's handling) stays there.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace zimvel::testing {

// Runs `scenario` in a child process. Its result is the child's exit code; an escaped
// exception gives 99, a signal that ended the child 128 plus its number.
inline int InChild(const std::function<int()>& scenario) {
  const pid_t child = fork();
  if (child == 0) {
    int code = 99;
    try {
      code = scenario();
    } catch (...) {
    }
    _exit(code);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace zimvel::testing
