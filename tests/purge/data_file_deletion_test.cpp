// Deleting the data file: the question, the answers, the time limit and the notice.
#include "purge/data_file_deletion.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "support/headless.h"
#include "support/unprivileged.h"

namespace zimvel {
namespace {

using std::chrono::milliseconds;
using testing::Headless;
using testing::RunResult;

// Eleven characters, coloured one by one in the first test. The other tests use it as the sign
// that the program is waiting for an answer.
constexpr char kQuestion[] = "<< Y / N >>";
constexpr char kDone[] = "The Dirty Job Is Done!  File ( Zimvel.Txt ) Is Gone!";
const std::string kMemos = "T\r\n**\r\n";

// A program with a data file that presses F5 on the main menu.
struct Deleting : Headless {
  // The file is written before the run because F5 without one goes straight back to the menu. F5
  // is held until the first wait, when the menu has enabled its keys; pressed earlier it would be
  // thrown away.
  explicit Deleting(LocalTime start = {2024, 12, 21, 9, 5, 7, 0})
      : Headless(DefaultScreens(), start) {
    dir.Write("Zimvel.Txt", kMemos);
    terminal.PressAtNextWait(KeyStroke::Function(5));
  }
  // Asks just whether the file is there, not whether it can be read or written, so it also holds
  // for files with few permissions.
  bool Exists() const { return access(Path("Zimvel.Txt").c_str(), F_OK) == 0; }
};

// Stops as soon as the question is up, before any answer. The file line has three colour runs:
// "File [ " in columns 10 to 16, the name in 17 to 26, and the closing bracket with its blank in
// 27 and 28.
TEST(DataFileDeletion, AsksInItsColours) {
  Deleting h;
  h.terminal.StopWhenShown(kQuestion);
  h.Run();
  EXPECT_EQ(h.Text(2, 30, 15), "Zimvel Software");
  EXPECT_TRUE(h.AllAttr(2, 30, 15, 13)) << "the one header in colour 13";
  EXPECT_TRUE(h.AllAttr(3, 4, 17, 13));
  EXPECT_EQ(h.Text(7, 8, 39), "You're Absolute Sure You Want To Delete");
  EXPECT_TRUE(h.AllAttr(7, 8, 39, 10));
  EXPECT_EQ(h.Text(9, 10, 19), "File [ Zimvel.Txt ]");
  EXPECT_TRUE(h.AllAttr(9, 10, 7, 10));
  EXPECT_TRUE(h.AllAttr(9, 17, 10, 15));
  EXPECT_TRUE(h.AllAttr(9, 27, 2, 10));
  EXPECT_EQ(h.Text(12, 15, 11), kQuestion);
  // One entry per character of the question from column 15: the Y and the N are in colour 10, the
  // slash with its blanks in 15, the arrows with theirs in 13.
  const uint8_t colours[] = {13, 13, 13, 10, 15, 15, 15, 10, 13, 13, 13};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(h.Attr(12, 15 + i), colours[i]) << "column " << 15 + i;
}

TEST(DataFileDeletion, YesDeletesAndNoKeeps) {
  struct Case {
    char key;
    bool deleted;
  };
  for (const Case c : {Case{'y', true}, Case{'Y', true}, Case{'n', false}, Case{'N', false}}) {
    Deleting h;
    h.terminal.PressWhenShown(kQuestion, KeyStroke::Char(static_cast<uint8_t>(c.key)));
    // The notice is gone again by the end of the run, so its showing is recorded while it happens.
    // No second key is pressed, so the way back to the menu after a yes also shows that the notice
    // ends by itself.
    h.terminal.TimeWhenShown(kDone);
    const RunResult result = h.Run();
    EXPECT_FALSE(result.ended) << c.key;
    EXPECT_EQ(!h.Exists(), c.deleted) << c.key;
    EXPECT_EQ(h.terminal.ShownAt(kDone).has_value(), c.deleted) << c.key;
    EXPECT_EQ(h.Text(22, 3, 14), "F1 > View Memo") << "back on the main menu after " << c.key;
  }
}

TEST(DataFileDeletion, OtherKeysAreIgnored) {
  Deleting h;
  h.terminal.PressWhenShown(kQuestion, {KeyStroke::Char(13), KeyStroke::Char('x'),
                                        KeyStroke::Function(2), KeyStroke::Function(9)});
  // Stop at the first wait with no key left to press. Otherwise the time limit could run out, and
  // the question would be gone for a reason that has nothing to do with these keys.
  h.terminal.SetQuietWaits(0);
  h.Run();
  EXPECT_TRUE(h.Exists());
  EXPECT_TRUE(h.Shows(kQuestion)) << "still asking";
}

// The second start makes the wait cross midnight, where the seconds of the day fall back to 0.
// From 23:59:30, second 86370, a limit of 86430 would never be reached, so the wait must allow for
// the wrap. The test itself measures on the monotonic clock, which midnight does not touch.
TEST(DataFileDeletion, WithoutAnAnswerTheFileIsKeptAfterSixtySeconds) {
  for (const LocalTime start :
       {LocalTime{2024, 12, 21, 9, 5, 7, 0}, LocalTime{2024, 12, 21, 23, 59, 30, 0}}) {
    Deleting h(start);
    h.terminal.TimeWhenShown(kQuestion);
    h.terminal.StopWhenGone(kQuestion);  // the restart's main menu
    const RunResult result = h.Run();
    EXPECT_FALSE(result.ended);
    EXPECT_TRUE(h.Exists());
    const auto asked = h.terminal.ShownAt(kQuestion);
    ASSERT_TRUE(asked);
    const auto waited = h.clock.Monotonic() - *asked;
    EXPECT_GE(waited, std::chrono::seconds(60)) << start.hour;
    EXPECT_LT(waited, std::chrono::seconds(61)) << start.hour;
    EXPECT_EQ(h.Text(22, 3, 14), "F1 > View Memo");
  }
}

TEST(DataFileDeletion, AMissingFileOnlyRedrawsTheMainMenu) {
  Deleting h;
  // Removes the file the constructor wrote, before the run, so that F5 finds none.
  unlink(h.Path("Zimvel.Txt").c_str());
  h.terminal.TimeWhenShown("Zimvel Software");
  const RunResult result = h.Run();
  EXPECT_FALSE(result.ended);
  EXPECT_FALSE(h.Shows("You're Absolute Sure"));
  EXPECT_EQ(h.Text(22, 3, 14), "F1 > View Memo");
}

TEST(DataFileDeletion, AKeyEndsTheNoticeAndIsThrownAway) {
  Deleting h;
  h.terminal.PressWhenShown(kQuestion, KeyStroke::Char('y'));
  h.terminal.PressWhenShown(kDone, KeyStroke::Char('q'));
  h.terminal.TimeWhenShown(kDone);
  // Ends the run at the moment the notice disappears, so the clock read below gives how long it
  // stood. Less than a second means the key ended it.
  h.terminal.StopWhenGone(kDone);
  h.Run();
  ASSERT_TRUE(h.terminal.ShownAt(kDone));
  EXPECT_LT(h.clock.Monotonic() - *h.terminal.ShownAt(kDone), std::chrono::seconds(1));
  EXPECT_FALSE(h.Exists());
}

// F7 keeps working while the question stands, and quitting counts as neither answer: the status is
// 0 and the file stays.
TEST(DataFileDeletion, F7DuringTheWaitQuitsWithoutDeleting) {
  Deleting h;
  h.terminal.PressWhenShown(kQuestion, KeyStroke::Function(7));
  const RunResult result = h.Run();
  EXPECT_TRUE(result.ended);
  EXPECT_EQ(result.status, 0);
  EXPECT_TRUE(h.Exists());
}

}  // namespace
}  // namespace zimvel

namespace zimvel {
namespace {

// F5 and Y on a data file whose owner has no write bit, as whoever runs this: what went
// otherwise than the failure report with the file kept, or nothing.
std::string ReadOnlyDataFileStays() {
  // Problems are gathered as text instead of being checked on the spot, because the caller runs
  // this function under more than one user; an empty text means all went well.
  std::string report;
  for (const mode_t mode : {0444, 0400}) {
    Deleting h;
    // Removing a file needs write permission on its directory, not on the file, so unlink alone
    // would succeed here for the owner as well as for root. The refusal has to come from the
    // program looking at the file's mode.
    chmod(h.Path("Zimvel.Txt").c_str(), mode);
    h.terminal.PressWhenShown(kQuestion, KeyStroke::Char('Y'));
    h.terminal.PressWhenShown("Press any key to return to system", KeyStroke::Char(' '));
    const RunResult result = h.Run();
    char where[16];
    // The cast fits the mode to what %o expects, whatever type mode_t is. The text takes 12 bytes
    // with its end, for example "mode 0444: ".
    std::snprintf(where, sizeof where, "mode %04o: ", static_cast<unsigned>(mode));
    if (!result.ended || result.status != 255) report += std::string(where) + "no failure report; ";
    if (!h.Shows("Path/File access error in line No line number"))
      report += std::string(where) + "no message; ";
    if (h.dir.Read("Zimvel.Txt") != kMemos)
      report += std::string(where) + "the data file changed; ";
  }
  return report;
}

// Root passes the usual permission checks, so a program that relied on them would behave
// differently in the two runs.
TEST(DataFileDeletion, AReadOnlyDataFileIsKeptWhoeverRunsTheProgram) {
  testing::ExpectAsRootAndUnprivileged(ReadOnlyDataFileStays);
}

// The file is there when F5 is pressed, so the question is asked, and it goes before the answer.
// Unlike a file missing from the start, this is a failure: status 255 and a message.
TEST(DataFileDeletion, AFileThatVanishedBeforeTheYesEndsInTheFailureReport) {
  Deleting h;
  // The file is removed first and the Y comes after it; the other way round would be an ordinary
  // deletion.
  h.terminal.DoWhenShown(kQuestion, [&h] { unlink(h.Path("Zimvel.Txt").c_str()); },
                         {KeyStroke::Char('Y')});
  h.terminal.PressWhenShown("Press any key to return to system", KeyStroke::Char(' '));
  const RunResult result = h.Run();
  ASSERT_TRUE(result.ended) << result.why;
  EXPECT_EQ(result.status, 255);
  EXPECT_TRUE(h.Shows("File not found in line No line number in module ZIMVEL"));
}

}  // namespace
}  // namespace zimvel
