// The memo list: titles numbered in their band, the listing stopped by a key, the reference
// prompt and its range, and the files that hold no memo.
#include "view/memo_list.h"

#include <gtest/gtest.h>

#include "view/viewing.h"

namespace zimvel {
namespace {

using testing::MemoFile;
using testing::RunResult;
using testing::Viewing;

// The 17 columns compared take in the blank after the title, so a longer text there would fail,
// while the colour check covers just the 16 columns of the text itself. Row 5 must be blank
// because there is no second memo.
TEST(MemoList, ListsOneTitleNumberedAndAsksForAReference) {
  Viewing h(MemoFile({"Shopping"}, "Milk\r\n"), "");
  h.terminal.StopWhenShown("Enter A Left Reference #: ");
  h.Run();
  EXPECT_EQ(h.Text(4, 1, 17), "    1 > Shopping ");
  EXPECT_TRUE(h.AllAttr(4, 1, 16, 2));
  EXPECT_EQ(h.Text(5), std::string(80, ' '));
  EXPECT_EQ(h.Text(22, 1, 27), " Enter A Left Reference #: ");
  EXPECT_TRUE(h.AllAttr(22, 2, 26, 10));
  EXPECT_EQ(h.traps.StateOf(1), KeyTrapTable::State::kHeld);
}

TEST(MemoList, EachReferenceInRangeOpensItsMemo) {
  for (const char* answer : {"1\r", "2\r", "3\r"}) {
    Viewing h(MemoFile({"One", "Two", "Three"}, "body\r\n"), answer);
    h.terminal.StopWhenShown("F3 > Exit");
    h.Run();
    const std::string titles[] = {"", "One", "Two", "Three"};
    // The typed digit doubles as the index: '2' - '0' is 2, which gives "Two". The empty first
    // entry makes the titles start at 1, and the answers have to stay single digits.
    const std::string& title = titles[answer[0] - '0'];
    EXPECT_EQ(h.Text(5, 3, static_cast<int>(title.size()) + 1), title + " ") << answer;
    EXPECT_EQ(h.program.view.memo_count, 3);
  }
}

TEST(MemoList, AnswersOutOfRangeRestart) {
  // With three memos the range is 1 to 3. 0 and 4 lie just outside it, and 2.5 is refused although
  // it lies between two valid numbers.
  for (const char* answer : {"0\r", "\r", "4\r", "-1\r", "2.5\r"}) {
    Viewing h(MemoFile({"One", "Two", "Three"}), answer);
    const RunResult result = h.Run();
    EXPECT_FALSE(result.ended);
    EXPECT_TRUE(h.OnMainMenu()) << answer;
    EXPECT_EQ(h.program.view.memo_count, 0) << "the restart cleared it after " << answer;
  }
}

TEST(MemoList, ANonNumberIsAskedAgain) {
  Viewing h(MemoFile({"One"}), "12abc\r");
  // Leading digits do not make "12abc" a number: it is refused as a whole instead of being read as
  // 12, which would be out of range and restart. The second answer can then still open memo 1.
  h.terminal.PressWhenShown("Redo from start", testing::ScriptedTerminal::Keys("1\r"));
  h.terminal.StopWhenShown("F3 > Exit");
  h.Run();
  EXPECT_EQ(h.Text(5, 3, 3), "One");
}

TEST(MemoList, AKeyStopsTheListingYetEveryNumberIsAccepted) {
  Viewing h(MemoFile({"First", "Second", "Third"}), "2\r");
  // The key arrives as soon as the first title shows. Memo 2 must open all the same, so the
  // accepted range cannot depend on how far the listing got.
  h.terminal.PressWhenShown("    1 > First", KeyStroke::Char(' '));
  h.terminal.StopWhenShown("F3 > Exit");
  h.Run();
  EXPECT_EQ(h.Text(5, 3, 6), "Second") << "the memo screen of memo 2";
}

TEST(MemoList, CountsMemosByExactEndLinesAndListsEveryTitle) {
  std::vector<std::string> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back("Memo " + std::to_string(i));
  struct Case {
    std::string file;
    int count;
    std::vector<std::pair<int, std::string>> rows;
  };
  // The first line of a memo is its title whatever it holds, so a "**" there ends nothing. An
  // indented "**" is a body line, which leaves two memos in the second file, not three. Memo n
  // stands in row n + 3, so memo 12 is in row 15.
  const Case cases[] = {
      {"**\r\nbody\r\n**\r\n", 1, {{4, "    1 > **"}}},  // a title of "**"
      {"A\r\n  **\r\nstill A\r\n**\r\nB\r\n**\r\n", 2, {{5, "    2 > B"}}},
      {MemoFile(twelve), 12, {{4, "    1 > Memo 1"}, {15, "   12 > Memo 12"}}},
      {"A\r\n**\r\nB\r\nno end line\r\n", 2, {{5, "    2 > B"}}},  // never past the end
      {"A\r\n**\r\n\r\n", 2, {{5, "    2 > "}}},                   // an empty last line
  };
  for (const Case& c : cases) {
    Viewing h(c.file, "");
    h.terminal.StopWhenShown("Enter A Left Reference #: ");
    h.Run();
    EXPECT_EQ(h.program.view.memo_count, c.count) << c.file;
    for (const auto& [row, text] : c.rows) {
      EXPECT_EQ(h.Text(row, 1, static_cast<int>(text.size()) + 1), text + " ") << c.file;
    }
  }
}

TEST(MemoList, AMissingOrEmptyDataFileGoesBackToTheMainMenu) {
  // The list type is spelled out because none can be deduced from string literals mixed with
  // nullptr. The null entry stands for a file that does not exist.
  for (const char* file : std::initializer_list<const char*>{"", "\x1a", nullptr}) {
    Viewing h(file ? file : "", "");
    // Viewing is given a data file in every case, so the missing one is made by deleting it before
    // the run.
    if (file == nullptr) unlink(h.Path("Zimvel.Txt").c_str());
    const RunResult result = h.Run();
    ASSERT_FALSE(result.ended);
    EXPECT_TRUE(h.OnMainMenu());
    EXPECT_EQ(h.traps.StateOf(1), KeyTrapTable::State::kOn) << "the menu enabled F1 again";
    EXPECT_EQ(h.dir.Read("Zimvel.Txt"), file ? file : "") << "viewing never changes the file";
  }
}

TEST(MemoList, MainMenuKeysActDuringTheListingAndF1DoesNothing) {
  struct Case {
    int key;
    bool ends;
    const char* shown;
  };
  for (const Case c : {Case{1, false, "Enter A Left Reference #: "},
                       Case{3, false, "Enter Memo Title:"}, Case{7, true, ""}}) {
    Viewing h(MemoFile({"One", "Two"}), "");
    h.terminal.PressWhenShown("    1 > One", KeyStroke::Function(c.key));
    const RunResult result = h.Run();
    EXPECT_EQ(result.ended, c.ends) << "F" << c.key;
    if (c.ends) {
      EXPECT_EQ(result.status, 0);
    } else {
      EXPECT_TRUE(h.Shows(c.shown)) << "F" << c.key;
      // F3 and F7 must cut the listing before its second title, while F1 must let it go on to the
      // prompt.
      EXPECT_EQ(h.Shows("    2 > Two"), c.key == 1) << "the listing went on only for F1";
    }
  }
}

}  // namespace
}  // namespace zimvel
