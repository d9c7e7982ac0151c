// The console's hot paths beside their physical limits: the trap check with nothing due beside
// an empty loop, and a full screen of text written into the model beside a memcpy of as many
// bytes as the model holds (4,000: a character and an attribute per cell).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "base/clock.h"
#include "shell/console.h"
#include "shell/key_traps.h"
#include "shell/terminal.h"
#include "support/paired.h"

namespace zimvel::bench {
namespace {

constexpr int kChecks = 10'000'000;

// A terminal that shows nothing and has no keys: the console alone is measured.
class QuietTerminal final : public Terminal {
 public:
  void Show(const ScreenModel&) override {}
  void Bell() override {}
  void TakeKeys(std::vector<KeyStroke>&) override {}
  void WaitForInput(std::optional<MonoTime>) override {}
};
constexpr int kScreens = 20'000;

double EmptyLoop() {
  return Seconds([] {
    for (int i = 0; i < kChecks; ++i) benchmark::ClobberMemory();
  });
}

double TrapChecks(Console& console) {
  return Seconds([&console] {
    for (int i = 0; i < kChecks; ++i) {
      console.Step();
      benchmark::ClobberMemory();
    }
  });
}

double Memcpy4000() {
  static char from[4000], to[4000];
  std::memset(from, 'x', sizeof from);
  return Seconds([] {
    for (int i = 0; i < kScreens; ++i) {
      std::memcpy(to, from, sizeof to);
      benchmark::DoNotOptimize(to);
      benchmark::ClobberMemory();
    }
  });
}

// 25 rows of 80 characters from the top left, each row wrapping onto the next: the model's
// rules for writing text, with no terminal behind it.
double FullScreens(ScreenModel& screen) {
  const std::string row(kColumns, 'x');
  return Seconds([&] {
    for (int i = 0; i < kScreens; ++i) {
      screen.MoveCursor(1, 1);
      for (int r = 0; r < kRows; ++r) screen.WriteChars(row);
      benchmark::DoNotOptimize(screen.At(kRows, kColumns));
    }
  });
}

}  // namespace
}  // namespace zimvel::bench

int main(int argc, char** argv) {
  using namespace zimvel::bench;
  const BenchOptions options = TakeOptions(argc, argv);
  const int iterations = options.quick ? 3 : 21;

  zimvel::SystemClock clock;
  QuietTerminal terminal;
  zimvel::KeyTrapTable traps;
  zimvel::Console console(terminal, clock, traps, [](std::string_view) { return std::string(); });
  traps.ClearCheckRequest();
  benchmark::RegisterBenchmark("TrapCheckNothingDue",
                               [&](benchmark::State& state) {
                                 MeasurePaired(state, {.limit = EmptyLoop,
                                                       .real = [&] { return TrapChecks(console); },
                                                       .ops = kChecks});
                               })
      ->Iterations(iterations)
      ->UseManualTime();

  zimvel::ScreenModel screen;
  screen.ResetScrollWindow();
  benchmark::RegisterBenchmark("WriteFullScreen",
                               [&](benchmark::State& state) {
                                 MeasurePaired(state, {.limit = Memcpy4000,
                                                       .real = [&] { return FullScreens(screen); },
                                                       .ops = kScreens});
                               })
      ->Iterations(iterations)
      ->UseManualTime();
  return RunAll(options);
}
