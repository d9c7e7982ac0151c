// The memo screen: the search by counting, the title and body one line a second in their
// band, the display cut short by a key, and the memo screen's bar.
#include "view/memo_screen.h"

#include <gtest/gtest.h>

#include "view/viewing.h"

namespace zimvel {
namespace {

using std::chrono::milliseconds;
using testing::MemoFile;
using testing::RunResult;
using testing::Viewing;

// A failed EXPECT does not leave the function, so the second check keeps an empty moment from
// being dereferenced. The -1 it returns can match none of the expected pauses, so the caller's
// comparison fails too.
milliseconds Between(const std::optional<MonoTime>& from, const std::optional<MonoTime>& to) {
  EXPECT_TRUE(from && to) << "both moments were seen";
  if (!from || !to) return milliseconds(-1);
  return std::chrono::duration_cast<milliseconds>(*to - *from);
}

TEST(MemoScreen, AMemoWithoutBodyShowsTitleBlankRowAndTheBarAtOnce) {
  Viewing h("Lonely\r\n**\r\n", "1\r");
  h.terminal.StopWhenShown("F3 > Exit");
  // Taken before Run, so the difference measured at the end covers the memo list as well as the
  // memo screen.
  const MonoTime start = h.clock.Monotonic();
  h.Run();
  EXPECT_EQ(h.Text(5, 1, 9), "  Lonely ");
  // The title is indented by two columns, so its six letters fill columns 3 to 8 of row 5.
  EXPECT_TRUE(h.AllAttr(5, 3, 6, 2));
  EXPECT_EQ(h.Text(6), std::string(80, ' '));
  EXPECT_EQ(h.program.view.chosen_title, "Lonely");
  EXPECT_EQ(h.program.view.title_position, 1u);
  // The list's one pause, and none on the memo screen.
  EXPECT_EQ(std::chrono::duration_cast<milliseconds>(h.clock.Monotonic() - start).count(), 989);
}

TEST(MemoScreen, BodyLinesComeOneASecondThenTheBar) {
  Viewing h(MemoFile({"First"}) + "Second\r\none\r\ntwo\r\nthree\r\n**\r\n", "2\r");
  // The moments must be asked for before Run, since ShownAt can only give back what was recorded
  // during it.
  for (const char* text : {"one", "two", "three", "F3 > Exit"}) h.terminal.TimeWhenShown(text);
  h.terminal.StopWhenShown("F3 > Exit");
  h.Run();
  EXPECT_EQ(h.Text(7, 1, 4), "one ");
  EXPECT_EQ(h.Text(8, 1, 4), "two ");
  EXPECT_EQ(h.Text(9, 1, 6), "three ");
  EXPECT_TRUE(h.AllAttr(7, 1, 3, 10));
  EXPECT_EQ(Between(h.terminal.ShownAt("one"), h.terminal.ShownAt("two")).count(), 989);
  EXPECT_EQ(Between(h.terminal.ShownAt("two"), h.terminal.ShownAt("three")).count(), 989);
  // The last body line gets its full pause too, before the bar appears.
  EXPECT_EQ(Between(h.terminal.ShownAt("three"), h.terminal.ShownAt("F3 > Exit")).count(), 989);
  EXPECT_EQ(h.program.view.title_position, 12u) << "memo 2 starts after the 11 bytes of memo 1";
}

TEST(MemoScreen, AKeyCutsTheDisplayShort) {
  Viewing h("T\r\none\r\ntwo\r\nthree\r\n**\r\n", "1\r");
  // The key comes during the pause after the second line. It drops the remaining lines but not the
  // bar, which the script still waits for.
  h.terminal.PressWhenShown("two", KeyStroke::Char('x'));
  h.terminal.StopWhenShown("F3 > Exit");
  h.Run();
  EXPECT_EQ(h.Text(8, 1, 4), "two ");
  EXPECT_EQ(h.Text(9), std::string(80, ' ')) << "the third line is not shown";
}

TEST(MemoScreen, TwentyBodyLinesScrollTheTitleAway) {
  std::string body;
  for (int i = 1; i <= 20; ++i) body += "line " + std::to_string(i) + "\r\n";
  Viewing h("Long\r\n" + body + "**\r\n", "1\r");
  h.terminal.StopWhenShown("F3 > Exit");
  h.Run();
  EXPECT_EQ(h.Text(5, 1, 7), "line 5 ");
  EXPECT_EQ(h.Text(20, 1, 8), "line 20 ");
  EXPECT_EQ(h.Text(21), std::string(80, ' '));
  EXPECT_FALSE(h.Shows("Long"));
  EXPECT_EQ(h.Text(2, 30, 15), "Zimvel Software") << "the header stays";
}

TEST(MemoScreen, OnlyAnExactEndLineEndsTheDisplay) {
  // The indented asterisks are body text, shown with their spaces, and the line after them must
  // still appear.
  Viewing h("T\r\n  **\r\nafter\r\n**\r\n", "1\r");
  h.terminal.StopWhenShown("F3 > Exit");
  h.Run();
  EXPECT_EQ(h.Text(7, 1, 5), "  ** ");
  EXPECT_EQ(h.Text(8, 1, 6), "after ");
}

TEST(MemoScreen, TheDisplayStopsAtTheEndOfTheFile) {
  // The first file breaks off in a body line, the second in the title itself, with neither a line
  // end nor an end line.
  for (const char* file : {"A\r\n**\r\nB\r\nlast line", "A\r\n**\r\nB"}) {
    Viewing h(file, "2\r");
    h.terminal.StopWhenShown("F3 > Exit");
    const RunResult result = h.Run();
    EXPECT_FALSE(result.ended) << file;
    EXPECT_EQ(h.Text(5, 3, 1), "B") << file;
  }
}

TEST(MemoScreen, TheBarBindsItsKeysAndF3Restarts) {
  Viewing h(MemoFile({"T"}), "1\r");
  h.terminal.PressWhenShown("F3 > Exit", KeyStroke::Function(3));
  h.terminal.TimeWhenShown("F9 > Remove Memo");
  h.Run();
  // By the time Run returns, F3 has put the main menu on the screen, so the bar can only be
  // checked through its recorded moment.
  ASSERT_TRUE(h.terminal.ShownAt("F9 > Remove Memo"));
  EXPECT_TRUE(h.OnMainMenu());
}

TEST(MemoScreen, BarLegends) {
  Viewing h(MemoFile({"T"}), "1\r");
  h.terminal.StopWhenShown("F3 > Exit");
  h.Run();
  EXPECT_EQ(h.Text(22, 6, 9), "F3 > Exit");
  EXPECT_EQ(h.Text(22, 21, 15), "F5 > Print Memo");
  EXPECT_EQ(h.Text(22, 42, 10), "F7 > Eject");
  EXPECT_EQ(h.Text(22, 58, 16), "F9 > Remove Memo");
  // The 68 cells run from column 6 to column 73, where the F9 legend ends (58 + 16 - 1), so the
  // gaps between legends are checked too.
  EXPECT_TRUE(h.AllAttr(22, 6, 68, 15));
  EXPECT_EQ(h.traps.HandlerName(3), "Restart");
  EXPECT_EQ(h.traps.HandlerName(5), "MemoPrint");
  EXPECT_EQ(h.traps.HandlerName(7), "PageFeed");
  EXPECT_EQ(h.traps.HandlerName(9), "MemoRemoval");
  EXPECT_EQ(h.traps.StateOf(1), KeyTrapTable::State::kHeld);
}

}  // namespace
}  // namespace zimvel
