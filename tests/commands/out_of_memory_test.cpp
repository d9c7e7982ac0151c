// The commands when memory runs out: each says "Out of memory" and ends with status 1, a change
// saying that nothing was written, and the data file is left byte for byte as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/run_command.h"
#include "support/allocation_switch.h"
#include "support/in_child.h"
#include "support/temp_dir.h"

namespace zimvel {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

// Memo 2 holds a line of 4 MiB, which no reading of it can hold while allocations of a
// mebibyte are refused.
std::string FileWithAHugeLine() {
  return "Small\r\nline\r\n**\r\nHuge\r\n" + std::string(4 * kMiB, 'x') +
         "\r\n**\r\nAfter\r\nend\r\n**\r\n";
}

struct Outcome {
  int status;
  std::string said;  // on the messages' stream
};

// Runs the command line `args` in a child (the command enters its directory) with every
// allocation of `refused_from` bytes or more refused, and `input` on standard input.
Outcome RunRefusing(const std::vector<std::string>& args, size_t refused_from,
                    const std::string& input = "") {
  std::FILE* messages = std::tmpfile();
  const int in = memfd_create("input", MFD_CLOEXEC);
  EXPECT_EQ(write(in, input.data(), input.size()), static_cast<ssize_t>(input.size()));
  lseek(in, 0, SEEK_SET);
  const int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const CommandLine line = ReadCommandLine(args);
  const int status = testing::InChild([&] {
    dup2(in, STDIN_FILENO);
    const uint64_t refused = testing::AllocationsRefused();
    testing::RefuseAllocationsFrom(refused_from);
    const int ended = RunCommand(line, "test", out, messages, [] { return TextForm::kUnicode; });
    testing::AllowEveryAllocation();
    std::fflush(messages);
    return testing::AllocationsRefused() > refused ? ended : 98;  // 98: nothing was refused
  });
  std::rewind(messages);
  Outcome outcome{status, ""};
  for (int c; (c = std::fgetc(messages)) != EOF;) outcome.said.push_back(static_cast<char>(c));
  std::fclose(messages);
  close(in);
  close(out);
  return outcome;
}

TEST(CommandsOutOfMemory, EachCommandSaysOutOfMemoryWithStatus1AndLeavesTheFileAsItWas) {
  const std::string huge_inside = FileWithAHugeLine();
  // The append completes the last memo first, and must read it to know how it ends.
  const std::string huge_last = "Small\r\nline\r\n**\r\nHuge\r\n" + std::string(4 * kMiB, 'x');
  struct Case {
    std::vector<std::string> args;  // after -C DIR
    const std::string& data_file;
    std::string input;
    std::string after_message;  // what follows "DIR/Zimvel.Txt: Out of memory"
  };
  const Case cases[] = {
      {{"list"}, huge_inside, "", ""},
      {{"show", "2"}, huge_inside, "", ""},
      {{"find", "zzz"}, huge_inside, "", ""},
      {{"find", "-n", "x"}, huge_inside, "", ""},
      {{"export"}, huge_inside, "", ""},
      {{"export", "--format", "markdown"}, huge_inside, "", ""},
      {{"print", "2"}, huge_inside, "", ""},
      {{"remove", "1"}, huge_inside, "", "; nothing was removed"},
      {{"remove", "3"}, huge_inside, "", ""},  // memo 3 lies past the line: it cannot be reached
      {{"add", "New"}, huge_last, "a line\n", "; nothing was written"},
      {{"import"}, huge_last, "[{\"title\": \"New\", \"lines\": []}]", "; nothing was written"},
      // The text given cannot be held whole: refused as it is read, before the data file.
      {{"add", "Big"}, huge_inside, std::string(2 * kMiB, 'y') + "\n", ""},
      {{"import"},
       huge_inside,
       "[{\"title\": \"Big\", \"lines\": [\"" + std::string(2 * kMiB, 'z') + "\"]}]",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "") + " over a " +
                 (&c.data_file == &huge_last ? "last" : "middle") + " huge line");
    testing::TempDir dir;
    dir.Write("Zimvel.Txt", c.data_file);
    std::vector<std::string> args = {"-C", dir.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    setenv("ZIMVEL_PRINTER", (dir.path() + "/printed").c_str(), 1);
    const Outcome outcome = RunRefusing(args, kMiB, c.input);
    unsetenv("ZIMVEL_PRINTER");
    EXPECT_EQ(outcome.status, 1) << outcome.said;
    EXPECT_EQ(outcome.said,
              "zimvel: " + dir.path() + "/Zimvel.Txt: Out of memory" + c.after_message + "\n");
    EXPECT_TRUE(dir.Read("Zimvel.Txt") == c.data_file) << "the data file changed";
  }
}

// Memory refused before the data file is reached (the output's own buffer) is said alone.
TEST(CommandsOutOfMemory, MemoryRefusedForTheOutputIsSaidWithoutTheDataFile) {
  testing::TempDir dir;
  dir.Write("Zimvel.Txt", "A\r\n**\r\n");
  const Outcome outcome = RunRefusing({"-C", dir.path(), "list"}, 4096);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.said, "zimvel: Out of memory\n");
}

}  // namespace
}  // namespace zimvel
