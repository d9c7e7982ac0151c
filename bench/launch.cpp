// Runs one command as a shell would and reports what it cost, as time(1) does: the wall time
// from its fork to its end, its processor time (user and system, from wait4) and its peak
// resident set. A process of its own, small, so that the child's peak counts nothing of the
// benchmark that asked for the run (a child started with vfork or posix_spawn carries its
// parent's peak into its own until the exec).
//
// Usage: zimvel_bench_launch [--in=FILE] [--out=FILE | --pipe] -- PROGRAM ARGS...
//   --in    the command's standard input (default /dev/null)
//   --out   its standard output, created or truncated (default /dev/null)
//   --pipe  its standard output into a pipe read to the end by `cat >/dev/null`; the wall time
//           runs until both have ended, as a shell's `PROGRAM | cat >/dev/null` does
// Its messages go to /dev/null. Prints one line to standard output:
//   wall_s user_s sys_s peak_kib exit_status
// Exit status 0 when the command ran (whatever its own status), 1 when it could not.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// In the child: `fd` becomes `target`, or the child ends.
void MoveTo(int fd, int target) {
  if (fd < 0 || dup2(fd, target) < 0) _exit(126);
  if (fd != target) close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  const char* in = "/dev/null";
  const char* out = "/dev/null";
  bool pipe_out = false;
  int first = 1;
  for (; first < argc; ++first) {
    if (std::strncmp(argv[first], "--in=", 5) == 0) {
      in = argv[first] + 5;
    } else if (std::strncmp(argv[first], "--out=", 6) == 0) {
      out = argv[first] + 6;
    } else if (std::strcmp(argv[first], "--pipe") == 0) {
      pipe_out = true;
    } else if (std::strcmp(argv[first], "--") == 0) {
      ++first;
      break;
    } else {
      first = argc;
    }
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: %s [--in=FILE] [--out=FILE | --pipe] -- PROGRAM ARGS...\n",
                 argv[0]);
    return 1;
  }
  int ends[2] = {-1, -1};
  if (pipe_out && pipe2(ends, O_CLOEXEC) != 0) return 1;

  const double start = Now();
  pid_t consumer = -1;
  if (pipe_out) {
    consumer = fork();
    if (consumer < 0) return 1;
    if (consumer == 0) {
      MoveTo(dup(ends[0]), STDIN_FILENO);
      MoveTo(open("/dev/null", O_WRONLY), STDOUT_FILENO);
      execl("/bin/cat", "cat", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    MoveTo(open(in, O_RDONLY), STDIN_FILENO);
    MoveTo(pipe_out ? dup(ends[1]) : open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    MoveTo(open("/dev/null", O_WRONLY), STDERR_FILENO);
    execv(argv[first], argv + first);
    _exit(127);
  }
  if (pipe_out) {
    close(ends[0]);
    close(ends[1]);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 1;
  if (consumer > 0) {
    int consumer_status = 0;
    if (waitpid(consumer, &consumer_status, 0) != consumer || consumer_status != 0) return 1;
  }
  const double wall = Now() - start;
  const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::printf("%.9f %.6f %.6f %ld %d\n", wall, Seconds(usage.ru_utime), Seconds(usage.ru_stime),
              usage.ru_maxrss, exit_status);
  return 0;
}
