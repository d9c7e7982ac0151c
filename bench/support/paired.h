// Measuring a figure of the program beside its physical limit in the same run: the two are
// timed alternately, each iteration one of each, and the medians and their ratio are
// reported as the counters limit_s, real_s and ratio (seconds per operation).
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace zimvel::bench {

struct Pair {
  // Untimed, before each side runs: puts the files back, writes out dirty pages.
  std::function<void()> prepare = [] {};
  // Each side does its work `ops` times and returns the seconds it took (a side that must
  // start its clock late, at a screen's entry, times itself).
  std::function<double()> limit;
  std::function<double()> real;
  double ops = 1;
};

void MeasurePaired(benchmark::State& state, const Pair& pair);

// Seconds `work` takes.
double Seconds(const std::function<void()>& work);

// What the benchmark programs share: `--quick` (small files, few repetitions) and
// `--figures=PATH` (one line per figure: name, limit_s, real_s, ratio, tab-separated) are
// taken out of the arguments, and the rest go to Google Benchmark (which ends the program on
// --help or an argument it does not know).
struct BenchOptions {
  bool quick = false;
  std::string figures_path;
};
BenchOptions TakeOptions(int& argc, char** argv);
// Runs every registered benchmark; the exit status for main.
int RunAll(const BenchOptions& options);

}  // namespace zimvel::bench
