// Saving a composed memo, headless, against a data file in a temporary directory.
#include "compose/memo_save.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "store/rollback_record.h"
#include "store/writer_lock.h"
#include "support/headless.h"
#include "support/umask_scope.h"

namespace zimvel {
namespace {

using testing::Headless;
using testing::RunResult;

const char kDataFile[] = "Zimvel.Txt";
const char kNewFile[] = ".Zimvel.Txt.new";  // a data file in the making

// A program that composes a memo from `keys` (title, lines, "**") and presses F4 on the bar
// (another key, or none for 0).
struct Saving : Headless {
  explicit Saving(const std::string& keys, int save_key = 4) {
    std::vector<KeyStroke> typed{KeyStroke::Function(3)};
    for (char c : keys) typed.push_back(KeyStroke::Char(static_cast<uint8_t>(c)));
    terminal.PressAtNextWait(typed);
    if (save_key != 0) terminal.PressAtNextWait(KeyStroke::Function(save_key));
  }
  std::string DataFile() const { return dir.Read(kDataFile); }
  bool NewFileLeft() const { return access(Path(kNewFile).c_str(), F_OK) == 0; }
  bool Exists(const char* name = kDataFile) const { return access(Path(name).c_str(), F_OK) == 0; }
};

TEST(MemoSave, CreatesAMissingDataFileHoldingExactlyTheMemo) {
  Saving h("Shopping\rMilk\r\r  Bread\r**\r");
  h.terminal.StopWhenShown("{{ Data Saved In File [ ");
  h.Run();
  EXPECT_EQ(h.DataFile(), "Shopping\r\nMilk\r\n\r\n  Bread\r\n**\r\n");
  EXPECT_EQ(h.Text(22, 12, 40), "{{ Data Saved In File [ Zimvel.Txt ]  }}");
  EXPECT_TRUE(h.AllAttr(22, 12, 24, 15));
  EXPECT_TRUE(h.AllAttr(22, 36, 10, 2));
  EXPECT_TRUE(h.AllAttr(22, 46, 6, 15));
  EXPECT_EQ(h.Text(22, 1, 11), std::string(11, ' ')) << "the legends are gone";
}

// The data file appears only whole: the memo is written under a name of its own, which then
// becomes the data file's, so no reader and no program killed half-way ever meets an empty or
// half-written data file.
TEST(MemoSave, ANewDataFileAppearsOnlyWhole) {
  Saving h("Shopping\rMilk\r**\r");
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, h.root.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  h.Run();
  bool created_in_place = false, moved_in = false;
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
    for (char* at = events; at < events + got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0 && std::string(event->name) == kDataFile) {
        created_in_place |= (event->mask & IN_CREATE) != 0;
        moved_in |= (event->mask & IN_MOVED_TO) != 0;
      }
      at += sizeof(inotify_event) + event->len;
    }
  }
  close(watch);
  EXPECT_FALSE(created_in_place) << "the data file was made empty, then written";
  EXPECT_TRUE(moved_in);
  EXPECT_EQ(h.DataFile(), "Shopping\r\nMilk\r\n**\r\n");
  EXPECT_FALSE(h.NewFileLeft());
}

// A leftover of a save that was cut short (the program killed) is no obstacle, even one the
// umask made read-only; and the new data file takes the umask's bits.
TEST(MemoSave, ALeftoverOfAnEndedSaveGivesWay) {
  const struct {
    mode_t mask;
    mode_t mode;
  } cases[] = {{022, 0644}, {027, 0640}, {0222, 0444}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    Saving h("T\r**\r");
    h.dir.Write(kNewFile, "Half\r\nmem");
    chmod(h.Path(kNewFile).c_str(), 0444);
    {
      const testing::UmaskScope mask(c.mask);
      h.Run();
    }
    EXPECT_EQ(h.DataFile(), "T\r\n**\r\n");
    EXPECT_FALSE(h.NewFileLeft());
    struct stat info {};
    ASSERT_EQ(stat(h.Path(kDataFile).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.mode);
  }
}

// Another program makes the data file while this one is making it too: this one waits, then
// appends its memo to the other's file instead, and both memos are kept.
TEST(MemoSave, ADataFileAnotherProgramMadeMeanwhileGetsTheMemoAppended) {
  Saving h("Mine\r**\r", /*save_key=*/0);
  std::optional<WriterLock> other;
  std::thread other_program;
  h.terminal.DoWhenShown("F2 > Edit Memo",
                         [&] {
                           other.emplace(h.program.directory, kNewFile, WriterLock::FreshFile{});
                           other_program = std::thread([&] {
                             std::this_thread::sleep_for(std::chrono::milliseconds(100));
                             h.dir.Write(kNewFile, "Theirs\r\n**\r\n");
                             rename(h.Path(kNewFile).c_str(), h.Path(kDataFile).c_str());
                             other.reset();
                           });
                         },
                         {KeyStroke::Function(4)});
  h.terminal.StopWhenShown("{{ Data Saved In File [ ");
  h.Run();
  ASSERT_TRUE(other_program.joinable()) << "the composing bar never came";
  other_program.join();
  EXPECT_EQ(h.DataFile(), "Theirs\r\n**\r\nMine\r\n**\r\n");
  EXPECT_FALSE(h.NewFileLeft());
}

// A save killed part-way on a file system where one write is not one step left half a memo
// and its rollback record; the next save puts the file back first, so nothing is swallowed.
TEST(MemoSave, ASaveAfterOneCutShortFindsTheFileAsItWas) {
  const std::string old = "Old\r\n**\r\n\x1a tail";
  Saving h("Next\r**\r");
  h.dir.Write(kDataFile, old);
  {
    const int fd = open(h.Path(kDataFile).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    WriteRollbackRecord(h.directory, kDataFile, fd, old.size(), 9, old.substr(9));
    close(fd);
  }
  h.dir.Write(kDataFile, "Old\r\n**\r\nHalf a me");  // in place, as the killed save left it
  h.terminal.StopWhenShown("{{ Data Saved In File [ ");
  h.Run();
  EXPECT_EQ(h.DataFile(), "Old\r\n**\r\nNext\r\n**\r\n");
  EXPECT_FALSE(h.Exists(".Zimvel.Txt.undo"));
}

TEST(MemoSave, AppendsAfterTheMemosAlreadyThere) {
  const std::string before = "Call back\r\n**\r\nOld\r\nline\r\n**\r\n";
  Saving h("New\rbody\r**\r");
  h.dir.Write(kDataFile, before);
  h.Run();
  EXPECT_EQ(h.DataFile(), before + "New\r\nbody\r\n**\r\n");
}

TEST(MemoSave, WritesLinesAsTheyWereTyped) {
  struct Case {
    const char* keys;
    const char* saved;
  };
  const Case cases[] = {
      {"Only\r**\r", "Only\r\n**\r\n"},                    // no body: two lines
      {"   \rx\r\r\r**\r", "   \r\nx\r\n\r\n\r\n**\r\n"},  // a title of spaces, empty lines
      {"T\rx\r  **\r**\r", "T\r\nx\r\n  **\r\n**\r\n"},    // a trimmed end mark is text
  };
  for (const Case& c : cases) {
    Saving h(c.keys);
    h.Run();
    EXPECT_EQ(h.DataFile(), c.saved) << c.keys;
  }
}

TEST(MemoSave, AppendsOverACtrlZAtTheEnd) {
  Saving h("New\r**\r");
  h.dir.Write(kDataFile, "Old\r\n**\r\n\x1a");
  h.Run();
  EXPECT_EQ(h.DataFile(), "Old\r\n**\r\nNew\r\n**\r\n");
}

// Behind a Ctrl-Z that lies further back, the memo would be saved where no screen ever shows
// it: the save is refused before anything is written or the saving legend blinks.
TEST(MemoSave, RefusesADataFileThatEndsForReadersLongBeforeItsEnd) {
  const std::string before = "Old\r\n**\r\n\x1a" + std::string(200, 'h');
  Saving h("New\r**\r");
  h.dir.Write(kDataFile, before);
  h.terminal.PressWhenShown("Press any key to return to system", KeyStroke::Char('k'));
  const RunResult result = h.Run();
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(h.DataFile(), before);
  EXPECT_FALSE(h.Shows("Data Saved"));
  EXPECT_TRUE(h.Shows("Path/File access error"));
  int legends = 0;
  for (int row = 1; row <= kRows; ++row) {
    if (h.Text(row, 33, 14) != "F4 > Save Memo") continue;
    ++legends;
    EXPECT_NE(h.Attr(row, 33), 0x8C) << "the saving legend never blinked";
  }
  EXPECT_EQ(legends, 1) << "the composing bar, scrolled up by the report";
}

TEST(MemoSave, F8LeavesTheDataFileUntouched) {
  Saving missing("Gone\r**\r", 8);
  missing.Run();
  EXPECT_FALSE(missing.Exists());

  Saving existing("Gone\r**\r", 8);
  existing.dir.Write(kDataFile, "Kept\r\n**\r\n");
  existing.Run();
  EXPECT_EQ(existing.DataFile(), "Kept\r\n**\r\n");
}

TEST(MemoSave, AKeyEndsTheNoticeAndTheProgramRestarts) {
  Saving h("T\r**\r");
  h.terminal.PressWhenShown("{{ Data Saved In File [ ", KeyStroke::Char('z'));
  h.terminal.StopWhenShown("F1 > View Memo");
  const MonoTime start = h.clock.Monotonic();
  h.Run();
  EXPECT_LT(h.clock.Monotonic() - start, std::chrono::seconds(4)) << "the key ended the notice";
  EXPECT_EQ(h.Text(22, 3, 14), "F1 > View Memo") << "back on the main menu";
  EXPECT_EQ(h.program.compose.memo_title, "") << "the restart discarded the memo";
  EXPECT_EQ(h.DataFile(), "T\r\n**\r\n");
}

// For a death-test child only: writes past `bytes` fail with EFBIG, as on a full disk.
void LimitFileSize(size_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(MemoSave, ADiskFullPartWayLeavesTheDataFileAsItWas) {
  std::string before;
  for (int i = 0; i < 50; ++i) before += "Memo " + std::to_string(i) + "\r\nbody\r\n**\r\n";
  before += "\x1a";  // an end marker the save writes over, and must give back
  std::string keys = "Big\r";
  for (int i = 0; i < 300; ++i) keys += std::string(60, 'x') + "\r";
  keys += "**\r";

  Saving h(keys);
  h.dir.Write(kDataFile, before);
  h.terminal.PressWhenShown("Press any key to return to system", KeyStroke::Char('k'));
  // In a child process: the file size limit must not reach the other tests.
  const auto save_with_little_room = [&] {
    LimitFileSize(before.size() + 4096);
    const RunResult result = h.Run();
    // The report starts below the bar row and scrolls the whole screen up by two rows.
    const bool reported = h.Text(22, 1, 9) == "Disk full";
    const bool blinked = h.Text(20, 33, 14) == "F4 > Save Memo" && h.Attr(20, 33) == 0x8C;
    if (!(result.ended && result.status == 255 && reported && blinked)) {
      for (int row = 20; row <= 25; ++row) std::fprintf(stderr, "%s\n", h.Text(row).c_str());
      std::exit(1);
    }
    std::exit(0);
  };
  EXPECT_EXIT(save_with_little_room(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(h.DataFile(), before);
}

TEST(MemoSave, ADiskFullInANewDataFileLeavesNoFile) {
  std::string keys = "Big\r";
  for (int i = 0; i < 300; ++i) keys += std::string(60, 'x') + "\r";
  keys += "**\r";
  Saving h(keys);
  h.terminal.PressWhenShown("Press any key to return to system", KeyStroke::Char('k'));
  const auto save_with_little_room = [&] {
    LimitFileSize(1000);
    const RunResult result = h.Run();
    std::exit(result.ended && result.status == 255 ? 0 : 1);
  };
  EXPECT_EXIT(save_with_little_room(), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(h.Exists());
  EXPECT_FALSE(h.NewFileLeft());
}

}  // namespace
}  // namespace zimvel

namespace zimvel {
namespace {

TEST(MemoSave, F4DuringTheMemoListAppendsTheMemoWhole) {
  Saving h("New\rbody\r**\r", /*save_key=*/1);  // F1 from the composing bar: the memo list
  h.dir.Write(kDataFile, "A\r\n**\r\nB\r\n**\r\n");
  h.terminal.PressWhenShown("    1 > A", KeyStroke::Function(4));  // while its band scrolls
  h.terminal.StopWhenShown("{{ Data Saved In File [ ");
  const RunResult result = h.Run();
  EXPECT_FALSE(result.ended) << "no failure report";
  EXPECT_EQ(h.DataFile(), "A\r\n**\r\nB\r\n**\r\nNew\r\nbody\r\n**\r\n");
  EXPECT_EQ(h.Text(22, 12, 24), "{{ Data Saved In File [ ");
}

}  // namespace
}  // namespace zimvel
