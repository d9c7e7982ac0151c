// The real program on a terminal of its own: start-up to the main menu drawn, a key press (F3
// on the main menu) to the screen it opens, and the memory it holds while it shows the last
// memo of a large data file. Prints one line per figure: name, value, unit.
//
// Usage: zimvel_bench_terminal PATH-TO-ZIMVEL [--runs=N] [--memos=N]
#include <limits.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "support/memo_data.h"
#include "support/pty_program.h"
#include "support/temp_dir.h"

namespace zimvel::bench {
namespace {

using std::chrono::milliseconds;

constexpr const char* kMenuDrawn = "F7 > Quit";  // the last text the main menu draws
constexpr const char* kF1 = "\x1bOP";
constexpr const char* kF3 = "\x1bOR";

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

// F1, a key to stop the listing after its first title, the last memo's number at the prompt.
// The peak is read at the prompt (what the list holds) and again, after a reset, once the memo
// is shown: what viewing it costs on top.
void ViewingMemory(const std::string& binary, int memos) {
  const testing::TempDir dir;
  const MemoFileFacts file = WriteMemoFile(dir.path() + "/Zimvel.Txt", memos);
  PtyProgram program(binary, dir.path());
  program.WaitFor(kMenuDrawn, milliseconds(5000));
  program.Settle(milliseconds(200));
  Report("menu_rss", StatusKilobytes(program.Pid(), "VmRSS"), "kB");
  program.Type(kF1);
  program.WaitFor("> " + MemoTitle(1), milliseconds(60000));
  program.Type("x");
  program.WaitFor("Enter A Left Reference #:", milliseconds(10000));
  program.Settle(milliseconds(100));
  Report("list_peak", StatusKilobytes(program.Pid(), "VmHWM"), "kB");
  Report("list_rss", StatusKilobytes(program.Pid(), "VmRSS"), "kB");
  const bool reset = ResetPeakMemory(program.Pid());
  program.Type(std::to_string(memos) + "\r");
  program.WaitFor(MemoTitle(memos), milliseconds(60000));
  program.WaitFor("F3 > Exit", milliseconds(60000));
  Report("view_peak", StatusKilobytes(program.Pid(), reset ? "VmHWM" : "VmRSS"), "kB");
  Report("view_rss", StatusKilobytes(program.Pid(), "VmRSS"), "kB");
  Report("memos", memos, "");
  Report("data_file", static_cast<double>(file.bytes) / 1e6, "MB");
}

}  // namespace
}  // namespace zimvel::bench

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH-TO-ZIMVEL [--runs=N] [--memos=N]\n", argv[0]);
    return 2;
  }
  int runs = 25, memos = 2'000'000;
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::atoi(argv[i] + 7);
    if (std::strncmp(argv[i], "--memos=", 8) == 0) memos = std::atoi(argv[i] + 8);
  }
  char binary[PATH_MAX];
  if (realpath(argv[1], binary) == nullptr) {
    std::fprintf(stderr, "zimvel_bench_terminal: no program at %s\n", argv[1]);
    return 2;
  }
  try {
    zimvel::bench::StartUpAndKey(binary, runs);
    zimvel::bench::ViewingMemory(binary, memos);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zimvel_bench_terminal: %s\n", e.what());
    return 1;
  }
  return 0;
}
