// Two programs saving and removing memos in one directory at the same time: every memo saved
// and not removed ends up in the data file exactly once. Without the writers' lock they lose
// memos, which shows that the test catches the fault.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "support/headless.h"
#include "support/lock_switch.h"
#include "support/temp_dir.h"
#include "view/viewing.h"

namespace zimvel {
namespace {

using testing::Headless;
using testing::SaveMemoThroughScreens;
using testing::ScriptedTerminal;
using testing::TempDir;

constexpr int kOperationsEach = 200;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The titles of the memos in a data file, in order.
std::vector<std::string> Titles(const std::string& bytes) {
  std::vector<std::string> titles;
  bool at_title = true;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    if (at_title) {
      titles.push_back(line);
      at_title = false;
    } else if (line == "**") {
      at_title = true;
    }
    start = end + 2;
  }
  return titles;
}

void Remove(const std::string& place, int number) {
  Headless h(Headless::DefaultScreens(), {2024, 12, 21, 9, 5, 7, 0}, place);
  h.terminal.PressAtNextWait(KeyStroke::Function(1));
  h.terminal.PressAtNextWait(KeyStroke::Char(' '));  // stops the listing (or a blank answer)
  h.terminal.PressWhenShown("Enter A Left Reference #: ",
                            ScriptedTerminal::Keys(std::to_string(number) + "\r"));
  h.terminal.PressWhenShown("F9 > Remove Memo", KeyStroke::Function(9));
  h.Run();
}

// One program's run: saves memos of its own and now and then removes the oldest of them that
// is still there. Writes what it saved and what it removed, a title a line.
void Writer(const std::string& place, const std::string& name, const std::string& log) {
  std::ofstream saved(log + ".saved"), removed(log + ".removed");
  std::vector<std::string> mine;
  for (int op = 0; op < kOperationsEach; ++op) {
    if (op % 4 == 3 && !mine.empty()) {
      const std::vector<std::string> titles = Titles(ReadAll(place + "/Zimvel.Txt"));
      const auto at = std::find(titles.begin(), titles.end(), mine.front());
      if (at != titles.end()) Remove(place, static_cast<int>(at - titles.begin()) + 1);
      const std::vector<std::string> after = Titles(ReadAll(place + "/Zimvel.Txt"));
      if (std::find(after.begin(), after.end(), mine.front()) == after.end()) {
        removed << mine.front() << '\n';
        mine.erase(mine.begin());
      }
      continue;
    }
    const std::string title = name + "-" + std::to_string(op);
    SaveMemoThroughScreens(place, title);
    saved << title << '\n';
    mine.push_back(title);
  }
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadAll(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Outcome {
  int mismatches = 0;  // memos lost or doubled
  int saved = 0;
  int removed = 0;
};

// Runs two writers at once.
Outcome RunTwo(bool locked) {
  const TempDir place;
  std::vector<pid_t> children;
  for (const char* name : {"A", "B"}) {
    const pid_t child = fork();
    if (child == 0) {
      testing::DisableWriterLocks(!locked);
      Writer(place.path(), name, place.path() + "/log-" + name);
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Outcome outcome;
  std::map<std::string, int> expected;
  for (const char* name : {"A", "B"}) {
    const std::string log = place.path() + "/log-" + name;
    for (const std::string& title : Lines(log + ".saved")) ++expected[title], ++outcome.saved;
    for (const std::string& title : Lines(log + ".removed")) --expected[title], ++outcome.removed;
  }
  std::map<std::string, int> found;
  for (const std::string& title : Titles(place.Read("Zimvel.Txt"))) ++found[title];
  for (const auto& [title, count] : expected) outcome.mismatches += std::abs(found[title] - count);
  for (const auto& [title, count] : found) {
    outcome.mismatches += expected.count(title) == 0 ? count : 0;
  }
  return outcome;
}

TEST(TwoPrograms, SavesAndRemovesNeverLoseAMemo) {
  const Outcome outcome = RunTwo(/*locked=*/true);
  EXPECT_EQ(outcome.mismatches, 0);
  // Both really worked: 150 saves each, and most of their 50 removals went through.
  EXPECT_EQ(outcome.saved, 2 * kOperationsEach * 3 / 4);
  EXPECT_GT(outcome.removed, kOperationsEach / 4);
}

TEST(TwoPrograms, WithoutTheLockMemosGetLost) {
  int mismatches = 0;
  for (int round = 0; round < 3 && mismatches == 0; ++round) mismatches = RunTwo(false).mismatches;
  EXPECT_GT(mismatches, 0) << "the race the lock prevents did not show in three rounds";
}

}  // namespace
}  // namespace zimvel
