// The commands from the shell, the real program run as a child with its output to /dev/null,
// each beside its limit run the same way in the same run, the two alternating: `list` and
// `export` (JSON) beside a bare page-aligned read of the file, `find` of a text in one memo
// beside `LC_ALL=C grep -c -F` of the same text; `add` of a memo of 100 lines beside `dd`
// appending the same bytes to the data file in one write and one fsync, and beside its honest
// floor (a bare read of the file, as the add reads it to learn how its last memo ends, then
// that dd); `import` of 10,000 memos beside the same honest floor for their bytes; `edit` of
// the last memo (the editor a script that adds a line) and `remove` of memo 1 beside `cp` of
// the file and `sync` of the copy, the removal's own floor. Every timed run starts with the
// dirty pages of the one before written out (sync), so no fsync pays for another's bytes; an
// append, the command's or the limit's, is cut off again (untimed) so the file stays the same.
// Also the peak memory of each command (its maximum resident set, as /usr/bin/time reports
// it). Prints one line per figure: name, limit seconds, command seconds, ratio, the command's
// peak KiB (medians of the runs).
//
// Usage: zimvel_bench_commands PATH-TO-ZIMVEL PATH-TO-BARE-READ [--runs=N] [--memos=N]
//        [--only=ROW,ROW] (just those rows, by name)
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/memo_data.h"
#include "support/temp_dir.h"

extern char** environ;

namespace zimvel::bench {
namespace {

struct Ran {
  double seconds = 0;
  long peak_kib = 0;
};

// Runs `args` (args[0] a path) with its output and messages to /dev/null and its input from
// `input` (or /dev/null), in `directory`, with `env` added to the environment; throws unless it
// ends with status `want`.
Ran Run(const std::vector<std::string>& args, const std::string& directory,
        const std::vector<std::string>& env, int want, const std::string& input = "") {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment(env);
  for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO,
                                   input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + args[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) throw std::runtime_error("wait4 failed");
  const auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != want) {
    throw std::runtime_error(args[0] + " " + (args.size() > 1 ? args[1] : "") + " ended with " +
                             std::to_string(status));
  }
  return {std::chrono::duration<double>(end - start).count(), usage.ru_maxrss};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figure {
  const char* name;
  std::vector<std::string> limit;             // the limit's command line
  std::vector<std::string> env_limit;         // added to its environment
  std::vector<std::string> command;           // zimvel's arguments
  std::vector<std::string> env_command = {};  // added to zimvel's environment
  std::string input = "";                     // zimvel's standard input, a file
  std::function<void()> after = [] {};        // after each run of either, untimed
};

uint64_t SizeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("no file " + path);
  return static_cast<uint64_t>(info.st_size);
}

// After an append: the file must have grown by exactly `bytes`; it is cut back durably.
std::function<void()> CutBackAfterAppend(const std::string& path, uint64_t size, uint64_t bytes) {
  return [path, size, bytes] {
    if (SizeOf(path) != size + bytes) {
      throw std::runtime_error("an append left " + path + " of another size");
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::fsync(fd) != 0) {
      throw std::runtime_error("cannot cut back " + path);
    }
    ::close(fd);
  };
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
      std::fclose(out) != 0) {
    throw std::runtime_error("cannot write " + path);
  }
}

// The rows asked for with --only=NAME,NAME (every row when empty).
std::string only_rows;

void Measure(const Figure& figure, const std::string& zimvel, const std::string& directory,
             int runs) {
  if (!only_rows.empty() &&
      ("," + only_rows + ",").find(std::string(",") + figure.name + ",") == std::string::npos) {
    return;
  }
  std::vector<std::string> command{zimvel};
  command.insert(command.end(), figure.command.begin(), figure.command.end());
  const auto limit = [&] {
    ::sync();
    const double seconds = Run(figure.limit, directory, figure.env_limit, 0).seconds;
    figure.after();
    return seconds;
  };
  const auto real = [&] {
    ::sync();
    const double seconds = Run(command, directory, figure.env_command, 0, figure.input).seconds;
    figure.after();
    return seconds;
  };
  // One of each first, untimed: the page cache and the binaries warm.
  limit();
  real();
  std::vector<double> limits, reals;
  for (int run = 0; run < runs; ++run) {
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == (run % 2 == 0)) {
        limits.push_back(limit());
      } else {
        reals.push_back(real());
      }
    }
  }
  // The child's largest resident set counts the memory of whoever started it, until the exec
  // (posix_spawn shares this program's); so the peak is read from one more run started by
  // /usr/bin/time, a small process, which reports its child's.
  const std::string peak_file = directory + "/peak.txt";
  std::vector<std::string> timed{"/usr/bin/time", "-f", "%M", "-o", peak_file};
  timed.insert(timed.end(), command.begin(), command.end());
  Run(timed, directory, figure.env_command, 0, figure.input);
  figure.after();
  long peak = -1;
  if (FILE* in = std::fopen(peak_file.c_str(), "r")) {
    if (std::fscanf(in, "%ld", &peak) != 1) peak = -1;
    std::fclose(in);
  }
  const double limit_s = Median(limits), real_s = Median(reals);
  std::printf("%s\t%.6f\t%.6f\t%.3f\t%ld\n", figure.name, limit_s, real_s, real_s / limit_s, peak);
  std::fflush(stdout);
}

}  // namespace
}  // namespace zimvel::bench

int main(int argc, char** argv) {
  using namespace zimvel::bench;
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PATH-TO-ZIMVEL PATH-TO-BARE-READ [--runs=N] [--memos=N]\n",
                 argv[0]);
    return 2;
  }
  // Absolute: the children start in the data file's directory.
  char path[PATH_MAX];
  const std::string zimvel = realpath(argv[1], path) != nullptr ? path : argv[1];
  const std::string bare_read = realpath(argv[2], path) != nullptr ? path : argv[2];
  int runs = 15;
  int memos = 2'000'000;
  for (int i = 3; i < argc; ++i) {
    if (std::strncmp(argv[i], "--runs=", 7) == 0) runs = std::atoi(argv[i] + 7);
    if (std::strncmp(argv[i], "--memos=", 8) == 0) memos = std::atoi(argv[i] + 8);
    if (std::strncmp(argv[i], "--only=", 7) == 0) only_rows = argv[i] + 7;
  }
  try {
    const zimvel::testing::TempDir dir;
    const MemoFileFacts file = WriteMemoFile(dir.path() + "/Zimvel.Txt", memos);
    // A text in one memo's title alone: the trailing blank keeps longer numbers out.
    const std::string once = "Memo " + std::to_string(memos * 3 / 5) + " ";
    const std::vector<std::string> read{bare_read, file.path};
    std::printf("data_file\t%.2f\n", static_cast<double>(file.bytes) / 1e6);
    Measure({"ListEveryMemo", read, {}, {"list"}}, zimvel, dir.path(), runs);
    Measure({"FindInOneMemo",
             {"/usr/bin/grep", "-c", "-F", once, file.path},
             {"LC_ALL=C"},
             {"find", once}},
            zimvel, dir.path(), runs);
    Measure({"ExportJson", read, {}, {"export"}}, zimvel, dir.path(), runs);
    // The changes last, the edit first: the removals and the adds move the last memo.
    const std::vector<std::string> copy{
        "/bin/sh", "-c", "cp Zimvel.Txt limit.copy && sync limit.copy && rm limit.copy"};
    Measure({"EditLastMemo",
             copy,
             {},
             {"edit", std::to_string(memos)},
             {"EDITOR=sh -c 'echo edited >>\"$1\"' sh"}},
            zimvel, dir.path(), runs);
    Measure({"RemoveFirstMemo", copy, {}, {"remove", "1"}}, zimvel, dir.path(), runs);
    // A memo of 100 lines as the add reads it, and the bytes it lands as.
    std::string memo_in = "A memo of a hundred lines\n";
    for (int n = 1; n <= 100; ++n) {
      memo_in += "line " + std::to_string(n) +
                 " of the memo, about as long as a line typed at the prompt\n";
    }
    const std::string memo_path = dir.path() + "/memo.txt";
    const std::string memo_bytes_path = dir.path() + "/memo.bytes";
    WriteFile(memo_path, memo_in);
    std::string memo_bytes;
    for (size_t at = 0, end; (end = memo_in.find('\n', at)) != std::string::npos; at = end + 1) {
      memo_bytes += memo_in.substr(at, end - at) + "\r\n";
    }
    memo_bytes += "**\r\n";
    WriteFile(memo_bytes_path, memo_bytes);
    // 10,000 memos of the import's JSON, "Memo N" and one line, and the bytes they land as.
    std::string json = "[";
    std::string import_bytes;
    for (int n = 1; n <= 10'000; ++n) {
      const std::string title = "Imported memo " + std::to_string(n);
      const std::string line = "the body of imported memo " + std::to_string(n);
      json += (n > 1 ? ",\n" : "\n") + std::string("{\"number\":") + std::to_string(n) +
              ",\"title\":\"" + title + "\",\"lines\":[\"" + line + "\"]}";
      import_bytes += title + "\r\n" + line + "\r\n**\r\n";
    }
    json += "\n]\n";
    const std::string json_path = dir.path() + "/memos.json";
    const std::string import_bytes_path = dir.path() + "/import.bytes";
    WriteFile(json_path, json);
    WriteFile(import_bytes_path, import_bytes);

    const uint64_t size = SizeOf(file.path);
    const auto append = [&](const std::string& bytes_path) {
      return std::vector<std::string>{"/bin/dd",    "if=" + bytes_path, "of=" + file.path,
                                      "bs=16M",     "oflag=append",     "conv=notrunc,fsync",
                                      "status=none"};
    };
    // The honest floor: the file read as the command reads it first, then the append.
    const auto read_then_append = [&](const std::string& bytes_path) {
      return std::vector<std::string>{
          "/bin/sh",
          "-c",
          "\"$1\" \"$2\" >/dev/null && exec /bin/dd if=\"$3\" of=\"$2\" bs=16M oflag=append "
          "conv=notrunc,fsync status=none",
          "sh",
          bare_read,
          file.path,
          bytes_path};
    };
    const auto cut_memo = CutBackAfterAppend(file.path, size, memo_bytes.size());
    const auto cut_import = CutBackAfterAppend(file.path, size, import_bytes.size());
    Measure({"AddHundredLines", append(memo_bytes_path), {}, {"add"}, {}, memo_path, cut_memo},
            zimvel, dir.path(), runs);
    Measure({"AddHundredLinesHonest",
             read_then_append(memo_bytes_path),
             {},
             {"add"},
             {},
             memo_path,
             cut_memo},
            zimvel, dir.path(), runs);
    Measure({"ImportTenThousand",
             read_then_append(import_bytes_path),
             {},
             {"import", json_path},
             {},
             "",
             cut_import},
            zimvel, dir.path(), runs);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zimvel_bench_commands: %s\n", e.what());
    return 1;
  }
  return 0;
}
