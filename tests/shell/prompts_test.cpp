// The prompts on the screen: the echo, the line end after Enter, keys pressed during a prompt,
// the number prompt's redo, and the break.
#include "shell/prompts.h"

#include <gtest/gtest.h>

#include "support/headless.h"

namespace zimvel {
namespace {

using testing::Headless;

TEST(AskLine, EchoesAtTheCursorAndEndsWithALineEnd) {
  Headless h;
  h.console.SetColour(10, 0);
  h.console.MoveCursor(5, 3);
  h.terminal.Type("hello\r");
  EXPECT_EQ(AskLine(h.console, "> "), "hello");
  EXPECT_EQ(h.Text(5, 1, 10), "  > hello ");
  EXPECT_TRUE(h.AllAttr(5, 3, 7, 10));
  EXPECT_EQ(h.console.Screen().Row(), 6);
  EXPECT_EQ(h.console.Screen().Column(), 1);
  EXPECT_EQ(h.console.Screen().Cursor(), CursorShape::kHidden);
}

TEST(AskLine, TheLineEndFollowsFromTheEditingCursorsRow) {
  Headless h;
  h.console.MoveCursor(5, 71);
  // 20 characters from column 73 wrap onto row 6; Home takes the cursor back to row 5.
  h.terminal.Type(std::string(20, 'w'));
  h.terminal.Press(KeyStroke::Extended(scan::kHome));
  h.terminal.Type("\r");
  EXPECT_EQ(AskLine(h.console, "? "), std::string(20, 'w'));
  EXPECT_EQ(h.Text(5, 73, 8), std::string(8, 'w'));
  EXPECT_EQ(h.Text(6, 1, 12), std::string(12, 'w'));
  EXPECT_EQ(h.console.Screen().Row(), 6) << "a line end from row 5";
}

TEST(AskLine, EchoOfAShorterTextBlanksWhatWasShown) {
  Headless h;
  h.console.MoveCursor(5, 1);
  h.terminal.Type("abcdef");
  h.terminal.Press(KeyStroke::Char(27));  // Esc erases the whole text
  h.terminal.Type("xy\r");
  EXPECT_EQ(AskLine(h.console, ""), "xy");
  EXPECT_EQ(h.Text(5, 1, 7), "xy     ");
}

TEST(AskLine, EchoScrollsTheBandAndTheEditStaysWithIt) {
  Headless h;
  h.console.SetScrollWindow(7, 21);
  h.console.MoveCursor(21, 70);
  h.terminal.Type(std::string(15, 'a'));
  h.terminal.Press(KeyStroke::Extended(scan::kHome));
  h.terminal.Type("Z\r");
  EXPECT_EQ(AskLine(h.console, ""), std::string("Z").append(14, 'a'));
  EXPECT_EQ(h.Text(20, 70, 11), std::string("Z").append(10, 'a')) << "the first row moved up";
  EXPECT_EQ(h.Text(21, 1, 5), std::string(4, 'a') + " ");
  EXPECT_EQ(h.console.Screen().Row(), 21);
}

// After the prompt "    1 > " in columns 1 to 8, a line of 72 characters ends in column 80.
TEST(AskLine, ALineEndingInColumnEightyIsFollowedByTheNextRow) {
  struct Case {
    size_t length;
    int row, column;  // the cursor as shown before Enter
    int next_row;     // where the line end after Enter leaves it
  };
  const Case cases[] = {
      {71, 5, 80, 6},
      {72, 5, 80, 6},  // a wrap pending: the cursor stays on column 80
      {73, 6, 2, 7},
      {100, 6, 29, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    Headless h;
    h.console.MoveCursor(5, 1);
    h.terminal.Type(std::string(c.length, 'm'));
    // With no Enter typed the script ends the prompt, leaving the screen as the user sees it.
    EXPECT_THROW(AskLine(h.console, "    1 > "), testing::ScriptDone);
    const ScreenModel& screen = h.console.Screen();
    EXPECT_EQ(screen.Row(), c.row);
    EXPECT_EQ(std::min(screen.Column(), kColumns), c.column);

    Headless entered;
    entered.console.MoveCursor(5, 1);
    entered.terminal.Type(std::string(c.length, 'm') + "\r");
    EXPECT_EQ(AskLine(entered.console, "    1 > "), std::string(c.length, 'm'));
    EXPECT_EQ(entered.console.Screen().Row(), c.next_row);
    EXPECT_EQ(entered.console.Screen().Column(), 1);
  }
}

TEST(AskLine, ALineEndingInColumnEightyOnTheBandsLastRowScrollsOnce) {
  Headless h;
  h.console.SetScrollWindow(5, 21);
  h.console.MoveCursor(21, 1);
  h.terminal.Type(std::string(72, 'm') + "\r");
  AskLine(h.console, "    1 > ");
  EXPECT_EQ(h.Text(20), "    1 > " + std::string(72, 'm'));
  EXPECT_EQ(h.Text(21), std::string(80, ' '));
  EXPECT_EQ(h.console.Screen().Row(), 21);
}

TEST(AskLine, ABellForTheTwoHundredFiftySixthCharacter) {
  Headless h;
  h.console.MoveCursor(1, 1);
  h.terminal.Type(std::string(256, 'x') + "\r");
  EXPECT_EQ(AskLine(h.console, "").size(), 255u);
  h.console.Flush();
  EXPECT_EQ(h.terminal.Bells(), 1);
}

TEST(AskLine, BoundKeysActAfterEnterInTheOrderPressed) {
  Headless h;
  std::vector<std::string> log;
  h.traps.Enable(3);
  h.traps.Bind(3, {"F3", [&] { log.push_back("F3 with " + h.Text(5, 1, 3)); }, true});
  h.traps.Enable(5);
  h.traps.Bind(5, {"F5",
                   [&] {
                     h.console.SetColour(7, 0);  // the handler's first step
                     log.push_back("F5 with " + h.Text(5, 1, 3));
                   },
                   true});
  h.console.MoveCursor(5, 1);
  // Pressed while the prompt waits, all between two of its reads.
  h.terminal.PressAtNextWait({KeyStroke::Char('a'), KeyStroke::Function(5), KeyStroke::Char('b'),
                              KeyStroke::Function(3), KeyStroke::Char('c'), KeyStroke::Char(13)});
  EXPECT_EQ(AskLine(h.console, ""), "abc");
  EXPECT_TRUE(log.empty()) << "nothing acts inside the prompt";
  h.console.SetColour(10, 0);  // the next step
  // F5 came first; F3 entered at F5's first check, so it ran (and returned) before F5 ended.
  EXPECT_EQ(log, (std::vector<std::string>{"F3 with abc", "F5 with abc"}));
}

TEST(AskNumber, RefusedLinesAreAskedAgainBelowTheMessage) {
  struct Case {
    const char* first;
    std::vector<std::string> rows;  // rows 5 on, after "7" is typed at the second prompt
  };
  const Case cases[] = {
      {"12abc", {"N?12abc", "", "Redo from start", "N?7"}},
      {"1,2", {"N?1,2", "", "Redo from start", "N?7"}},
      {"1E40", {"N?1E40", "", "Overflow", "Redo from start", "N?7"}},
  };
  for (const Case& c : cases) {
    Headless h;
    h.console.MoveCursor(5, 1);
    h.terminal.Type(std::string(c.first) + "\r7\r");
    EXPECT_FLOAT_EQ(AskNumber(h.console, "N?"), 7.0f) << c.first;
    for (size_t i = 0; i < c.rows.size(); ++i) {
      const std::string& row = c.rows[i];
      EXPECT_EQ(h.Text(5 + static_cast<int>(i), 1, static_cast<int>(row.size()) + 1), row + " ")
          << c.first << " row " << 5 + i;
    }
  }
}

TEST(AskNumber, AcceptsANumberAtOnce) {
  Headless h;
  h.terminal.Type(" &H10 \r");
  EXPECT_FLOAT_EQ(AskNumber(h.console, ""), 16.0f);
}

}  // namespace
}  // namespace zimvel
