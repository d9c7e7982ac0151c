// The console's hot paths beside their physical limits: the trap check with nothing due beside
// an empty loop, and a full screen of text written into the model beside a memcpy of its bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "support/headless.h"

namespace zimvel::testing {
namespace {

void BM_EmptyLoop(benchmark::State& state) {
  for (auto _ : state) benchmark::ClobberMemory();
}
BENCHMARK(BM_EmptyLoop);

void BM_TrapCheckNothingDue(benchmark::State& state) {
  Headless program;
  program.traps.ClearCheckRequest();
  for (auto _ : state) {
    program.console.Step();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_TrapCheckNothingDue);

void BM_Memcpy4000(benchmark::State& state) {
  char from[4000], to[4000];
  std::memset(from, 'x', sizeof from);
  for (auto _ : state) {
    std::memcpy(to, from, sizeof to);
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Memcpy4000);

void BM_WriteFullScreen(benchmark::State& state) {
  ScreenModel screen;
  screen.ResetScrollWindow();
  const std::string row(kColumns, 'x');
  for (auto _ : state) {
    screen.MoveCursor(1, 1);
    for (int r = 0; r < kRows; ++r) screen.WriteChars(row);
    benchmark::DoNotOptimize(screen.At(kRows, kColumns));
  }
}
BENCHMARK(BM_WriteFullScreen);

}  // namespace
}  // namespace zimvel::testing
