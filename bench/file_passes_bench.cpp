// The passes over the data file beside a plain read of it (read() into 1 MB, counting end
// lines): the memo screen's search for the last memo, and the memo list's pass collecting
// every title. Both run the real screens headless, from F1 to what they show next.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "support/memo_data.h"
#include "support/paired.h"
#include "support/plain_io.h"
#include "support/screen_run.h"
#include "support/temp_dir.h"
#include "view/memo_list.h"
#include "view/memo_screen.h"

namespace zimvel::bench {
namespace {

double PlainRead(const MemoFileFacts& file) {
  uint64_t count = 0;
  const double seconds = Seconds([&] { count = CountEndLinesPlain(file.path); });
  if (count != static_cast<uint64_t>(file.memos)) throw std::runtime_error("plain count is off");
  return seconds;
}

// The memo screen entered with the last memo chosen, as the list's prompt leaves it: the
// search counts every memo before it, then the memo and its bar are shown.
double SearchLastMemo(const MemoFileFacts& file) {
  ScreenRun run(MemoScreen, file.path, [&file](Program& program) {
    program.view.chosen_number = static_cast<float>(file.memos);
  });
  const double seconds = run.TimeUntilShown("F3 > Exit");
  const ViewState& view = run.Program().program.view;
  if (view.chosen_title != file.last_title || view.title_position != file.last_title_position) {
    throw std::runtime_error("the search found another memo: " + view.chosen_title);
  }
  return seconds;
}

// The memo list from F1: its pass collects every title, a key stops the listing after the
// first, and the prompt appears.
double CollectEveryTitle(const MemoFileFacts& file) {
  ScreenRun run(MemoList, file.path);
  const double seconds = run.TimeUntilShown("Enter A Left Reference #: ", {KeyStroke::Char('x')});
  // The titles are let go once listed; the count and the first one shown tell the pass ran.
  if (run.Program().program.view.memo_count != file.memos ||
      !run.Program().Shows("> " + file.first_title)) {
    throw std::runtime_error("the list did not collect every title");
  }
  return seconds;
}

}  // namespace
}  // namespace zimvel::bench

int main(int argc, char** argv) {
  using namespace zimvel::bench;
  const BenchOptions options = TakeOptions(argc, argv);
  const zimvel::testing::TempDir dir;
  const MemoFileFacts file =
      WriteMemoFile(dir.path() + "/memos.txt", options.quick ? 20'000 : 2'000'000);
  const int iterations = options.quick ? 3 : 15;

  benchmark::RegisterBenchmark("SearchLastMemo",
                               [&](benchmark::State& state) {
                                 MeasurePaired(state,
                                               {.limit = [&] { return PlainRead(file); },
                                                .real = [&] { return SearchLastMemo(file); }});
                               })
      ->Iterations(iterations)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("CollectEveryTitle",
                               [&](benchmark::State& state) {
                                 MeasurePaired(state,
                                               {.limit = [&] { return PlainRead(file); },
                                                .real = [&] { return CollectEveryTitle(file); }});
                               })
      ->Iterations(iterations)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  return RunAll(options);
}
