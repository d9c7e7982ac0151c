// The commands from the shell, the real program run as a process the way a user runs it
// (through zimvel_bench_launch: fork, exec, wait4), each beside its floor run the same way in
// the same run, the two alternating (support/process_rows.h):
//   list, export (JSON), show of the last memo and find of a text in the last memo beside a
//   read of the file with a count of its end lines (zimvel_bench_floor count); list and export
//   also into a pipe read by `cat`, beside the same floor writing as many bytes into the same
//   pipe;
//   find of a word in every memo, its output to a file, beside `LC_ALL=C grep -F -n` of the
//   word, its output to a file too;
//   add of a memo of 100 lines beside the save's floor (zimvel_bench_floor append);
//   remove and edit of the first and the last memo beside the rewrite's floor
//   (zimvel_bench_floor copy), on a data file of its own, never a link;
//   on a small file (--small), the reading commands and --version beside `cat FILE`.
// Prints one line a row (name, memos, the limit's wall, processor time and peak, the same of
// the command, the ratio of the walls).
//
// Usage: zimvel_bench_commands PATH-TO-ZIMVEL --launcher=PATH --floor=PATH [--runs=N]
//        [--memos=N] [--small] [--only=ROW,ROW]
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "support/memo_data.h"
#include "support/process_rows.h"
#include "support/scratch_dir.h"

namespace zimvel::bench {
namespace {

struct Commands {
  std::string zimvel, floor, dir, data, master;
  MemoFileFacts file;
  int runs = 15;
  bool small = false;
  std::string only;
};

void Row(
    const Commands& c, const std::string& name, const Launch& limit, const Launch& real,
    std::function<void()> prepare = [] { ::sync(); }) {
  if (!Wanted(c.only, name)) return;
  Measure({.name = name,
           .limit = [limit] { return Run(limit); },
           .real = [real] { return Run(real); },
           .prepare = std::move(prepare)},
          c.file.memos, c.runs);
}

Launch Zimvel(const Commands& c, std::vector<std::string> args) {
  args.insert(args.begin(), c.zimvel);
  return {.argv = args, .env = {"LC_ALL=C.UTF-8"}, .directory = c.dir};
}

Launch Floor(const Commands& c, std::vector<std::string> args) {
  args.insert(args.begin(), c.floor);
  return {.argv = args, .directory = c.dir};
}

Launch Piped(Launch launch) {
  launch.pipe = true;
  return launch;
}

Launch Into(Launch launch, const std::string& out) {
  launch.out = out;
  return launch;
}

void MeasureCommands(const Commands& c) {
  const int memos = c.file.memos;
  const std::string last = std::to_string(memos);
  // A text in the last memo's title alone: the trailing blank keeps longer numbers out.
  const std::string in_last = "Memo " + last + " ";
  const std::string out = c.dir + "/out.txt";
  // The floor's own work is checked once: the count it reports.
  Run(Into(Floor(c, {"count", c.data}), out));
  std::ifstream counted(out);
  long end_lines = -1;
  if (!(counted >> end_lines) || end_lines != memos) {
    throw std::runtime_error("the floor counted " + std::to_string(end_lines) + " end lines");
  }
  const Launch count = Floor(c, {"count", c.data});
  const Launch cat{.argv = {"/bin/cat", c.data}, .directory = c.dir};
  if (c.small) {
    Row(c, "CatVersion", cat, Zimvel(c, {"--version"}));
    Row(c, "CatList", cat, Zimvel(c, {"list"}));
    Row(c, "CatExport", cat, Zimvel(c, {"export"}));
    Row(c, "CatShowLast", cat, Zimvel(c, {"show", last}));
    Row(c, "CatFindLast", cat, Zimvel(c, {"find", in_last}));
  }
  // Into a pipe the floor also writes as many bytes as the command does: moving them through
  // the pipe to its reader is part of any way of doing the job.
  const auto piped_floor = [&c, &out](const Launch& command) {
    Run(Into(command, out));
    struct stat info {};
    if (::stat(out.c_str(), &info) != 0) throw std::runtime_error("no output in " + out);
    return Piped(Floor(c, {"count", c.data, "--emit=" + std::to_string(info.st_size)}));
  };
  Row(c, "ListEveryMemo", count, Zimvel(c, {"list"}));
  Row(c, "ListIntoPipe", piped_floor(Zimvel(c, {"list"})), Piped(Zimvel(c, {"list"})));
  Row(c, "ExportJson", count, Zimvel(c, {"export"}));
  Row(c, "ExportIntoPipe", piped_floor(Zimvel(c, {"export"})), Piped(Zimvel(c, {"export"})));
  Row(c, "ShowLastMemo", count, Zimvel(c, {"show", last}));
  Row(c, "FindInLastMemo", Into(count, out), Into(Zimvel(c, {"find", in_last}), out));
  // "Memo" stands in every title: every memo is found, every line of grep's.
  Launch grep{.argv = {"/usr/bin/grep", "-F", "-n", "Memo", c.data},
              .env = {"LC_ALL=C"},
              .directory = c.dir,
              .out = out};
  Row(c, "FindInEveryMemo", grep, Into(Zimvel(c, {"find", "Memo"}), out));

  // The changes: every run finds the same file (an append cut off, a rewrite put back).
  std::string memo_in = "A memo of a hundred lines\n", memo_bytes = "A memo of a hundred lines\r\n";
  for (int n = 1; n < 100; ++n) {
    const std::string line = "line " + std::to_string(n) + " of the memo, about as long as one";
    memo_in += line + "\n";
    memo_bytes += line + "\r\n";
  }
  memo_bytes += "**\r\n";
  const std::string memo_in_path = c.dir + "/memo.txt", memo_bytes_path = c.dir + "/memo.bytes";
  WriteDurably(memo_in_path, memo_in);
  WriteDurably(memo_bytes_path, memo_bytes);
  const uint64_t size = c.file.bytes;
  const auto cut_back = [&c, size] {
    TruncateDurably(c.data, size);
    ::sync();
  };
  Launch add = Zimvel(c, {"add"});
  add.in = memo_in_path;
  // Before the add's row: the add checks that it lands as its bytes.
  Run(add);
  ExpectSize(c.data, size + memo_bytes.size());
  Row(c, "AddHundredLines", Floor(c, {"append", c.data, memo_bytes_path}), add, cut_back);
  TruncateDurably(c.data, size);
  // The floor copies the file over itself, so it stays the same; a command's change is put
  // back before the next run, as a file of its own.
  const auto put_back = [&c, size] {
    struct stat info {};
    if (::stat(c.data.c_str(), &info) != 0 || static_cast<uint64_t>(info.st_size) != size) {
      PutBack(c.master, c.data);
    }
    ::sync();
  };
  const Launch copy = Floor(c, {"copy", c.data});
  Row(c, "RemoveFirstMemo", copy, Zimvel(c, {"remove", "1"}), put_back);
  Row(c, "RemoveLastMemo", copy, Zimvel(c, {"remove", last}), put_back);
  const std::string editor = "EDITOR=sh -c 'echo edited >>\"$1\"' sh";
  Launch edit_first = Zimvel(c, {"edit", "1"}), edit_last = Zimvel(c, {"edit", last});
  edit_first.env.push_back(editor);
  edit_last.env.push_back(editor);
  Row(c, "EditFirstMemo", copy, edit_first, put_back);
  Row(c, "EditLastMemo", copy, edit_last, put_back);
  PutBack(c.master, c.data);
}

}  // namespace
}  // namespace zimvel::bench

int main(int argc, char** argv) {
  using namespace zimvel::bench;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH-TO-ZIMVEL --launcher=PATH --floor=PATH [--runs=N]\n",
                 argv[0]);
    return 2;
  }
  ProbeOptions options = ReadProbeOptions(argc, argv);
  Commands c;
  c.runs = options.runs;
  c.only = options.only;
  for (const std::string& arg : options.rest) c.small = c.small || arg == "--small";
  try {
    StartFloors(options);
    c.zimvel = Absolute(argv[1]);
    c.floor = options.floor;
    const ScratchDir dir;
    c.dir = dir.path();
    c.file = WriteDataFile(c.dir, options.memos, &c.master);
    c.data = c.file.path;
    MeasureCommands(c);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zimvel_bench_commands: %s\n", e.what());
    return 1;
  }
  return 0;
}
