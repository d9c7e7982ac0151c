// The real program on a terminal of its own: start-up to the main menu drawn, a key press (F3
// on the main menu) to the screen it opens, the memo list's pass (F1 to the first title) in a
// program started afresh beside a bare read of the file, and the memory each screen holds on
// a large data file. Prints one line per figure: name, value, unit.
//
// Usage: zimvel_bench_terminal PATH-TO-ZIMVEL [--runs=N] [--memos=N] [--memory-only]
//        zimvel_bench_terminal PATH-TO-ZIMVEL --add=COUNT [--memos=N]   adding memos only
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "support/memo_data.h"
#include "support/plain_io.h"
#include "support/pty_program.h"
#include "support/temp_dir.h"

namespace zimvel::bench {
namespace {

using std::chrono::milliseconds;

constexpr const char* kMenuDrawn = "F7 > Quit";  // the last text the main menu draws
constexpr const char* kF1 = "\x1bOP";
constexpr const char* kF3 = "\x1bOR";
constexpr const char* kF4 = "\x1bOS";
constexpr const char* kF9 = "\x1b[20~";

double Ms(SteadyTime from, SteadyTime to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Report(const char* name, double value, const char* unit) {
  std::printf("%s\t%.2f\t%s\n", name, value, unit);
}

// Each run starts the program afresh: start-up to the menu, then F3 to the composing screen.
void StartUpAndKey(const std::string& binary, int runs) {
  std::vector<double> start_ups, keys;
  for (int run = 0; run < runs; ++run) {
    const testing::TempDir dir;
    PtyProgram program(binary, dir.path());
    start_ups.push_back(Ms(program.Started(), program.WaitFor(kMenuDrawn, milliseconds(5000))));
    program.Settle(milliseconds(100));
    const SteadyTime pressed = std::chrono::steady_clock::now();
    program.Type(kF3);
    keys.push_back(Ms(pressed, program.WaitFor("Enter Memo Title:", milliseconds(5000))));
  }
  Report("start_up_median", Median(start_ups), "ms");
  Report("start_up_max", *std::max_element(start_ups.begin(), start_ups.end()), "ms");
  Report("f3_median", Median(keys), "ms");
  Report("f3_max", *std::max_element(keys.begin(), keys.end()), "ms");
  Report("runs", runs, "");
}

// The memo list's pass in a program started afresh for each run: F1 on its first main menu
// until the first title shows (the pass counts every memo first), then, in the same program, a
// later F1 the same way. Beside each run a bare read of the file in this process (a read()
// into a page-aligned buffer, the best of 128 KiB to 1 MiB), timed alternately with it.
void FirstPassAfterStartUp(const std::string& binary, const MemoFileFacts& file,
                           const std::string& directory, int runs) {
  std::vector<double> firsts, laters, limits;
  const std::string first_title = "> " + MemoTitle(1);
  for (int run = 0; run < runs; ++run) {
    limits.push_back(1e3 * BareReadSeconds(file.path, file.bytes));
    PtyProgram program(binary, directory);
    program.WaitFor(kMenuDrawn, milliseconds(5000));
    program.Settle(milliseconds(100));
    SteadyTime pressed = std::chrono::steady_clock::now();
    program.Type(kF1);
    firsts.push_back(Ms(pressed, program.WaitFor(first_title, milliseconds(60000))));
    program.Type("x");
    program.WaitFor("Enter A Left Reference #:", milliseconds(10000));
    program.Type("0\r");  // no such memo: back to the main menu
    program.WaitFor("F1 > View Memo", milliseconds(10000));
    program.Settle(milliseconds(100));
    pressed = std::chrono::steady_clock::now();
    program.Type(kF1);
    laters.push_back(Ms(pressed, program.WaitFor(first_title, milliseconds(60000))));
  }
  const double limit = Median(limits);
  Report("first_pass_median", Median(firsts), "ms");
  Report("later_pass_median", Median(laters), "ms");
  Report("pass_limit_median", limit, "ms");
  Report("first_pass_ratio", Median(firsts) / limit, "");
  Report("later_pass_ratio", Median(laters) / limit, "");
}

// The peak memory of each screen on the data file, VmHWM reset before each (where the system
// lets it be reset): the memo list (F1, a key to stop it after its first title, read at its
// prompt), the memo screen showing the last memo, its removal (F9), and composing and saving
// a memo of one line (F3, F4), beside the resident size on the main menu.
void ScreenMemory(const std::string& binary, const MemoFileFacts& file,
                  const std::string& directory) {
  PtyProgram program(binary, directory);
  program.WaitFor(kMenuDrawn, milliseconds(5000));
  program.Settle(milliseconds(200));
  Report("menu_rss", StatusKilobytes(program.Pid(), "VmRSS"), "kB");
  Report("menu_peak", StatusKilobytes(program.Pid(), "VmHWM"), "kB");
  const auto peak = [&program](bool reset) {
    return StatusKilobytes(program.Pid(), reset ? "VmHWM" : "VmRSS");
  };
  bool reset = ResetPeakMemory(program.Pid());
  program.Type(kF1);
  program.WaitFor("> " + MemoTitle(1), milliseconds(60000));
  program.Type("x");
  program.WaitFor("Enter A Left Reference #:", milliseconds(10000));
  program.Settle(milliseconds(100));
  Report("list_peak", StatusKilobytes(program.Pid(), "VmHWM"), "kB");
  Report("list_rss", StatusKilobytes(program.Pid(), "VmRSS"), "kB");
  reset = ResetPeakMemory(program.Pid());
  program.Type(std::to_string(file.memos) + "\r");
  program.WaitFor(MemoTitle(file.memos), milliseconds(60000));
  program.WaitFor("F9 > Remove Memo", milliseconds(60000));
  Report("view_peak", peak(reset), "kB");
  Report("view_rss", StatusKilobytes(program.Pid(), "VmRSS"), "kB");
  reset = ResetPeakMemory(program.Pid());
  program.Type(kF9);
  program.WaitFor("Removed!", milliseconds(60000));
  Report("remove_peak", peak(reset), "kB");
  program.WaitFor("F1 > View Memo", milliseconds(60000));
  program.Settle(milliseconds(100));
  reset = ResetPeakMemory(program.Pid());
  program.Type(kF3);
  program.WaitFor("Enter Memo Title:", milliseconds(10000));
  program.Type("Probe\r");
  program.WaitFor("1 >", milliseconds(10000));
  program.Type("one line\r**\r");
  program.WaitFor("F2 > Edit Memo", milliseconds(10000));
  program.Type(kF4);
  program.WaitFor("Data Saved In File", milliseconds(60000));
  Report("save_peak", peak(reset), "kB");
  Report("memos", file.memos, "");
  Report("data_file", static_cast<double>(file.bytes) / 1e6, "MB");
}

// Adding `count` memos one after another through the composing screen in one program, on a
// data file of `memos` memos: F3, a title, one line, the end line, F4, and a key once the
// save is reported, each add timed from F3 to the report. The peak memory at the end.
void AddMemos(const std::string& binary, int memos, int count) {
  const testing::TempDir dir;
  WriteMemoFile(dir.path() + "/Zimvel.Txt", memos);
  PtyProgram program(binary, dir.path());
  program.WaitFor(kMenuDrawn, milliseconds(5000));
  program.Settle(milliseconds(100));
  std::vector<double> adds;
  const SteadyTime first = std::chrono::steady_clock::now();
  for (int n = 1; n <= count; ++n) {
    program.Forget();
    const SteadyTime pressed = std::chrono::steady_clock::now();
    program.Type(kF3);
    program.WaitFor("Enter Memo Title:", milliseconds(10000));
    program.Type("Added " + std::to_string(n) + "\r");
    program.WaitFor("1 >", milliseconds(10000));
    program.Type("its one line\r**\r");
    program.WaitFor("F2 > Edit Memo", milliseconds(10000));
    program.Type(kF4);
    adds.push_back(Ms(pressed, program.WaitFor("Data Saved In File", milliseconds(60000))));
    program.Type(" ");  // ends the notice at once
    program.WaitFor("F7 > Quit", milliseconds(10000));
  }
  const double total = Ms(first, std::chrono::steady_clock::now());
  Report("add_count", count, "");
  Report("add_median", Median(adds), "ms");
  Report("add_total", total, "ms");
  Report("add_peak", StatusKilobytes(program.Pid(), "VmHWM"), "kB");
}

}  // namespace
}  // namespace zimvel::bench

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH-TO-ZIMVEL [--runs=N] [--memos=N]\n", argv[0]);
    return 2;
  }
  int runs = 25, memos = 2'000'000;
  bool memory_only = false;
  int add = 0;
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::atoi(argv[i] + 7);
    if (std::strncmp(argv[i], "--memos=", 8) == 0) memos = std::atoi(argv[i] + 8);
    if (std::strcmp(argv[i], "--memory-only") == 0) memory_only = true;
    if (std::strncmp(argv[i], "--add=", 6) == 0) add = std::atoi(argv[i] + 6);
  }
  char binary[PATH_MAX];
  if (realpath(argv[1], binary) == nullptr) {
    std::fprintf(stderr, "zimvel_bench_terminal: no program at %s\n", argv[1]);
    return 2;
  }
  using namespace zimvel::bench;
  try {
    if (add > 0) {
      AddMemos(binary, memos, add);
      return 0;
    }
    if (!memory_only) StartUpAndKey(binary, runs);
    const zimvel::testing::TempDir dir;
    const MemoFileFacts file = WriteMemoFile(dir.path() + "/Zimvel.Txt", memos);
    if (!memory_only) FirstPassAfterStartUp(binary, file, dir.path(), std::min(runs, 11));
    ScreenMemory(binary, file, dir.path());  // last: it removes a memo and saves one
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zimvel_bench_terminal: %s\n", e.what());
    return 1;
  }
  return 0;
}
