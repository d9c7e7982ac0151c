// The real program on a terminal of its own, as a user runs it. Two forms:
//
//   zimvel_bench_terminal PATH-TO-ZIMVEL --start-up [--runs=N]
//     start-up to the main menu drawn, and a key press (F3 on the main menu) to the screen it
//     opens; one line per figure: name, value, unit
//   zimvel_bench_terminal PATH-TO-ZIMVEL --launcher=PATH --floor=PATH [--memos=N] [--runs=N]
//                         [--only=ROW,ROW]
//     the screens on a data file of N memos, each key press beside its floor run as a process
//     in the same run, alternately (support/process_rows.h): F1 to the memo list's first
//     title and the memo screen's search for the last memo beside a read of the file and a
//     count of its end lines; F4 saving a memo of 100 lines beside the save's floor; F9
//     removing the first and the last memo beside the rewrite's floor (zimvel_bench_floor).
//     The program's processor time is its process clock (clock_getcpuclockid: every thread)
//     from the press until it sleeps with the text drawn; its peak is VmHWM, reset before the
//     press. One row a line,
//     and the resident size on the main menu (menu_rss, memos, kB).
//   zimvel_bench_terminal PATH-TO-ZIMVEL --add=COUNT [--memos=N]
//     adding COUNT memos one after another through the composing screen (bench/peers.sh)
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "support/memo_data.h"
#include "support/process_rows.h"
#include "support/pty_program.h"
#include "support/scratch_dir.h"

namespace zimvel::bench {
namespace {

using std::chrono::milliseconds;

constexpr const char* kMenuDrawn = "F7 > Quit";  // the last text the main menu draws
constexpr const char* kMenuBack = "F1 > View Memo";
constexpr const char* kListPrompt = "Enter A Left Reference #:";
constexpr const char* kMemoBar = "F9 > Remove Memo";
constexpr const char* kF1 = "\x1bOP";
constexpr const char* kF3 = "\x1bOR";
constexpr const char* kF4 = "\x1bOS";
constexpr const char* kF9 = "\x1b[20~";
constexpr milliseconds kLong{60000};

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
    const ScratchDir dir;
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

// The processor time of `pid` so far, every thread's, those that ended too, in seconds.
double ProcessorSeconds(pid_t pid) {
  clockid_t clock{};
  timespec t{};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &t) != 0) {
    throw std::runtime_error("cannot read the processor time of the program");
  }
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Waits (up to 50 ms) until the program sleeps: the kernel brings a running task's processor
// time up to date only when it stops or at a tick.
void UntilAsleep(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat(path);
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'R') return;
    ::usleep(100);
  }
}

// The program waiting with `ready` drawn: `keys` pressed, until every text of `shown` is drawn;
// what that cost.
Cost Press(PtyProgram& program, const std::string& keys, const std::vector<std::string>& shown) {
  program.Settle(milliseconds(20));
  const bool reset = ResetPeakMemory(program.Pid());
  UntilAsleep(program.Pid());
  const double cpu_before = ProcessorSeconds(program.Pid());
  const SteadyTime pressed = std::chrono::steady_clock::now();
  program.Type(keys);
  SteadyTime done = pressed;
  for (const std::string& text : shown) done = std::max(done, program.WaitFor(text, kLong));
  UntilAsleep(program.Pid());
  Cost cost;
  cost.cpu_s = ProcessorSeconds(program.Pid()) - cpu_before;
  cost.wall_s = std::chrono::duration<double>(done - pressed).count();
  cost.peak_kib = StatusKilobytes(program.Pid(), reset ? "VmHWM" : "VmRSS");
  return cost;
}

struct Screens {
  std::string binary, floor, dir, data, master;
  MemoFileFacts file;
  int runs = 15;
  std::string only;
};

Launch Floor(const Screens& s, std::vector<std::string> args) {
  args.insert(args.begin(), s.floor);
  return {
      .argv = args, .env = {"ZIMVEL_FLOOR_TIMES=" + s.dir + "/floor.times"}, .directory = s.dir};
}

// The floor run as a process, its own work's times taken: a key press in a running program
// pays no start of a process, so neither does its floor. Its peak is the process's.
Cost RunFloor(const Screens& s, const Launch& floor) {
  Cost cost = Run(floor);
  std::ifstream times(s.dir + "/floor.times");
  if (!(times >> cost.wall_s >> cost.cpu_s)) throw std::runtime_error("the floor kept no times");
  return cost;
}

// The memo list from the main menu: F1 until its first title shows; a key stops it and the
// prompt takes the program back to the menu.
Cost FirstTitle(PtyProgram& program) {
  const Cost cost = Press(program, kF1, {"> " + MemoTitle(1)});
  program.Type("x");
  program.WaitFor(kListPrompt, kLong);
  program.Type("0\r");  // no such memo: back to the main menu
  program.WaitFor(kMenuBack, kLong);
  return cost;
}

// To the memo list's prompt, untimed.
void ToListPrompt(PtyProgram& program) {
  program.Settle(milliseconds(20));
  program.Type(kF1);
  program.WaitFor("> " + MemoTitle(1), kLong);
  program.Type("x");
  program.WaitFor(kListPrompt, kLong);
}

// The memo screen asked for memo `number` at the list's prompt: Enter until its title shows
// (the search counts every memo before it).
Cost SearchMemo(PtyProgram& program, int number) {
  ToListPrompt(program);
  program.Type(std::to_string(number));
  const Cost cost = Press(program, "\r", {MemoTitle(number)});
  program.Type("x");  // its lines scroll in at a reader's pace: a letter stops that
  program.WaitFor(kMemoBar, kLong);
  program.Type(kF3);
  program.WaitFor(kMenuBack, kLong);
  return cost;
}

// F9 on the memo screen showing memo `number`, until the removal is reported; the data file
// is put back afterwards (untimed) as a file of its own.
Cost RemoveMemo(PtyProgram& program, const Screens& s, int number) {
  ToListPrompt(program);
  program.Type(std::to_string(number) + "\r");
  program.WaitFor(MemoTitle(number), kLong);
  program.Type("x");
  program.WaitFor(kMemoBar, kLong);
  const Cost cost = Press(program, kF9, {" } Removed!"});
  program.Type(" ");  // ends the notice at once
  program.WaitFor(kMenuBack, kLong);
  PutBack(s.master, s.data);
  return cost;
}

// A memo of 100 lines composed (untimed), then F4 until it is saved; the data file is cut back.
Cost SaveMemo(PtyProgram& program, const Screens& s, const std::string& lines) {
  program.Settle(milliseconds(20));
  program.Type(kF3);
  program.WaitFor("Enter Memo Title:", kLong);
  program.Type("A memo of a hundred lines\r");
  program.WaitFor("1 >", kLong);
  program.Type(lines);
  program.WaitFor("F2 > Edit Memo", kLong);
  const Cost cost = Press(program, kF4, {"Data Saved In File"});
  program.Type(" ");  // ends the notice at once
  program.WaitFor(kMenuDrawn, kLong);
  TruncateDurably(s.data, s.file.bytes);
  return cost;
}

void MeasureScreens(Screens& s) {
  const int memos = s.file.memos;
  PtyProgram program(s.binary, s.dir);
  program.WaitFor(kMenuDrawn, milliseconds(5000));
  program.Settle(milliseconds(200));
  std::printf("menu_rss\t%d\t%ld\n", memos, StatusKilobytes(program.Pid(), "VmRSS"));
  // The floors' own work is checked once: the count they report.
  const std::string count_out = s.dir + "/count.out";
  Run({.argv = {s.floor, "count", s.data}, .directory = s.dir, .out = count_out});
  std::ifstream counted(count_out);
  long end_lines = -1;
  if (!(counted >> end_lines) || end_lines != memos) {
    throw std::runtime_error("the floor counted " + std::to_string(end_lines) + " end lines");
  }
  const auto written_out = [] { ::sync(); };
  const auto row = [&](const std::string& name, Launch limit, std::function<Cost()> real,
                       std::function<void()> prepare) {
    if (!Wanted(s.only, name)) return;
    Measure({.name = name,
             .limit = [&s, limit] { return RunFloor(s, limit); },
             .real = std::move(real),
             .prepare = std::move(prepare)},
            memos, s.runs);
  };
  const Launch count = Floor(s, {"count", s.data});
  row(
      "ScreenFirstTitle", count, [&] { return FirstTitle(program); }, [] {});
  row(
      "ScreenSearchLast", count, [&] { return SearchMemo(program, memos); }, [] {});

  std::string lines, bytes = "A memo of a hundred lines\r\n";
  for (int n = 1; n < 100; ++n) {
    const std::string line = "Line " + std::to_string(n) + " of the memo, with some words";
    lines += line + "\r";
    bytes += line + "\r\n";
  }
  lines += "**\r";
  bytes += "**\r\n";
  const std::string bytes_path = s.dir + "/memo.bytes";
  WriteDurably(bytes_path, bytes);
  const uint64_t size = s.file.bytes;
  Launch append = Floor(s, {"append", s.data, bytes_path});
  row(
      "ScreenSaveHundred", append,
      [&] {
        const Cost cost = SaveMemo(program, s, lines);
        return cost;
      },
      [&] {
        // The floor's append is cut off too; every run finds the same file.
        TruncateDurably(s.data, size);
        written_out();
      });
  // The floor copies the file over itself: it stays the same. The program's removal is put
  // back after it.
  const Launch copy = Floor(s, {"copy", s.data});
  row(
      "ScreenRemoveFirst", copy, [&] { return RemoveMemo(program, s, 1); }, written_out);
  row(
      "ScreenRemoveLast", copy, [&] { return RemoveMemo(program, s, memos); }, written_out);
  ExpectSize(s.data, size);
}

// Adding `count` memos one after another through the composing screen in one program, on a
// data file of `memos` memos: F3, a title, one line, the end line, F4, and a key once the
// save is reported, each add timed from F3 to the report. The peak memory at the end.
void AddMemos(const std::string& binary, int memos, int count) {
  const ScratchDir dir;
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
    program.WaitFor(kMenuDrawn, milliseconds(10000));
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
  using namespace zimvel::bench;
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s PATH-TO-ZIMVEL --start-up | --launcher=PATH --floor=PATH | --add=N\n",
                 argv[0]);
    return 2;
  }
  ProbeOptions options = ReadProbeOptions(argc, argv);
  Screens s;
  s.runs = options.runs;
  s.only = options.only;
  int add = 0;
  bool start_up = false;
  for (const std::string& arg : options.rest) {
    if (arg.rfind("--add=", 0) == 0) add = std::atoi(arg.c_str() + 6);
    start_up = start_up || arg == "--start-up";
  }
  try {
    s.binary = Absolute(argv[1]);
    if (add > 0) {
      AddMemos(s.binary, options.memos, add);
      return 0;
    }
    if (start_up) {
      StartUpAndKey(s.binary, s.runs);
      return 0;
    }
    StartFloors(options);
    s.floor = options.floor;
    const ScratchDir dir;
    s.dir = dir.path();
    s.file = WriteDataFile(s.dir, options.memos, &s.master);
    s.data = s.file.path;
    MeasureScreens(s);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zimvel_bench_terminal: %s\n", e.what());
    return 1;
  }
  return 0;
}
