// Removing the shown memo, headless: the new data file byte for byte, the scratch file that
// never outlives a removal, the screen, keys pressed during the rewrite, and failures that
// leave the data file as it was.
#include "view/memo_removal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include "program/screen_loop.h"
#include "support/umask_scope.h"
#include "support/unprivileged.h"
#include "view/viewing.h"

namespace zimvel {
namespace {

using std::chrono::milliseconds;
using testing::MemoFile;
using testing::RunResult;
using testing::UmaskScope;
using testing::Viewing;

const char kDataFile[] = "Zimvel.Txt";
const char kScratchFile[] = "Memox.Bak";

const std::string kAlpha = "Alpha\r\na1\r\n**\r\n";
const std::string kBeta = "Beta\r\nb1\r\n\r\nb3\r\n**\r\n";
const std::string kGamma = "Gamma\r\n**\r\n";

std::vector<std::string> Eleven() {
  std::vector<std::string> titles;
  for (int n = 1; n <= 11; ++n) titles.push_back("Memo " + std::to_string(n));
  return titles;
}

// Opens memo `answer` (typed with its Enter) and presses F9 on its bar.
struct Removing : Viewing {
  Removing(const std::string& data_file, const std::string& answer) : Viewing(data_file, answer) {
    terminal.PressWhenShown("F9 > Remove Memo", KeyStroke::Function(9));
  }
  std::string DataFile() const { return dir.Read(kDataFile); }
  // What the directory entry is, without following a link; none when there is no entry.
  std::optional<struct stat> Entry(const char* name) const {
    struct stat info {};
    if (lstat(Path(name).c_str(), &info) != 0) return std::nullopt;
    return info;
  }
  bool Exists(const char* name) const { return Entry(name).has_value(); }
};

// The same program, with a hook that runs before every file operation: the one way in to the
// middle of the rewrite, where no wait gives the script its turn.
struct RemovingWithHook : Removing {
  using Removing::Removing;
  RunResult RunHooked() {
    try {
      return {true, RunProgram(hooked), {}};
    } catch (const testing::ScriptDone& done) {
      return {false, -1, done.why};
    }
  }
  bool Rewriting() const { return Shows("<< Wait Please >>"); }

  std::function<void()> before_file_operation;
  FileTable hooked_files{directory, [this] {
                           if (before_file_operation) before_file_operation();
                           console.Step();
                         }};
  Program hooked{console, directory, hooked_files, DefaultScreens()};
};

// g++ 12 with optimisation warns (-Wrestrict) of an overlap inside the std::string additions
// that build this table, which cannot overlap: a known false positive of that compiler.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
TEST(MemoRemoval, TheNewFileHoldsTheOtherMemosByteForByte) {
  struct Case {
    const char* what;
    std::string before;
    const char* answer;
    std::string after;
    const char* title;
  };
  const Case cases[] = {
      {"the first", kAlpha + kBeta + kGamma, "1\r", kBeta + kGamma, "Alpha"},
      {"the middle", kAlpha + kBeta + kGamma, "2\r", kAlpha + kGamma, "Beta"},
      {"the last", kAlpha + kBeta + kGamma, "3\r", kAlpha + kBeta, "Gamma"},
      {"one titled **", "**\r\nx\r\n**\r\n" + kBeta + kGamma, "1\r", kBeta + kGamma, "**"},
      {"one after a memo titled **", "**\r\nx\r\n**\r\n" + kBeta + kGamma, "2\r",
       "**\r\nx\r\n**\r\n" + kGamma, "Beta"},
      {"one with an indented end mark in its body",
       kAlpha + "Two\r\n  **\r\nmore\r\n**\r\n" + kGamma, "2\r", kAlpha + kGamma, "Two"},
      {"the only one", kAlpha, "1\r", "", "Alpha"},
      {"one before a Ctrl-Z", kAlpha + kBeta + kGamma + "\x1a", "1\r", kBeta + kGamma, "Alpha"},
      {"one before Ctrl-Z bytes that end the file", kAlpha + kBeta + "\x1a\x1a\x1a", "1\r", kBeta,
       "Alpha"},
      // What lies behind a Ctrl-Z is no reader's memo, but it is someone's data.
      {"one before a Ctrl-Z and what follows it", kAlpha + kBeta + "\x1a" + kGamma, "2\r",
       kAlpha + "\x1a" + kGamma, "Beta"},
      {"the one before a Ctrl-Z and eleven memos", "Before\r\n**\r\n\x1a" + MemoFile(Eleven()),
       "1\r", "\x1a" + MemoFile(Eleven()), "Before"},
      {"one before a Ctrl-Z and text without a line end", kAlpha + kBeta + "\x1a\r\nno end\x1a",
       "1\r", kBeta + "\x1a\r\nno end\x1a", "Alpha"},
      {"one before a last line without its line end", kAlpha + "Beta\r\nb1", "1\r",
       "Beta\r\nb1\r\n", "Alpha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Removing h(c.before, c.answer);
    h.terminal.StopWhenShown("} Removed!");
    const RunResult result = h.Run();
    EXPECT_FALSE(result.ended) << "no failure report";
    EXPECT_EQ(h.DataFile(), c.after);
    EXPECT_FALSE(h.Exists(kScratchFile)) << "the scratch file became the data file";
    EXPECT_EQ(h.Text(10, 8, 7), "Memo { ");
    EXPECT_EQ(h.Text(10, 15, static_cast<int>(strlen(c.title))), c.title);
  }
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(MemoRemoval, TheScreenWhileRemovingAndAfter) {
  RemovingWithHook h(kAlpha + kBeta + kGamma, "2\r");
  std::string wait_notice;
  uint8_t wait_attr = 0;
  h.before_file_operation = [&] {
    if (!h.Rewriting() || !wait_notice.empty()) return;
    wait_notice = h.Text(10, 28, 17);
    wait_attr = h.Attr(10, 28);
    EXPECT_EQ(h.Text(2, 30, 15), "Zimvel Software");
    EXPECT_EQ(h.Text(5), std::string(80, ' ')) << "the memo screen is gone";
  };
  h.terminal.StopWhenShown("} Removed!");
  h.RunHooked();
  EXPECT_EQ(wait_notice, "<< Wait Please >>");
  EXPECT_EQ(wait_attr, 0x89) << "colour 25: light blue (9), blinking";
  EXPECT_EQ(h.Text(10), "       Memo { Beta } Removed!" + std::string(51, ' '));
  EXPECT_TRUE(h.AllAttr(10, 8, 22, 10));
  EXPECT_EQ(h.Text(11), std::string(80, ' '));
  EXPECT_EQ(h.Text(2, 30, 15), "Zimvel Software");
}

TEST(MemoRemoval, TheNoticeStaysFourSecondsOrUntilAKey) {
  struct Case {
    std::optional<KeyStroke> key;
    long shown_ms;
  };
  const Case cases[] = {{std::nullopt, 4010}, {KeyStroke::Char('q'), 0}};
  for (const Case& c : cases) {
    Removing h(kAlpha + kBeta, "1\r");
    if (c.key) h.terminal.PressWhenShown("} Removed!", *c.key);
    h.terminal.TimeWhenShown("} Removed!");
    h.terminal.StopWhenShown("F1 > View Memo");  // the main menu, after the restart
    const RunResult result = h.Run();
    EXPECT_FALSE(result.ended);
    EXPECT_TRUE(h.OnMainMenu());
    const auto removed = h.terminal.ShownAt("} Removed!");
    ASSERT_TRUE(removed);
    EXPECT_EQ(std::chrono::duration_cast<milliseconds>(h.clock.Monotonic() - *removed).count(),
              c.shown_ms);
    EXPECT_EQ(h.DataFile(), kBeta);
  }
}

TEST(MemoRemoval, RemovingTheOnlyMemoLeavesAnEmptyFileThatHoldsNoMemo) {
  Removing h(kAlpha, "1\r");
  h.Run();
  const auto entry = h.Entry(kDataFile);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->st_size, 0);

  // F1 again: the memo list finds no memo and goes back to the main menu, without a prompt.
  h.terminal.PressAtNextWait(KeyStroke::Function(1));
  h.terminal.TimeWhenShown("Enter A Left Reference #: ");
  const RunResult result = h.Run();
  EXPECT_FALSE(result.ended) << "no failure report";
  EXPECT_TRUE(h.OnMainMenu());
  EXPECT_FALSE(h.terminal.ShownAt("Enter A Left Reference #: "));
}

TEST(MemoRemoval, ALeftoverScratchFileIsReplacedAndALinkNeverFollowed) {
  const std::string elsewhere = "Elsewhere\r\n**\r\n";
  struct Case {
    const char* what;
    std::function<void(Removing&)> leave;
  };
  const Case cases[] = {
      {"a file", [](Removing& h) { h.dir.Write(kScratchFile, std::string(5000, 'x')); }},
      {"a link to a file",
       [](Removing& h) { ASSERT_EQ(symlink("Other.Txt", h.Path(kScratchFile).c_str()), 0); }},
      {"a link to nowhere",
       [](Removing& h) { ASSERT_EQ(symlink("Missing.Txt", h.Path(kScratchFile).c_str()), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Removing h(kAlpha + kBeta + kGamma, "3\r");
    h.dir.Write("Other.Txt", elsewhere);
    c.leave(h);
    h.Run();
    EXPECT_EQ(h.DataFile(), kAlpha + kBeta);
    const auto entry = h.Entry(kDataFile);
    ASSERT_TRUE(entry);
    EXPECT_TRUE(S_ISREG(entry->st_mode));
    EXPECT_EQ(h.dir.Read("Other.Txt"), elsewhere) << "the link's target is untouched";
    EXPECT_FALSE(h.Exists(kScratchFile));
    EXPECT_FALSE(h.Exists("Missing.Txt")) << "nothing was created through the link";
  }
}

TEST(MemoRemoval, TheNewFileKeepsThePermissionsOfTheOld) {
  const UmaskScope mask(077);  // not applied: the bits come from the old file
  for (const mode_t mode : {0600, 0640, 0664, 0606}) {
    Removing h(kAlpha + kBeta, "2\r");
    ASSERT_EQ(chmod(h.Path(kDataFile).c_str(), mode), 0);
    h.Run();
    EXPECT_EQ(h.DataFile(), kAlpha);
    const auto entry = h.Entry(kDataFile);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->st_mode & 0777, mode) << std::oct << mode;
  }
}

// F9 on a memo of a data file whose owner has no write bit, as whoever runs this: what went
// otherwise than the failure report with the file kept, or nothing.
std::string ReadOnlyDataFileStays() {
  std::string report;
  for (const mode_t mode : {0444, 0400}) {
    Removing h(kAlpha + kBeta, "1\r");
    chmod(h.Path(kDataFile).c_str(), mode);
    h.terminal.PressWhenShown("Press any key to return to system", KeyStroke::Char(' '));
    const RunResult result = h.Run();
    char where[16];
    std::snprintf(where, sizeof where, "mode %04o: ", static_cast<unsigned>(mode));
    if (!result.ended || result.status != 255) report += std::string(where) + "no failure report; ";
    if (!h.Shows("Path/File access error in line No line number"))
      report += std::string(where) + "no message; ";
    if (h.DataFile() != kAlpha + kBeta) report += std::string(where) + "the data file changed; ";
  }
  return report;
}

TEST(MemoRemoval, AReadOnlyDataFileIsKeptWhoeverRunsTheProgram) {
  testing::ExpectAsRootAndUnprivileged(ReadOnlyDataFileStays);
}

TEST(MemoRemoval, AFileChangedSinceItWasShownIsLeftAsItIs) {
  struct Case {
    const char* what;
    std::string changed;
  };
  const Case cases[] = {
      {"the memo is gone", kAlpha},
      {"another memo has its number", kAlpha + kGamma},
      {"no memo is left", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RemovingWithHook h(kAlpha + kBeta + kGamma, "2\r");
    bool changed = false;
    h.before_file_operation = [&] {
      if (changed || !h.Rewriting()) return;
      h.dir.Write(kDataFile, c.changed);  // another program, between the showing and F9
      changed = true;
    };
    h.terminal.TimeWhenShown("} Removed!");
    const RunResult result = h.RunHooked();
    ASSERT_TRUE(changed);
    EXPECT_FALSE(result.ended);
    EXPECT_EQ(h.DataFile(), c.changed);
    EXPECT_FALSE(h.Exists(kScratchFile));
    EXPECT_FALSE(h.terminal.ShownAt("} Removed!"));
    EXPECT_TRUE(h.OnMainMenu());
  }
}

TEST(MemoRemoval, AMissingDataFileRestartsAtOnce) {
  RemovingWithHook h(kAlpha + kBeta, "1\r");
  h.terminal.TimeWhenShown("<< Wait Please >>");
  h.terminal.TimeWhenShown("F9 > Remove Memo");
  bool erased = false;
  // Gone while the memo screen reads it (from its open file, still readable).
  h.before_file_operation = [&] {
    if (!erased && h.Shows("{{ Touch Any Letter To Stop Scrolling }}")) {
      erased = unlink(h.Path(kDataFile).c_str()) == 0;
    }
  };
  const RunResult result = h.RunHooked();
  ASSERT_TRUE(erased);
  EXPECT_TRUE(h.terminal.ShownAt("F9 > Remove Memo")) << "the memo was shown";
  EXPECT_FALSE(result.ended);
  EXPECT_TRUE(h.OnMainMenu());
  EXPECT_FALSE(h.terminal.ShownAt("<< Wait Please >>"));
  EXPECT_FALSE(h.Exists(kDataFile)) << "nothing was created";
  EXPECT_FALSE(h.Exists(kScratchFile));
}

TEST(MemoRemoval, F3DuringTheRewriteActsOnlyAfterIt) {
  RemovingWithHook h(kAlpha + kBeta + kGamma, "1\r");
  int operations = 0;
  bool pressed_mid_copy = false;
  h.before_file_operation = [&] {
    if (!h.Rewriting() || ++operations != 6) return;  // a few lines into the copy
    pressed_mid_copy = h.Exists(kScratchFile) && h.hooked_files.OpenCount() == 2;
    h.terminal.Press(KeyStroke::Function(3));
  };
  h.terminal.TimeWhenShown("} Removed!");
  const RunResult result = h.RunHooked();
  ASSERT_TRUE(pressed_mid_copy);
  EXPECT_FALSE(result.ended);
  EXPECT_EQ(h.DataFile(), kBeta + kGamma) << "the rewrite ran to its end";
  EXPECT_FALSE(h.Exists(kScratchFile));
  EXPECT_FALSE(h.terminal.ShownAt("} Removed!")) << "F3 restarted at the first check after";
  EXPECT_TRUE(h.OnMainMenu());
}

// For a death-test child only: writes past `bytes` fail with EFBIG, as on a full disk.
void LimitFileSize(size_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(MemoRemoval, ADiskFullLeavesTheDataFileAsItWasAndNoScratchFile) {
  std::string big = "Big\r\n";
  for (int i = 0; i < 200; ++i) big += std::string(60, 'x') + "\r\n";
  big += "**\r\n";
  const std::string before = kAlpha + big + kGamma;
  Removing h(before, "1\r");
  h.terminal.PressWhenShown("Press any key to return to system", KeyStroke::Char('k'));
  // In a child process: the file size limit must not reach the other tests.
  const auto remove_with_little_room = [&] {
    LimitFileSize(4096);
    const RunResult result = h.Run();
    const bool ok = result.ended && result.status == 255 && h.Shows("Disk full");
    if (!ok) {
      for (int row = 1; row <= 25; ++row) std::fprintf(stderr, "%s\n", h.Text(row).c_str());
    }
    std::exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(remove_with_little_room(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(h.DataFile(), before);
  EXPECT_FALSE(h.Exists(kScratchFile));
}

// Run in a child process that gives up root, for whom a read-only file is not to be replaced:
// 0 when each removal was refused with nothing left behind, 77 when it cannot give up root,
// else 1 (what went wrong said on stderr).
int RefusedRemovalScenario() {
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 77;
  const std::string before = kAlpha + kBeta + kGamma;
  struct Case {
    const char* what;
    bool read_only_at_start;  // else made so by another program as the copy begins
  };
  const Case cases[] = {{"read-only from the start", true},
                        {"made read-only as the copy begins", false}};
  int mismatches = 0;
  for (const Case& c : cases) {
    RemovingWithHook h(before, "2\r");
    const std::string data_file = h.Path(kDataFile);
    if (c.read_only_at_start && chmod(data_file.c_str(), 0444) != 0) return 2;
    bool scratch_seen = false;
    h.before_file_operation = [&] {
      scratch_seen = scratch_seen || h.Exists(kScratchFile);
      // The data file open, the scratch file about to be made with its bits.
      if (!c.read_only_at_start && h.Rewriting() && h.hooked_files.OpenCount() == 1) {
        chmod(data_file.c_str(), 0444);
      }
    };
    h.terminal.PressWhenShown("Press any key to return to system", KeyStroke::Char('k'));
    const RunResult result = h.RunHooked();
    const struct {
      const char* what;
      bool ok;
    } checks[] = {
        {"the failure is reported", result.ended && result.status == 255},
        {"as an access error", h.Shows("Path/File access error")},
        {"the data file is as it was", h.DataFile() == before},
        {"no scratch file is left", !h.Exists(kScratchFile)},
        {"no copy is made of a file that is read-only at the start",
         !c.read_only_at_start || !scratch_seen},
    };
    for (const auto& check : checks) {
      if (!check.ok) {
        std::fprintf(stderr, "%s: %s: no\n", c.what, check.what);
        ++mismatches;
      }
    }
  }
  return mismatches == 0 ? 0 : 1;
}

TEST(MemoRemoval, AReadOnlyDataFileIsRefusedWithNoScratchFileLeft) {
  const pid_t child = fork();
  if (child == 0) {
    int code = 99;
    try {
      code = RefusedRemovalScenario();
    } catch (...) {
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot give up root here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zimvel
