/*
 * Times two sides of one figure in alternation and hands their medians to Google Benchmark as
 * counters. TakeOptions has to run before RunAll, since it initializes the library and fills the
 * options that choose the reporter. The counter names set in MeasurePaired are the ones
 * FigureReporter looks up, so they must change together.
 */
#include "support/paired.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <vector>

namespace zimvel::bench {
namespace {

// Sorts its own copy, so the caller's order stays. An even count takes the mean of the middle two:
// 4, 1, 3, 2 give 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Shows the usual table and keeps each run's three counters for the figures file.
class FigureReporter : public benchmark::ConsoleReporter {
 public:
  explicit FigureReporter(const std::string& path) : out_(path) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto limit = run.counters.find("limit_s");
      const auto real = run.counters.find("real_s");
      const auto ratio = run.counters.find("ratio");
      // A run stopped by SkipWithError leaves MeasurePaired before its counters are set, so it
      // gets no line.
      if (run.error_occurred || limit == run.counters.end() || real == run.counters.end() ||
          ratio == run.counters.end()) {
        continue;
      }
      out_ << run.run_name.function_name << '\t' << limit->second.value << '\t'
           << real->second.value << '\t' << ratio->second.value << '\n';
    }
    out_.flush();
  }

 private:
  std::ofstream out_;
};

}  // namespace

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void MeasurePaired(benchmark::State& state, const Pair& pair) {
  std::vector<double> limits, reals;
  bool limit_first = true;
  for (auto _ : state) {
    // Alternating the order keeps caches and the disk's queue from favouring either side.
    double limit = 0, real = 0;
    try {
      for (int side = 0; side < 2; ++side) {
        pair.prepare();
        // With limit_first true, side 0 runs the limit and side 1 the real work; with it false,
        // side 0 runs the real work and side 1 the limit.
        if ((side == 0) == limit_first) {
          limit = pair.limit();
        } else {
          real = pair.real();
        }
      }
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    limit_first = !limit_first;
    limits.push_back(limit / pair.ops);
    reals.push_back(real / pair.ops);
    // The whole side's seconds, not divided by ops; the library uses them only for benchmarks
    // registered with manual time.
    state.SetIterationTime(real);
  }
  const double limit = Median(limits), real = Median(reals);
  state.counters["limit_s"] = limit;
  state.counters["real_s"] = real;
  // A limit of zero reports a ratio of 0 instead of dividing by it.
  state.counters["ratio"] = limit > 0 ? real / limit : 0;
}

BenchOptions TakeOptions(int& argc, char** argv) {
  BenchOptions options;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      options.quick = true;
    } else if (std::strncmp(argv[i], "--figures=", 10) == 0) {
      options.figures_path = argv[i] + 10;
    } else {
      // Arguments not taken slide down over those that were: prog --quick --x becomes prog --x,
      // with argc 2.
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  // Before any data file is made: --help ends the program here.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) std::exit(2);
  return options;
}

int RunAll(const BenchOptions& options) {
  if (options.figures_path.empty()) {
    benchmark::RunSpecifiedBenchmarks();
  } else {
    FigureReporter reporter(options.figures_path);
    benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace zimvel::bench
