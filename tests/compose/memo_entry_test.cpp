// Composing a memo, headless: the screen, the numbered lines, the end line, the restarts and
// the composing bar.
#include "compose/memo_entry.h"

#include <gtest/gtest.h>

#include "support/headless.h"

namespace zimvel {
namespace {

using testing::Headless;
using testing::RunResult;

// A program that opens memo entry at its first idle pass and then types `keys`.
struct Composing : Headless {
  // F3 and the text form one batch, handed over at the first wait, with each \r as an Enter. The
  // cast to uint8_t keeps characters above 127 from turning into negative codes.
  explicit Composing(const std::string& keys, ScreenEntries screens = DefaultScreens())
      : Headless(screens) {
    std::vector<KeyStroke> typed{KeyStroke::Function(3)};
    for (char c : keys) typed.push_back(KeyStroke::Char(static_cast<uint8_t>(c)));
    terminal.PressAtNextWait(typed);
  }
  const std::string& Line(int slot) const { return program.compose.line_table.at(slot); }
};

TEST(MemoEntry, DrawsInstructionsRuleAndTitlePrompt) {
  Composing h("Groceries\r");
  h.Run();
  EXPECT_EQ(h.Text(5, 6, 66), "To End Entries `Type **       At A Blank Prompt - Press ENTER Key'");
  // The three colour runs meet without a gap over columns 6 to 71 (20 + 10 + 36 = 66), and the
  // middle one holds the **.
  EXPECT_TRUE(h.AllAttr(5, 6, 20, 2));
  EXPECT_TRUE(h.AllAttr(5, 26, 10, 10));
  EXPECT_TRUE(h.AllAttr(5, 36, 36, 2));
  EXPECT_EQ(h.Text(6, 1, 79), std::string(78, '\xF0') + " ");
  EXPECT_TRUE(h.AllAttr(6, 1, 78, 13));
  EXPECT_EQ(h.Text(7, 3, 28), "Enter Memo Title: Groceries ");
  EXPECT_TRUE(h.AllAttr(7, 3, 17, 15));
  EXPECT_TRUE(h.AllAttr(7, 21, 9, 10)) << "typed from column 21 in colour 10";
  EXPECT_EQ(h.Text(8, 1, 8), "    1 > ") << "the first line is asked for on row 8";
  EXPECT_EQ(h.program.compose.memo_title, "Groceries");
}

TEST(MemoEntry, NumbersLinesUntilTheEndLineThenShowsTheBar) {
  Composing h("Shopping\rMilk\r\r  Bread\r **\r** \r*\r**\r");
  h.Run();
  EXPECT_EQ(h.program.compose.line_count, 7);
  // Only a line that is exactly ** ends the memo, so the variants with a blank in slots 4 and 5
  // are kept as text. Slots count from 1, hence the filler at index 0, and the end line is
  // counted: 7.
  const char* expected[] = {"", "Milk", "", "  Bread", " **", "** ", "*", "**"};
  for (int slot = 1; slot <= 7; ++slot) EXPECT_EQ(h.Line(slot), expected[slot]) << slot;
  EXPECT_EQ(h.Text(9, 1, 14), "    2 > " + std::string(6, ' '));
  EXPECT_EQ(h.Text(14, 1, 10), "    7 > **");
  EXPECT_EQ(h.Text(22, 4, 65), "F2 > Edit Memo" + std::string(15, ' ') + "F4 > Save Memo" +
                                   std::string(13, ' ') + "F8 > Exit");
  EXPECT_TRUE(h.AllAttr(22, 4, 65, 15));
  for (int key : {2, 4, 8}) EXPECT_EQ(h.traps.StateOf(key), KeyTrapTable::State::kOn) << key;
  // F3, which opened memo entry, is held while the bar is up; a restart turns it on again.
  EXPECT_EQ(h.traps.StateOf(3), KeyTrapTable::State::kHeld);
  EXPECT_EQ(h.console.Screen().BandBottom(), 25) << "the band is the whole screen again";
}

TEST(MemoEntry, ALineOfSeventyTwoCharactersIsFollowedByTheNextPromptOnTheNextRow) {
  // Row 8: "    1 > " and 72 characters, up to column 80.
  Composing h("Shopping\r" + std::string(72, 'x') + "\rlast\r");
  h.Run();
  EXPECT_EQ(h.Text(8), "    1 > " + std::string(72, 'x'));
  EXPECT_EQ(h.Text(9, 1, 12), "    2 > last");
}

TEST(MemoEntry, AnEndLineFirstMakesAMemoWithoutBody) {
  Composing h("   \r**\r");  // a title of spaces is a title
  h.Run();
  EXPECT_EQ(h.program.compose.memo_title, "   ");
  EXPECT_EQ(h.program.compose.line_count, 1);
  EXPECT_EQ(h.Line(1), "**");
}

TEST(MemoEntry, AnEmptyTitleOrABlankFirstLineRestarts) {
  // A title or a first line that is empty restarts, and so does a first line of spaces, though a
  // title of spaces is accepted.
  for (const char* keys : {"\r", "Title\r\r", "Title\r    \r"}) {
    Composing h(keys);
    h.Run();
    EXPECT_EQ(h.Text(22, 3, 14), "F1 > View Memo") << "back on the main menu after " << keys;
    EXPECT_EQ(h.program.compose.memo_title, "") << keys;
    EXPECT_EQ(h.traps.StateOf(3), KeyTrapTable::State::kOn) << keys;
  }
}

TEST(MemoEntry, TheTitleScrollsAwayAfterLineFourteen) {
  std::string keys = "Long memo\r";
  for (int line = 1; line <= 14; ++line) keys += "line " + std::to_string(line) + "\r";
  Composing h(keys);
  h.Run();
  EXPECT_EQ(h.Text(5, 6, 14), "To End Entries") << "rows above the band stay";
  EXPECT_EQ(h.Text(6, 1, 1), "\xF0");
  EXPECT_EQ(h.Text(7, 1, 15), "    1 > line 1 ") << "the title row has left";
  EXPECT_EQ(h.Text(20, 1, 16), "   14 > line 14 ");
  EXPECT_EQ(h.Text(21, 1, 8), "   15 > ");
}

TEST(MemoEntry, LineOneThousandTakesOnlyTheEndLine) {
  std::string keys = "Big\r";
  for (int line = 1; line < 1000; ++line) keys += "x\r";
  // Slot 1000 is the last, so it is reserved for the end line: other text there is refused with a
  // bell and the same number is asked for again.
  keys += "not the end\r**\r";
  Composing h(keys);
  h.Run();
  EXPECT_EQ(h.program.compose.line_count, 1000);
  EXPECT_EQ(h.Line(1000), "**");
  EXPECT_EQ(h.Line(999), "x");
  // Each Enter on the band's last row scrolls it, so the two tries stand on rows 19 and 20.
  EXPECT_EQ(h.Text(19, 1, 20), "1,000 > not the end ");
  EXPECT_EQ(h.Text(20, 1, 11), "1,000 > ** ");
  EXPECT_EQ(h.terminal.Bells(), 1);
}

// The replacement screen captures nothing, so it leaves what it saw in these statics; the test
// resets the count before use.
struct Deletions {
  static inline int count = 0;
  static inline std::string line_one;
};

TEST(MemoEntry, AFunctionKeyPressedWhileALineIsTypedActsAfterEnter) {
  Deletions::count = 0;
  ScreenEntries screens = Headless::DefaultScreens();
  screens.data_file_deletion = [](Program& p) {
    ++Deletions::count;
    // Read before Restart(), which discards the memo being composed.
    Deletions::line_one = p.compose.line_table.at(1);
    p.Restart();
  };
  Headless h(screens);
  h.terminal.PressAtNextWait(
      {KeyStroke::Function(3), KeyStroke::Char('T'), KeyStroke::Char(13), KeyStroke::Char('a')});
  // While line 1 is being typed:
  h.terminal.PressAtNextWait({KeyStroke::Function(5), KeyStroke::Char('b'), KeyStroke::Char(13)});
  h.Run();
  EXPECT_EQ(Deletions::count, 1);
  EXPECT_EQ(Deletions::line_one, "ab") << "F5 was not typed into the line; it acted after Enter";
}

TEST(MemoEntry, ComposingKeysAreNotBoundWhileLinesAreTyped) {
  Composing h("Title\rfirst\r");
  h.Run();
  // The bar turns these keys on after the end line, so F4 has nothing bound to it while the memo
  // still lacks one.
  for (int key : {2, 4, 8}) EXPECT_EQ(h.traps.StateOf(key), KeyTrapTable::State::kOff) << key;
}

TEST(ComposeBar, F8AbandonsTheMemo) {
  Composing h("Title\r**\r");
  h.terminal.PressAtNextWait(KeyStroke::Function(8));
  h.Run();
  EXPECT_EQ(h.Text(22, 3, 14), "F1 > View Memo");
  EXPECT_EQ(h.program.compose.line_count, 0);
}

}  // namespace
}  // namespace zimvel

namespace zimvel {
namespace {

TEST(MemoEntry, CtrlCAtTheTitlePromptBreaksOffWithStatusZero) {
  Composing h("Half a ti");
  // Code 3 is Ctrl-C. It comes in a batch of its own, so nine characters of the title are already
  // on the row when the break arrives.
  h.terminal.PressAtNextWait(KeyStroke::Char(3));
  h.terminal.PressWhenShown("Press any key to return to system", KeyStroke::Char('k'));
  const RunResult result = h.Run();
  ASSERT_TRUE(result.ended) << result.why;
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(h.Text(7, 3, 34), "Enter Memo Title: Half a ti*Break*");
  EXPECT_EQ(h.Text(8, 1, 34), "Press any key to return to system ");
}

}  // namespace
}  // namespace zimvel
