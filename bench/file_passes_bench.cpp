// The passes over the data file beside the floor of any pass, a bare read() of it into a
// page-aligned buffer of the best size, and (as the counting passes read a large file on three
// threads) beside a bare read on three threads: the memo screen's search for the last memo,
// and the memo list's pass counting every memo until the first title shows. Both run the real
// screens headless, from F1 to what they show next.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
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

double BareRead(const MemoFileFacts& file) {
  return BareReadSeconds(file.path, file.bytes);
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

// The memo list from F1: its pass counts every memo, the first title is read and shown, a key
// stops the listing after it, and the prompt appears.
double ListMemos(const MemoFileFacts& file) {
  ScreenRun run(MemoList, file.path);
  const double seconds = run.TimeUntilShown("Enter A Left Reference #: ", {KeyStroke::Char('x')});
  // The count and the first title shown tell the pass ran.
  if (run.Program().program.view.memo_count != file.memos ||
      !run.Program().Shows("> " + file.first_title)) {
    throw std::runtime_error("the list did not count every memo");
  }
  return seconds;
}

}  // namespace
}  // namespace zimvel::bench

// Also takes `--memos=N`, the size of the data file (for the growth table), out of the
// arguments.
int main(int argc, char** argv) {
  using namespace zimvel::bench;
  int memos = 0;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--memos=", 8) == 0) {
      memos = std::atoi(argv[i] + 8);
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  const BenchOptions options = TakeOptions(argc, argv);
  if (memos <= 0) memos = options.quick ? 20'000 : 2'000'000;
  const zimvel::testing::TempDir dir;
  const MemoFileFacts file = WriteMemoFile(dir.path() + "/memos.txt", memos);
  const int iterations = options.quick ? 3 : 15;

  benchmark::RegisterBenchmark("SearchLastMemo",
                               [&](benchmark::State& state) {
                                 MeasurePaired(state,
                                               {.limit = [&] { return BareRead(file); },
                                                .real = [&] { return SearchLastMemo(file); }});
                               })
      ->Iterations(iterations)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("MemoListPass",
                               [&](benchmark::State& state) {
                                 MeasurePaired(state, {.limit = [&] { return BareRead(file); },
                                                       .real = [&] { return ListMemos(file); }});
                               })
      ->Iterations(iterations)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  // The counting passes read on three threads: beside the same bare read on three threads.
  benchmark::RegisterBenchmark(
      "SearchLastMemoOnThreads",
      [&](benchmark::State& state) {
        MeasurePaired(state,
                      {.limit = [&] { return BareReadOnThreadsSeconds(file.path, file.bytes, 3); },
                       .real = [&] { return SearchLastMemo(file); }});
      })
      ->Iterations(iterations)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(
      "MemoListPassOnThreads",
      [&](benchmark::State& state) {
        MeasurePaired(state,
                      {.limit = [&] { return BareReadOnThreadsSeconds(file.path, file.bytes, 3); },
                       .real = [&] { return ListMemos(file); }});
      })
      ->Iterations(iterations)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  return RunAll(options);
}
