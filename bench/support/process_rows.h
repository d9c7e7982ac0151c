// Rows of the benchmarks: a figure of the real program beside its floor, both run as processes
// in the same run, alternately, each with its wall time, processor time and peak memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zimvel::bench {

// What one run of a process cost.
struct Cost {
  double wall_s = 0;
  double cpu_s = 0;   // user and system, every thread
  long peak_kib = 0;  // the largest resident set
  int status = 0;     // its exit status
};

// A command line run through zimvel_bench_launch (fork, exec, wait4), as a shell runs it.
struct Launch {
  std::vector<std::string> argv = {};  // argv[0] a path
  std::vector<std::string> env = {};   // NAME=VALUE, added to the environment
  std::string directory = "";          // where it starts
  std::string in = "";                 // its standard input, a file (empty: /dev/null)
  std::string out = "";                // its standard output, a file (empty: /dev/null)
  bool pipe = false;                   // its output into `cat >/dev/null` through a pipe
  int want_status = 0;                 // anything else throws
};

// The probes' options: --runs=N, --memos=N, --only=ROW,ROW, --launcher=PATH (of
// zimvel_bench_launch), --floor=PATH (of zimvel_bench_floor); any other argument after the
// program's path is kept in `rest`.
struct ProbeOptions {
  int runs = 15;
  int memos = 2'000'000;
  std::string only, launcher, floor;
  std::vector<std::string> rest;
};
ProbeOptions ReadProbeOptions(int argc, char** argv);
// Makes the launcher and the floor absolute paths and sets the launcher; throws without them.
void StartFloors(ProbeOptions& options);

// Where zimvel_bench_launch is (set once by main).
void SetLauncher(const std::string& path);
// Runs `launch` and returns its cost; throws when it could not run or ended another way.
Cost Run(const Launch& launch);

// One row: `real` and `limit` alternating, `runs` times each after one untimed run of each;
// `prepare` before every run (untimed: files put back, dirty pages written out).
struct Row {
  std::string name;
  std::function<Cost()> limit;
  std::function<Cost()> real;
  std::function<void()> prepare = [] {};
};

// Measures `row` and prints one tab-separated line: name, memos, then the medians of the
// limit's wall, processor time and peak, the same of the real program, and the ratio of the
// walls (peaks are the largest seen).
void Measure(const Row& row, int memos, int runs);

// The rows asked for with --only=NAME,NAME: true for every row when none were asked for.
bool Wanted(const std::string& only, const std::string& name);

// The absolute path of `path`, which must exist.
std::string Absolute(const std::string& path);

// Throws unless `path` holds `bytes` bytes.
void ExpectSize(const std::string& path, uint64_t bytes);

// Writes `bytes` to a new file at `path` and syncs it.
void WriteDurably(const std::string& path, const std::string& bytes);

// `from` copied into a new file that replaces `to` (renamed over it), synced with its folder:
// a data file put back between runs, never a link to another.
void PutBack(const std::string& from, const std::string& to);

// Cuts `path` back to `size` bytes and makes that durable.
void TruncateDurably(const std::string& path, uint64_t size);

}  // namespace zimvel::bench
