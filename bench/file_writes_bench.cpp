// The writes to the data file beside the plainest code that moves the same bytes: removing
// memo 1 and the last memo (copy, sync, rename, folder sync) beside the better of `cp` with
// an fsync of the copy and a copy_file_range() loop with one fsync, and saving a memo
// of 100 lines beside one bare read of the file, then one write() and one fsync with a synced
// rollback record around them: a save reads the file as the screens do first, to complete a
// last memo left open and to find a Ctrl-Z that would hide the memo. The save looks for the
// Ctrl-Z on several threads, so it is timed beside the same with the bare read on as many
// threads too, the floor of that look. The save is also timed beside one write() and one fsync
// alone, its floor before it did those. All run the real screens headless.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "compose/memo_save.h"
#include "store/file_table.h"
#include "store/memo_mark.h"
#include "store/memos.h"
#include "store/text_file.h"
#include "support/memo_data.h"
#include "support/paired.h"
#include "support/plain_io.h"
#include "support/screen_run.h"
#include "support/temp_dir.h"
#include "view/memo_removal.h"

namespace zimvel::bench {
namespace {

constexpr int kSavedLines = 100;  // the closing "**" among them

uint64_t SizeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("no file " + path);
  return static_cast<uint64_t>(info.st_size);
}

// Dirty pages of the side before are written out first, so no fsync pays for them.
void WriteOutEverything() {
  ::sync();
}

// Into a fresh directory, as the removal's scratch file goes into the program's: the better
// of the two ways a user's tools copy a file durably.
double CopyWithOneSync(const MemoFileFacts& file) {
  const testing::TempDir dir;
  WriteOutEverything();  // the new directory too
  const double by_cp = CpThenSyncSeconds(file.path, dir.path() + "/cp.txt");
  WriteOutEverything();
  const double by_range = CopyRangeThenSyncSeconds(file.path, dir.path() + "/range.txt");
  return std::min(by_cp, by_range);
}

// The memo screen's F9 with memo `number` shown: the data file is copied without it into the
// scratch file, which is synced and renamed over it, and the screen says so.
double RemoveMemo(const MemoFileFacts& file, int number, const std::string& title,
                  uint64_t memo_bytes) {
  ScreenRun run(MemoRemoval, file.path, [&](Program& program) {
    program.view.chosen_number = static_cast<float>(number);
    program.view.chosen_title = title;
    // The mark the memo screen leaves, which the removal checks the file against.
    MemoStart start;
    TextFile* memo = OpenMemo(program.files, kDataFileName, MemoCounts::Just(number), start);
    if (memo == nullptr) throw std::runtime_error("no such memo");
    memo->SeekTo(start.title_position);
    program.view.shown_memo = MarkMemo(*memo);
    program.files.CloseAllFiles();
  });
  WriteOutEverything();  // the new directory and link too
  const double seconds = run.TimeUntilShown(" } Removed!");
  if (SizeOf(run.DataFilePath()) != file.bytes - memo_bytes) {
    throw std::runtime_error("the removal left a file of another size");
  }
  return seconds;
}

struct SavedMemo {
  std::string title = "Bench memo of a hundred lines";
  std::vector<std::string> lines;  // slots 1.., as the composing screen fills them
  std::string bytes;               // as they land in the file
};

SavedMemo HundredLines() {
  SavedMemo memo;
  memo.bytes = memo.title + "\r\n";
  for (int slot = 1; slot <= kSavedLines; ++slot) {
    const std::string line = slot == kSavedLines
                                 ? "**"
                                 : "Line " + std::to_string(slot) + " of the memo, with some words";
    memo.lines.push_back(line);
    memo.bytes += line + "\r\n";
  }
  return memo;
}

double ReadThenAppendWithRecord(const MemoFileFacts& file, const SavedMemo& memo) {
  const double seconds = Seconds([&] {
    if (ReadBare(file.path) != file.bytes) throw std::runtime_error("a byte is missing");
    AppendPlainWithRecord(file.path, memo.bytes);
  });
  TruncateDurably(file.path, file.bytes);
  return seconds;
}

// The same with the read in blocks of the size the save's look for a Ctrl-Z reads, on one
// thread as it reads.
double ReadOnThreadsThenAppendWithRecord(const MemoFileFacts& file, const SavedMemo& memo) {
  const double seconds = Seconds([&] {
    if (ReadBareOnThreads(file.path, file.bytes, 1, TextFile::kReadSize) != file.bytes) {
      throw std::runtime_error("a byte is missing");
    }
    AppendPlainWithRecord(file.path, memo.bytes);
  });
  TruncateDurably(file.path, file.bytes);
  return seconds;
}

// What a save cost before it completed the last memo and kept a rollback record: one write()
// and one fsync, no longer its floor.
double AppendOnly(const MemoFileFacts& file, const SavedMemo& memo) {
  const double seconds = Seconds([&] { AppendPlain(file.path, memo.bytes); });
  TruncateDurably(file.path, file.bytes);
  return seconds;
}

// F4 on the composing bar with the memo composed: appended to the data file and synced.
double SaveMemo(const MemoFileFacts& file, const SavedMemo& memo) {
  ScreenRun run(MemoSave, file.path, [&memo](Program& program) {
    program.compose.memo_title = memo.title;
    program.compose.line_count = kSavedLines;
    for (int slot = 1; slot <= kSavedLines; ++slot) {
      program.compose.line_table[slot] = memo.lines[slot - 1];
    }
  });
  WriteOutEverything();  // the new directory and link too
  const double seconds = run.TimeUntilShown("Data Saved In File");
  const uint64_t size = SizeOf(file.path);
  TruncateDurably(file.path, file.bytes);
  if (size != file.bytes + memo.bytes.size()) throw std::runtime_error("the save is incomplete");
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
  const SavedMemo memo = HundredLines();

  const uint64_t last_memo_bytes = file.bytes - (file.last_title_position - 1);
  // Each row: its limit and the real program timed alternately, the dirty pages of the one
  // before written out first.
  const auto paired = [](const char* name, int iterations, Pair pair) {
    pair.prepare = WriteOutEverything;
    benchmark::RegisterBenchmark(name,
                                 [pair](benchmark::State& state) { MeasurePaired(state, pair); })
        ->Iterations(iterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  };
  const int removals = options.quick ? 2 : 7;
  const int saves = options.quick ? 3 : 25;
  const auto save = [&] { return SaveMemo(file, memo); };
  paired("RemoveFirstMemo", removals,
         {.limit = [&] { return CopyWithOneSync(file); },
          .real = [&] { return RemoveMemo(file, 1, file.first_title, file.first_memo_bytes); }});
  paired("RemoveLastMemo", removals,
         {.limit = [&] { return CopyWithOneSync(file); },
          .real = [&] { return RemoveMemo(file, file.memos, file.last_title, last_memo_bytes); }});
  paired("SaveHundredLines", saves,
         {.limit = [&] { return ReadThenAppendWithRecord(file, memo); }, .real = save});
  paired("SaveHundredLinesOnThreads", saves,
         {.limit = [&] { return ReadOnThreadsThenAppendWithRecord(file, memo); }, .real = save});
  paired("SaveHundredLinesOldFloor", saves,
         {.limit = [&] { return AppendOnly(file, memo); }, .real = save});
  return RunAll(options);
}
