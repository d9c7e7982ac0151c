/*
 * Times commands by running them as processes through a launcher, and compares two kinds of run
 * side by side. Run builds the launcher's command line, reads its report from a pipe and turns it
 * into a Cost; Measure calls a row's two functions in changing order and prints one line of
 * figures. The launcher's path is state shared by the whole process, so StartFloors or SetLauncher
 * has to come before Run. The file helpers bring data files into a known state between runs and
 * sync them before returning.
 */
#include "support/process_rows.h"

#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace zimvel::bench {
namespace {

std::string g_launcher;

// The list comes by value, so sorting leaves the caller's order alone; it must hold at least one
// value. An even count averages the middle two: 1, 2, 4, 9 gives 3.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int OpenOrThrow(const std::string& path, int flags) {
  // O_CLOEXEC keeps the descriptor out of the processes that Run starts; the mode 0644 matters
  // only when the flags create the file.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
  return fd;
}

void SyncOrThrow(int fd, const std::string& name) {
  if (::fsync(fd) != 0) throw std::runtime_error("cannot sync " + name);
}

void SyncFolderOf(const std::string& path) {
  // The path needs a folder before its last slash: "/data/a.txt" syncs "/data".
  const std::string folder = path.substr(0, path.rfind('/'));
  const int fd = OpenOrThrow(folder, O_RDONLY | O_DIRECTORY);
  SyncOrThrow(fd, folder);
  ::close(fd);
}

}  // namespace

ProbeOptions ReadProbeOptions(int argc, char** argv) {
  ProbeOptions options;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // A match at position 0 makes this a prefix test, and the offsets are the prefixes' lengths:
    // "--runs=20" skips 7 characters and leaves "20".
    if (arg.rfind("--runs=", 0) == 0) {
      options.runs = std::atoi(argv[i] + 7);
    } else if (arg.rfind("--memos=", 0) == 0) {
      options.memos = std::atoi(argv[i] + 8);
    } else if (arg.rfind("--only=", 0) == 0) {
      options.only = arg.substr(7);
    } else if (arg.rfind("--launcher=", 0) == 0) {
      options.launcher = arg.substr(11);
    } else if (arg.rfind("--floor=", 0) == 0) {
      options.floor = arg.substr(8);
    } else {
      options.rest.push_back(arg);
    }
  }
  return options;
}

void StartFloors(ProbeOptions& options) {
  if (options.launcher.empty() || options.floor.empty()) {
    throw std::runtime_error("no --launcher or --floor");
  }
  // Run can change the folder before the launcher starts, which would break a relative path. The
  // options are changed in place, so the caller reads the absolute floor from them.
  options.launcher = Absolute(options.launcher);
  options.floor = Absolute(options.floor);
  SetLauncher(options.launcher);
}

void SetLauncher(const std::string& path) {
  g_launcher = path;
}

Cost Run(const Launch& launch) {
  if (g_launcher.empty()) throw std::logic_error("no launcher set");
  std::vector<std::string> args{g_launcher};
  if (!launch.in.empty()) args.push_back("--in=" + launch.in);
  if (!launch.out.empty()) args.push_back("--out=" + launch.out);
  if (launch.pipe) args.emplace_back("--pipe");
  args.emplace_back("--");
  args.insert(args.end(), launch.argv.begin(), launch.argv.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of `args`, which must stay unchanged until the process is
  // spawned.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The launch's own variables go before the inherited ones because getenv stops at the first
  // match, so they win over an inherited variable of the same name.
  std::vector<std::string> environment(launch.env);
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicate on standard output does not inherit close-on-exec, so the launcher keeps it
  // while both original pipe ends close at its exec.
  posix_spawn_file_actions_adddup2(&actions, report[1], STDOUT_FILENO);
  if (!launch.directory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, launch.directory.c_str());
  }
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(report[1]);
  if (spawned != 0) {
    ::close(report[0]);
    throw std::runtime_error("cannot start " + g_launcher);
  }
  std::string said;
  char bytes[256];
  // The read returns 0 once no write end is open, which is why this process closed its own above.
  // Reading comes before waitpid so that a full pipe cannot leave both sides waiting.
  for (ssize_t n; (n = ::read(report[0], bytes, sizeof bytes)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    said.append(bytes, static_cast<size_t>(n));
  }
  ::close(report[0]);
  int status = 0;
  // This is the launcher's own exit status; the measured command's status arrives as the last
  // field of the report.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("could not run " + launch.argv[0]);
  }
  Cost cost;
  double user = 0, system = 0;
  std::istringstream fields(said);
  // A report of "0.52 0.40 0.10 2048 0" gives 0.52 s of wall time, 0.50 s of processor time, a
  // peak of 2048 and status 0.
  if (!(fields >> cost.wall_s >> user >> system >> cost.peak_kib >> cost.status)) {
    throw std::runtime_error("no report on " + launch.argv[0]);
  }
  cost.cpu_s = user + system;
  if (cost.status != launch.want_status) {
    std::string line;
    // Every argument gets a blank in front, and substr(1) drops the first one.
    for (const std::string& arg : launch.argv) line += " " + arg;
    throw std::runtime_error("`" + line.substr(1) + "` ended with " + std::to_string(cost.status) +
                             ", not " + std::to_string(launch.want_status));
  }
  return cost;
}

// `runs` must be at least 1, since the medians need a value. An exception from either side ends
// the row before anything is printed.
void Measure(const Row& row, int memos, int runs) {
  const auto once = [&row](const std::function<Cost()>& side) {
    row.prepare();
    return side();
  };
  // One of each untimed first: the page cache and the binaries warm.
  once(row.limit);
  once(row.real);
  std::vector<double> limit_wall, limit_cpu, real_wall, real_cpu;
  long limit_peak = 0, real_peak = 0;
  for (int run = 0; run < runs; ++run) {
    // Alternating the order keeps caches and the disk's queue from favouring either side.
    for (int side = 0; side < 2; ++side) {
      // Run 0 takes the limit first and then the real program, run 1 the other way round; either
      // way both lists grow by one.
      if ((side == 0) == (run % 2 == 0)) {
        const Cost cost = once(row.limit);
        limit_wall.push_back(cost.wall_s);
        limit_cpu.push_back(cost.cpu_s);
        limit_peak = std::max(limit_peak, cost.peak_kib);
      } else {
        const Cost cost = once(row.real);
        real_wall.push_back(cost.wall_s);
        real_cpu.push_back(cost.cpu_s);
        real_peak = std::max(real_peak, cost.peak_kib);
      }
    }
  }
  const double limit = Median(limit_wall), real = Median(real_wall);
  std::printf("%s\t%d\t%.6f\t%.6f\t%ld\t%.6f\t%.6f\t%ld\t%.3f\n", row.name.c_str(), memos, limit,
              Median(limit_cpu), limit_peak, real, Median(real_cpu), real_peak, real / limit);
  // Output to a file or pipe is held in a buffer, so flushing gets a finished row out before the
  // next one starts.
  std::fflush(stdout);
}

bool Wanted(const std::string& only, const std::string& name) {
  // Commas around both sides make whole names match: with "ab,c" asked for, "b" is not wanted, as
  // ",ab,c," does not contain ",b,".
  return only.empty() || ("," + only + ",").find("," + name + ",") != std::string::npos;
}

std::string Absolute(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) throw std::runtime_error("no " + path);
  return resolved;
}

void ExpectSize(const std::string& path, uint64_t bytes) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("no file " + path);
  if (static_cast<uint64_t>(info.st_size) != bytes) {
    throw std::runtime_error(path + " holds " + std::to_string(info.st_size) + " bytes, not " +
                             std::to_string(bytes));
  }
}

void WriteDurably(const std::string& path, const std::string& bytes) {
  const int fd = OpenOrThrow(path, O_WRONLY | O_CREAT | O_TRUNC);
  // A short write counts as a failure too; it is not continued.
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("cannot write " + path);
  }
  SyncOrThrow(fd, path);
  ::close(fd);
}

void PutBack(const std::string& from, const std::string& to) {
  // The scratch file lies in the same folder as `to`, so the rename stays within one file system
  // and replaces the name in one step.
  const std::string scratch = to + ".put-back";
  const int in = OpenOrThrow(from, O_RDONLY);
  const int out = OpenOrThrow(scratch, O_WRONLY | O_CREAT | O_TRUNC);
  // Null offsets make both file positions advance by what was copied. A call moves at most 1 GiB
  // and may move less, so the loop runs until 0 marks the end of `from`.
  for (ssize_t n; (n = ::copy_file_range(in, nullptr, out, nullptr, size_t{1} << 30, 0)) != 0;) {
    if (n < 0) throw std::runtime_error("cannot copy " + from + ": " + std::strerror(errno));
  }
  // The contents are synced before the rename, so that the name does not lead to unwritten data
  // after a crash; syncing the folder afterwards makes the rename itself last.
  SyncOrThrow(out, scratch);
  ::close(out);
  ::close(in);
  if (::rename(scratch.c_str(), to.c_str()) != 0) throw std::runtime_error("cannot put back " + to);
  SyncFolderOf(to);
}

void TruncateDurably(const std::string& path, uint64_t size) {
  // The file must exist already, as nothing here creates it. It stays the same file, unlike after
  // PutBack, so descriptors open on it see the new size.
  const int fd = OpenOrThrow(path, O_WRONLY);
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    throw std::runtime_error("cannot cut back " + path);
  }
  SyncOrThrow(fd, path);
  ::close(fd);
}

}  // namespace zimvel::bench
