// The main menu run headless: header, legend, date line, the running clock, the keys it binds,
// keys pressed too early, quitting, restarting, and the failure report.
#include "program/main_menu.h"

#include <gtest/gtest.h>

#include "support/headless.h"

namespace zimvel {
namespace {

using testing::Headless;
using testing::RunResult;

// No key is pressed, so the run stops with the menu idling and the whole screen can be read.
// Positions are row, column and length, counted from 1.
TEST(MainMenu, DrawsTitleDateAndLegend) {
  Headless h;
  const RunResult result = h.Run();
  ASSERT_FALSE(result.ended) << "the main menu idles until a key is pressed";
  EXPECT_EQ(h.Text(2, 30, 15), "Zimvel Software");
  EXPECT_EQ(h.Text(2, 1, 29), std::string(29, ' '));
  EXPECT_EQ(h.Text(3, 4, 17), "December 21, 2024");
  EXPECT_TRUE(h.AllAttr(2, 30, 15, 7));
  EXPECT_EQ(h.Text(22, 3, 14), "F1 > View Memo");
  EXPECT_EQ(h.Text(22, 22, 16), "F3 > Create Memo");
  EXPECT_EQ(h.Text(22, 43, 17), "F5 > Delete Dbase");
  EXPECT_EQ(h.Text(22, 64, 9), "F7 > Quit");
  // The first legend entry covers columns 3 to 16 and the second starts at 22, so these five must
  // be blank.
  EXPECT_EQ(h.Text(22, 17, 5), std::string(5, ' '));
  // Columns 3 to 72, from the first letter of the legend to the end of "F7 > Quit"; the gaps
  // between the entries carry the colour too.
  EXPECT_TRUE(h.AllAttr(22, 3, 70, 10));
  EXPECT_TRUE(h.AllAttr(3, 58, 11, 10));
}

TEST(MainMenu, DateLineKeepsTheLeadingZeroOfTheDay) {
  Headless h(Headless::DefaultScreens(), {2024, 5, 7, 10, 0, 0, 0});
  h.Run();
  EXPECT_EQ(h.Text(3, 4, 12), "May 07, 2024");
}

// Covers the hours where twelve-hour time is easy to get wrong: 0 shows as 12 AM, 12 as 12 PM, and
// 13 as 01 PM. The last field of a time is microseconds.
TEST(MainMenu, ClockShowsTwelveHourTime) {
  struct Case {
    LocalTime now;
    const char* shown;
  };
  const Case cases[] = {
      {{2024, 12, 21, 0, 5, 9, 0}, "12:05:09 AM"},
      {{2024, 12, 21, 9, 5, 7, 0}, "09:05:07 AM"},
      {{2024, 12, 21, 12, 30, 0, 0}, "12:30:00 PM"},
      {{2024, 12, 21, 13, 15, 0, 0}, "01:15:00 PM"},
      {{2024, 12, 21, 23, 59, 59, 0}, "11:59:59 PM"},
      {{2024, 12, 21, 23, 59, 59, 600000}, "12:00:00 PM"},  // rounds up to 24:00:00
  };
  for (const Case& c : cases) {
    Headless h(Headless::DefaultScreens(), c.now);
    h.terminal.SetQuietWaits(0);  // stop at the first wait: one pass of the idle loop
    h.Run();
    EXPECT_EQ(h.Text(3, 58, 11), c.shown) << c.shown;
  }
}

// The text turns over at half seconds, because the time is rounded, and also at midnight, where
// the unrounded time starts again from zero. That is why 12:00:00 PM stands for just half a second
// before 12:00:00 AM replaces it.
TEST(MainMenu, ClockChangesAtTheMomentItsTextDoesAcrossMidnight) {
  using std::chrono::milliseconds;
  Headless h(Headless::DefaultScreens(), {2024, 12, 21, 23, 59, 59, 200000});
  const MonoTime start = h.clock.Monotonic();
  struct Change {
    const char* shown;
    int due_ms;  // after the start, 23:59:59.2
  };
  const Change changes[] = {
      {"11:59:59 PM", 0},
      {"12:00:00 PM", 300},   // 23:59:59.5 rounds up to 24:00:00
      {"12:00:00 AM", 800},   // midnight: 00:00:00
      {"12:00:01 AM", 1300},  // 00:00:00.5 rounds up
  };
  // The texts to time and the text to stop at are registered before the run, since the terminal
  // notes the moments while the menu is running.
  for (const Change& c : changes) h.terminal.TimeWhenShown(c.shown);
  h.terminal.StopWhenShown("12:00:01 AM");
  h.Run();
  for (const Change& c : changes) {
    const std::optional<MonoTime> at = h.terminal.ShownAt(c.shown);
    ASSERT_TRUE(at) << c.shown << " never shown";
    // Milliseconds between the due moment and the showing. Below zero would mean the text came
    // early; up to 2 is allowed because the menu wakes shortly after the moment, not exactly on
    // it.
    const auto late = std::chrono::duration_cast<milliseconds>(*at - start).count() - c.due_ms;
    EXPECT_GE(late, 0) << c.shown;
    EXPECT_LE(late, 2) << c.shown << " shown late";
  }
  EXPECT_EQ(h.Text(3, 4, 17), "December 21, 2024") << "the date stays until a restart";
}

// The jump falls on a whole second, 800 ms after 01:59:59.2, and not on the half second where the
// rounded text turns over. A menu that woke at half seconds alone would next look at 03:00:00.5,
// which rounds to 03:00:01, and never show 03:00:00.
TEST(MainMenu, ClockFollowsTheStartOfSummerTimeAtOnce) {
  using std::chrono::milliseconds;
  Headless h(Headless::DefaultScreens(), {2024, 3, 31, 1, 59, 59, 200000});
  const MonoTime start = h.clock.Monotonic();
  h.clock.JumpLocalAt(start + milliseconds(800), std::chrono::hours(1));  // 02:00 is 03:00
  h.terminal.TimeWhenShown("03:00:00 AM");
  h.terminal.StopWhenShown("03:00:01 AM");
  h.Run();
  const std::optional<MonoTime> at = h.terminal.ShownAt("03:00:00 AM");
  ASSERT_TRUE(at) << "03:00:00 AM never shown";
  // 800 ms to the jump and the same 2 ms of allowance as above.
  EXPECT_LE(std::chrono::duration_cast<milliseconds>(*at - start).count(), 802);
}

// Function keys other than the four in the legend, a letter and Enter. F1 still being on
// afterwards shows that they did not disturb the bound keys either.
TEST(MainMenu, UnboundKeysAndLettersDoNothing) {
  Headless h;
  for (int key : {2, 4, 6, 8, 9, 10, 11, 12}) h.terminal.PressAtNextWait(KeyStroke::Function(key));
  h.terminal.PressAtNextWait(KeyStroke::Char('q'));
  h.terminal.PressAtNextWait(KeyStroke::Char(13));
  const RunResult result = h.Run();
  EXPECT_FALSE(result.ended);
  EXPECT_EQ(h.Text(22, 64, 9), "F7 > Quit");
  EXPECT_EQ(h.traps.StateOf(1), KeyTrapTable::State::kOn);
}

// Quitting leaves more behind than a blank screen: the cursor is at the top left and the legend's
// colour stays in force.
TEST(MainMenu, F7QuitsWithAnEmptyScreenAndColourTenInForce) {
  Headless h;
  h.terminal.PressAtNextWait(KeyStroke::Function(7));
  const RunResult result = h.Run();
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(result.status, 0);
  for (int row = 1; row <= kRows; ++row) EXPECT_EQ(h.Text(row), std::string(80, ' ')) << row;
  EXPECT_EQ(h.console.Screen().Row(), 1);
  EXPECT_EQ(h.console.Screen().Column(), 1);
  EXPECT_EQ(h.console.Screen().ColourInForce().foreground, 10);
}

// The key arrives before the run, when no trap is on. Had it been remembered until the menu
// enabled F7, the run would end.
TEST(MainMenu, AFunctionKeyPressedDuringStartUpIsThrownAway) {
  Headless h;
  h.terminal.PressFunction(7);  // before the menu has enabled F7
  const RunResult result = h.Run();
  EXPECT_FALSE(result.ended);
  EXPECT_EQ(h.Text(2, 30, 15), "Zimvel Software");
}

// Unlike a key the program has already seen, these still lie unread in the terminal, so enabling
// the traps is not enough: what is there must be taken out and dropped first, or F7 would quit as
// soon as it is noticed.
TEST(MainMenu, KeysWaitingUnnoticedWhenTheProgramStartsAreThrownAway) {
  Headless h;
  h.dir.Write("Zimvel.Txt", "T\r\n**\r\n");  // so that F1 and F5 would open their screens
  // Typed before the program started: still in the terminal when the menu enables its keys.
  h.terminal.PressUnnoticed({KeyStroke::Function(1), KeyStroke::Function(3), KeyStroke::Function(5),
                             KeyStroke::Function(7)});
  const RunResult result = h.Run();
  EXPECT_FALSE(result.ended) << "F7 quit";
  EXPECT_EQ(h.Text(22, 3, 14), "F1 > View Memo") << "a screen opened";
  EXPECT_EQ(h.dir.Read("Zimvel.Txt"), "T\r\n**\r\n");
  // Dropped and not merely put off: no key is still marked as waiting for its handler.
  for (int key : {1, 3, 5, 7}) EXPECT_FALSE(h.traps.IsWaiting(key)) << key;
}

// Screens that record how they were entered, for the tests below.
struct Visits {
  // Static, so that the screen functions can write here without capturing anything. The values
  // outlive a test, so the counts are set back before use.
  static inline int memo_entry = 0;
  static inline int deletion = 0;
  static inline KeyTrapTable::State f1, f3;
};

// F3 opens the first screen, which binds F5 to a handler that does nothing and restarts. That
// screen never waits, so the F5 queued next is pressed on the restarted menu. If the screen's
// binding had survived, the empty handler would run and the deletion count would stay 0.
TEST(MainMenu, BoundKeysOpenTheirScreensAndARestartDropsTheirBindings) {
  Visits::memo_entry = Visits::deletion = 0;
  ScreenEntries screens = Headless::DefaultScreens();
  screens.memo_entry = [](Program& p) {
    ++Visits::memo_entry;
    Visits::f1 = p.traps.StateOf(1);
    // The screen runs inside F3's own handler, so F3 is held meanwhile while F1 stays on.
    Visits::f3 = p.traps.StateOf(3);
    p.traps.Enable(5);  // a binding of this screen, which the restart must drop
    p.traps.Bind(5, {"print", [] {}, true});
    p.Restart();
  };
  screens.data_file_deletion = [](Program& p) {
    ++Visits::deletion;
    p.Restart();
  };
  Headless h(screens);
  h.terminal.PressAtNextWait(KeyStroke::Function(3));
  h.terminal.PressAtNextWait(KeyStroke::Function(5));
  const RunResult result = h.Run();
  EXPECT_FALSE(result.ended);
  EXPECT_EQ(Visits::memo_entry, 1);
  EXPECT_EQ(Visits::f1, KeyTrapTable::State::kOn);
  EXPECT_EQ(Visits::f3, KeyTrapTable::State::kHeld);
  EXPECT_EQ(Visits::deletion, 1) << "after the restart F5 is the main menu's again";
  EXPECT_EQ(h.Text(3, 4, 17), "December 21, 2024") << "start-up ran again";
}

// There is no data file, so F1 has nothing to show and the menu starts over. If each restart ran
// inside the handler that asked for it, 2000 of them would pile up on the call stack.
TEST(MainMenu, RestartsRepeatedForeverDoNotGrowAnything) {
  ScreenEntries screens = Headless::DefaultScreens();
  Headless h(screens);
  for (int i = 0; i < 2000; ++i) h.terminal.PressAtNextWait(KeyStroke::Function(1));
  const RunResult result = h.Run();
  EXPECT_FALSE(result.ended);
  EXPECT_EQ(h.Text(22, 3, 14), "F1 > View Memo");
}

struct OpenFiles {
  // Taken while the screen is running, as the restart closes the file before the test can look. It
  // proves that the file really was open, so finding it closed afterwards means something.
  static inline bool open_in_screen = false;
};

// The screen leaves an open file and a title behind on purpose and cleans up neither, so whatever
// is gone afterwards was undone by the restart.
TEST(MainMenu, ARestartClosesEveryFileAndClearsTheProgramWideValues) {
  ScreenEntries screens = Headless::DefaultScreens();
  screens.memo_entry = [](Program& p) {
    p.files.OpenForReading("Zimvel.Txt");
    OpenFiles::open_in_screen = p.files.IsOpen();
    p.compose.memo_title = "left over";
    p.Restart();
  };
  Headless h(screens);
  h.dir.Write("Zimvel.Txt", "T\r\n**\r\n");
  h.terminal.PressAtNextWait(KeyStroke::Function(3));
  h.Run();
  EXPECT_TRUE(OpenFiles::open_in_screen);
  EXPECT_FALSE(h.files.IsOpen());
  EXPECT_EQ(h.program.compose.memo_title, "");
}

// Moving the cursor to row 22 while the scroll window ends at row 21 raises the failure inside a
// screen, and the report has to carry it all the way out to the exit status.
TEST(FailureReport, EndsTheProgramWithTheMessageLocatorAndStatus255) {
  ScreenEntries screens = Headless::DefaultScreens();
  screens.memo_entry = [](Program& p) {
    p.console.SetScrollWindow(4, 21);
    p.console.MoveCursor(22, 1);  // outside the band
  };
  Headless h(screens);
  h.terminal.PressAtNextWait(KeyStroke::Function(3));
  // The report waits for a key, and without this one the run would stop there without having
  // ended.
  h.terminal.PressWhenShown("Press any key to return to system", KeyStroke::Char('x'));
  const RunResult result = h.Run();
  ASSERT_TRUE(result.ended) << result.why;
  EXPECT_EQ(result.status, 255);
  // The cursor stood at (4, 1): the report starts on the row below it and wraps onto the next.
  const std::string report = h.Text(5) + h.Text(6);
  // This part is 75 characters long, so five characters of the address fit on row 5 and the other
  // four wrap to row 6. That is why the two rows are joined before comparing.
  const std::string expected =
      "Illegal function call in line No line number in module ZIMVEL   at address ";
  EXPECT_EQ(report.substr(0, expected.size()), expected);
  // Four hex digits, a colon and four more. Just the form is checked, not the value.
  const std::string address = report.substr(expected.size(), 9);
  EXPECT_EQ(address[4], ':') << address;
  EXPECT_EQ(address.find_first_not_of("0123456789ABCDEF:"), std::string::npos) << address;
  EXPECT_EQ(h.Text(7), std::string(80, ' ')) << "one row skipped";
  EXPECT_EQ(h.Text(8, 1, 33), "Press any key to return to system");
}

// While the terminal is too small to show the screen, keys are thrown away with one bell, so
// nothing acts on a screen the user cannot see; once it is large enough they act again.
TEST(MainMenu, KeysPressedWhileTheTerminalIsTooSmallAreThrownAwayWithABell) {
  Headless h;
  // Four keys arrive together while the screen cannot be shown. One bell answers them all, not one
  // each, and none may be kept: F7 would quit, and x with Enter would fill in a title once F3
  // opens the entry screen.
  h.terminal.DoAtNextWait([&] { h.terminal.SetTooSmall(true); },
                          {KeyStroke::Function(3), KeyStroke::Char('x'), KeyStroke::Char('\r'),
                           KeyStroke::Function(7)});
  h.terminal.DoAtNextWait([&] { h.terminal.SetTooSmall(false); });
  h.terminal.PressAtNextWait(KeyStroke::Function(3));
  h.terminal.StopWhenShown("Enter Memo Title:");
  const RunResult result = h.Run();
  ASSERT_FALSE(result.ended) << "F7 pressed while too small does not quit";
  EXPECT_EQ(h.terminal.Bells(), 1);
  EXPECT_EQ(result.why, "shown: Enter Memo Title:") << "F3 pressed once large enough acts";
  // The prompt is 17 characters long; the two blanks after it are where a kept x would show.
  EXPECT_EQ(h.Text(7, 3, 19), "Enter Memo Title:  ") << "nothing typed before it";
  EXPECT_FALSE(h.Shows("1 >")) << "no title was entered";
}

}  // namespace
}  // namespace zimvel
