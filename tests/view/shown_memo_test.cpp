// Printing and removing act on the memo on the screen or on nothing, when another program (a
// real one, forked) changes the data file between the showing and the key; and a deletion in
// another program during a removal stays done.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "program/screen_loop.h"
#include "support/headless.h"
#include "view/viewing.h"

namespace zimvel {
namespace {

using testing::Headless;
using testing::MemoFile;
using testing::SaveMemoThroughScreens;
using testing::ScriptedTerminal;
using testing::Viewing;

const KeyStroke kF5 = KeyStroke::Function(5);
const KeyStroke kF9 = KeyStroke::Function(9);
constexpr char kBar[] = "F9 > Remove Memo";

// Runs `work` in a program of its own, forked, and waits for it to end.
void InAnotherProgram(const std::function<void()>& work) {
  const pid_t child = fork();
  if (child == 0) {
    work();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The other program's actions, each a whole run from start-up in `place`.
void Remove(const std::string& place, int number) {
  Headless h(Headless::DefaultScreens(), {2024, 12, 21, 9, 5, 7, 0}, place);
  h.terminal.PressAtNextWait(KeyStroke::Function(1));
  h.terminal.PressAtNextWait(KeyStroke::Char(' '));
  h.terminal.PressWhenShown("Enter A Left Reference #: ",
                            ScriptedTerminal::Keys(std::to_string(number) + "\r"));
  h.terminal.PressWhenShown(kBar, kF9);
  h.terminal.StopWhenShown("} Removed!");
  h.Run();
}

// True when the program said the file is gone.
bool DeleteDataFile(const std::string& place) {
  Headless h(Headless::DefaultScreens(), {2024, 12, 21, 9, 5, 7, 0}, place);
  h.terminal.PressAtNextWait(KeyStroke::Function(5));
  h.terminal.PressWhenShown("<< Y / N >>", KeyStroke::Char('y'));
  h.terminal.StopWhenShown("Is Gone!");
  h.Run();
  return h.Shows("Is Gone!");
}

// A viewing program with a hook that runs before each of its file operations: the way into
// the middle of a rewrite, where no wait gives the script its turn.
struct Hooked : Viewing {
  using Viewing::Viewing;
  bool Rewriting() const { return Shows("<< Wait Please >>"); }
  void RunHooked() {
    try {
      RunProgram(hooked);
    } catch (const testing::ScriptDone&) {
    }
  }
  std::function<void()> hook = [] {};
  FileTable hooked_files{directory, [this] {
                           hook();
                           console.Step();
                         }};
  Program hooked{console, directory, hooked_files, DefaultScreens(), &printer, &printer_port};
};

const std::string kTodo1 = "Todo\r\none\r\n**\r\n";
const std::string kTodo2 = "Todo\r\ntwo\r\n**\r\n";
const std::string kTodo3 = "Todo\r\nsix\r\n**\r\n";
const std::string kTodo4 = "Todo\r\nten\r\n**\r\n";
const std::string kFourTodos = kTodo1 + kTodo2 + kTodo3 + kTodo4;

struct Change {
  const char* what;
  std::function<void(const std::string& place)> elsewhere;
  bool memo_still_there;
};

const Change kChanges[] = {
    {"memo 1 removed: the third is another memo titled Todo",
     [](const std::string& place) { Remove(place, 1); }, false},
    {"a memo saved: the third is still the one shown",
     [](const std::string& place) { SaveMemoThroughScreens(place, "Todo"); }, true},
    {"the data file deleted", [](const std::string& place) { ASSERT_TRUE(DeleteDataFile(place)); },
     false},
};

TEST(ShownMemo, F9RemovesTheMemoShownOrNothing) {
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.what);
    Viewing p(kFourTodos, "3\r");
    std::string before_f9;
    p.terminal.DoWhenShown(kBar,
                           [&] {
                             InAnotherProgram([&] { c.elsewhere(p.root); });
                             before_f9 = p.dir.Read("Zimvel.Txt");
                           },
                           {kF9});
    p.terminal.TimeWhenShown("Memo { Todo } Removed!");
    p.Run();
    const std::string after = p.dir.Read("Zimvel.Txt");
    if (c.memo_still_there) {
      EXPECT_EQ(after, kTodo1 + kTodo2 + kTodo4 + "Todo\r\nbody\r\n**\r\n");
      EXPECT_TRUE(p.terminal.ShownAt("Memo { Todo } Removed!"));
    } else {
      EXPECT_EQ(after, before_f9) << "nothing removed";
      EXPECT_FALSE(p.terminal.ShownAt("Memo { Todo } Removed!"));
      EXPECT_TRUE(p.OnMainMenu());
    }
  }
}

TEST(ShownMemo, F5PrintsTheMemoShownOrNothing) {
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.what);
    Viewing p(kFourTodos, "3\r");
    p.terminal.DoWhenShown(kBar, [&] { InAnotherProgram([&] { c.elsewhere(p.root); }); }, {kF5});
    const testing::RunResult result = p.Run();
    EXPECT_FALSE(result.ended) << p.Text(24);
    if (c.memo_still_there) {
      EXPECT_NE(p.PrinterBytes().find("six"), std::string::npos) << p.PrinterBytes();
    } else {
      EXPECT_EQ(p.PrinterBytes(), "") << "nothing printed";
      EXPECT_TRUE(p.OnMainMenu());
    }
  }
}

// F5 during a removal acts once the file is rewritten: the memo it was asked for is gone.
TEST(ShownMemo, F5DuringARemovalPrintsNothingAndTheNoticeNamesTheMemoRemoved) {
  const std::string file = MemoFile({"Memo 248", "Memo 249", "Memo 250"}, "line\r\n");
  Hooked p(file, "2\r");
  p.terminal.PressWhenShown(kBar, kF9);
  bool pressed = false;
  p.hook = [&] {
    if (pressed || !p.Rewriting()) return;
    p.terminal.Press(kF5);
    pressed = true;
  };
  // During the notice another program saves a memo, and F5 comes again: nothing to print.
  p.terminal.DoWhenShown(
      "} Removed!", [&] { InAnotherProgram([&] { SaveMemoThroughScreens(p.root, "Other"); }); },
      {kF5});
  p.terminal.TimeWhenShown("Memo { Memo 249 } Removed!");
  p.RunHooked();
  ASSERT_TRUE(pressed);
  EXPECT_EQ(p.dir.Read("Zimvel.Txt"),
            MemoFile({"Memo 248", "Memo 250"}, "line\r\n") + "Other\r\nbody\r\n**\r\n");
  EXPECT_TRUE(p.terminal.ShownAt("Memo { Memo 249 } Removed!"));
  EXPECT_FALSE(p.terminal.ShownAt("Memo { Memo 250 } Removed!"));
  EXPECT_EQ(p.PrinterBytes(), "");
  EXPECT_TRUE(p.OnMainMenu());
}

// A program that removes a memo from a large file while another deletes the file: the
// deletion waits for the removal, and the file stays deleted.
TEST(ShownMemo, ADeletionDuringARemovalStaysDone) {
  std::string big = "First\r\n**\r\n";
  const std::string line(78, 'x');
  std::string body;
  for (int n = 0; n < 1000; ++n) body += line + "\r\n";
  for (int n = 0; n < 40; ++n) big += "Big\r\n" + body + "**\r\n";  // 3 MB
  // At the rewrite's third file operation, the scratch file's open, the other program starts
  // and is given the time to reach its erase before the copy goes on.
  Hooked p(big, "1\r");
  p.terminal.PressWhenShown(kBar, kF9);
  pid_t deleter = -1;
  int operations = 0;
  p.hook = [&] {
    if (!p.Rewriting() || ++operations != 3) return;
    deleter = fork();
    if (deleter == 0) {
      closefrom(3);  // a forked copy of the lock's descriptor would hold the lock too
      _exit(DeleteDataFile(p.root) ? 0 : 1);
    }
    usleep(500'000);
  };
  p.RunHooked();
  ASSERT_GT(deleter, 0);
  int status = 0;
  ASSERT_EQ(waitpid(deleter, &status, 0), deleter);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  struct stat info {};
  EXPECT_NE(stat(p.Path("Zimvel.Txt").c_str(), &info), 0) << "the deleted file came back";
  EXPECT_NE(stat(p.Path("Memox.Bak").c_str(), &info), 0);
}

// The same with a deletion that ignores the lock (rm, a program of old): the removal sees that
// the file it copied is no longer under the name and leaves things as they are.
TEST(ShownMemo, AFileDeletedBehindTheLockIsNotPutBack) {
  Hooked p(MemoFile({"A", "B"}), "1\r");
  p.terminal.PressWhenShown(kBar, kF9);
  int operations = 0;
  bool unlinked = false;
  // The fourth step of the rewrite is the copy: the check that it may replace the file, the lock
  // and the open for reading come before it.
  p.hook = [&] {
    if (p.Rewriting() && ++operations == 4) unlinked = unlink(p.Path("Zimvel.Txt").c_str()) == 0;
  };
  p.RunHooked();
  ASSERT_TRUE(unlinked);
  struct stat info {};
  EXPECT_NE(stat(p.Path("Zimvel.Txt").c_str(), &info), 0) << "the deleted file came back";
  EXPECT_NE(stat(p.Path("Memox.Bak").c_str(), &info), 0);
  EXPECT_FALSE(p.terminal.ShownAt("Removed!"));
  EXPECT_TRUE(p.OnMainMenu());
}

}  // namespace
}  // namespace zimvel
