// zimvel merge beside git merge-file, each a process the way a user (or git, as a merge
// driver) runs it, the two alternating in the same run on the same three files: a base of N
// memos and two sides that each changed 100 memos of it (60 edited, 20 removed, 20 added after
// a memo), at places far apart, so both merge without a conflict. Every timed run starts with
// the dirty pages of the one before written out (sync) and OURS copied afresh (untimed). Prints
// one line per size: wall and processor seconds (user + system) of each, the ratio of the wall
// times, and each one's peak resident set; medians of the runs. Both results are checked: the
// same memos, git's read memo by memo.
//
// Usage: zimvel_bench_merge PATH-TO-ZIMVEL [--runs=N] [--memos=N,N...]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Ran {
  double wall = 0;
  double cpu = 0;
  long peak_kib = 0;
  int status = 0;
};

Ran Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + args[0]);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
  Ran ran;
  ran.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ran.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  ran.peak_kib = usage.ru_maxrss;
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ran;
}

std::string Memo(int n, int version) {
  std::ostringstream memo;
  memo << "Memo " << n << (version > 0 ? " (changed)" : "") << "\r\n";
  for (int line = 0; line < 3 + n % 4; ++line) {
    memo << "line " << line << " of memo " << n << ": the quick brown fox jumps over\r\n";
  }
  if (version > 0) memo << "changed on side " << version << "\r\n";
  memo << "**\r\n";
  return memo.str();
}

// The base, or a side (1 or 2) that changed 100 memos of it, at places of its own, written to
// `path` as it is made: this program holds no file, so that a child's peak resident set, which
// starts as a copy of this one's, is the child's own.
void WriteFile(const std::string& path, int memos, int side) {
  std::ofstream bytes(path, std::ios::binary);
  const int every = memos / 100;
  for (int n = 0; n < memos; ++n) {
    const int k = n % every;
    const int changed = n / every;  // the 100 places, one in each stretch of `every`
    const bool here = side > 0 && k == (side == 1 ? every / 4 : 3 * every / 4);
    if (!here) {
      bytes << Memo(n, 0);
      continue;
    }
    const int kind = changed % 5;  // 0-2 edited, 3 removed, 4 added after it
    if (kind <= 2) bytes << Memo(n, side);
    if (kind == 4) bytes << Memo(n, 0) << Memo(1000000 * side + n, 0);
  }
}

void Copy(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream(to, std::ios::binary) << in.rdbuf();
}

bool SameBytes(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary);
  std::ifstream y(b, std::ios::binary);
  char bx[1 << 16];
  char by[1 << 16];
  for (;;) {
    x.read(bx, sizeof bx);
    y.read(by, sizeof by);
    if (x.gcount() != y.gcount()) return false;
    if (x.gcount() == 0) return true;
    if (!std::equal(bx, bx + x.gcount(), by)) return false;
  }
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zimvel_bench_merge PATH-TO-ZIMVEL [--runs=N] [--memos=N,N]\n");
    return 2;
  }
  const std::string zimvel = argv[1];
  int runs = 9;
  std::vector<int> sizes = {10000, 100000};
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--runs=", 0) == 0) runs = std::stoi(arg.substr(7));
    if (arg.rfind("--memos=", 0) == 0) {
      sizes.clear();
      std::stringstream list(arg.substr(8));
      for (std::string n; std::getline(list, n, ',');) sizes.push_back(std::stoi(n));
    }
  }
  char dir_template[] = "/tmp/zimvel-bench-merge.XXXXXX";
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp != nullptr ? std::string(tmp) + "/zimvel-bench-merge.XXXXXX" : dir_template;
  if (mkdtemp(dir.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  std::printf(
      "# merge\tmemos\tgit wall s\tgit cpu s\tzimvel wall s\tzimvel cpu s\t"
      "wall ratio\tzimvel peak KiB\tgit peak KiB\n");
  int failed = 0;
  for (const int memos : sizes) {
    const std::string base = dir + "/base", ours = dir + "/ours", theirs = dir + "/theirs";
    const std::string work = dir + "/work";
    const std::string git_result = dir + "/git-result";
    WriteFile(base, memos, 0);
    WriteFile(ours, memos, 1);
    WriteFile(theirs, memos, 2);
    std::vector<double> git_wall, git_cpu, z_wall, z_cpu, z_peak, git_peak;
    for (int r = 0; r < runs; ++r) {
      Copy(ours, work);
      sync();
      const Ran git = Run({"git", "merge-file", "-q", work, base, theirs});
      if (git.status != 0) throw std::runtime_error("git merge-file found conflicts");
      std::rename(work.c_str(), git_result.c_str());
      Copy(ours, work);
      sync();
      const Ran z = Run({zimvel, "merge", base, work, theirs});
      if (z.status != 0) throw std::runtime_error("zimvel merge failed");
      git_wall.push_back(git.wall);
      git_cpu.push_back(git.cpu);
      git_peak.push_back(static_cast<double>(git.peak_kib));
      z_wall.push_back(z.wall);
      z_cpu.push_back(z.cpu);
      z_peak.push_back(static_cast<double>(z.peak_kib));
    }
    // Changes far apart merge alike, line by line or memo by memo.
    if (!SameBytes(work, git_result)) {
      std::fprintf(stderr, "zimvel_bench_merge: the results differ on %d memos\n", memos);
      failed = 1;
    }
    std::printf("merge\t%d\t%.4f\t%.4f\t%.4f\t%.4f\t%.2f\t%.0f\t%.0f\n", memos, Median(git_wall),
                Median(git_cpu), Median(z_wall), Median(z_cpu), Median(z_wall) / Median(git_wall),
                Median(z_peak), Median(git_peak));
    std::fflush(stdout);
  }
  for (const char* name : {"base", "ours", "theirs", "work", "git-result"})
    std::remove((dir + "/" + name).c_str());
  rmdir(dir.c_str());
  return failed;
}
