// Printing the shown memo (F5) and feeding a page (F7), headless with a printer in memory:
// the bytes of a printout, the page breaks and their count across prints, keys pressed during
// a print, and the printer's failures.
#include "view/memo_print.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "view/viewing.h"

namespace zimvel {
namespace {

using testing::RunResult;
using testing::Viewing;

const KeyStroke kF3 = KeyStroke::Function(3);
const KeyStroke kF5 = KeyStroke::Function(5);
const KeyStroke kF7 = KeyStroke::Function(7);
constexpr const char* kBarText = "F9 > Remove Memo";
constexpr const char* kDate = "December 21, 2024";

std::string Blanks(int n) {
  return std::string(static_cast<size_t>(n), ' ');
}
std::string Numbered(int n) {
  return "line " + std::to_string(n);
}

// What the print sends for each part of a memo.
std::string Heading(const std::string& title) {
  // The title starts in column 30 and the date in column 55. For "Shopping", 29 blanks and 8
  // letters reach column 37, and 55 - 30 - 8 = 17 blanks reach column 54. Titles may have at most
  // 25 characters here: a longer one makes the count negative, which the cast in Blanks turns into
  // a huge size. Longer titles need their heading written out.
  return Blanks(29) + title + Blanks(55 - 30 - static_cast<int>(title.size())) + kDate + "\r\n";
}
const std::string kBlankLine = " \r\n";
const std::string kClosing = kBlankLine + kBlankLine;
// An automatic page break is a form feed with a blank line after it. The page feed of F7 is the
// form feed alone, so the two can be told apart in the bytes.
const std::string kPageBreak = "\f" + kBlankLine;
std::string Body(const std::string& line) {
  return Blanks(5) + line + "\r\n";
}

// A data file of one memo.
std::string Memo(const std::string& title, const std::vector<std::string>& body) {
  std::string bytes = title + "\r\n";
  for (const std::string& line : body) bytes += line + "\r\n";
  return bytes + "**\r\n";
}
std::vector<std::string> NumberedLines(int count) {
  std::vector<std::string> lines;
  for (int n = 1; n <= count; ++n) lines.push_back(Numbered(n));
  return lines;
}
// The body part of a printout of numbered lines `from` to `to`, with a page break after each
// line in `breaks_after`.
std::string NumberedBody(int from, int to, const std::vector<int>& breaks_after = {}) {
  // Both ends are included, and the numbers in `breaks_after` are those of the memo's lines, not
  // positions on the page. A break follows its line's bytes, so one after the last line still
  // comes before the closing blank lines.
  std::string bytes;
  for (int n = from; n <= to; ++n) {
    bytes += Body(Numbered(n));
    if (std::find(breaks_after.begin(), breaks_after.end(), n) != breaks_after.end()) {
      bytes += kPageBreak;
    }
  }
  return bytes;
}

// The memo screen of `answer`'s memo with F5 pressed once its bar is up, and keys pressed
// when the printer has been sent given bytes.
struct Printing : Viewing {
  explicit Printing(const std::string& data_file, const std::string& answer = "1\r")
      : Viewing(data_file, answer) {
    terminal.PressWhenShown(kBarText, kF5);
    // The hook captures `this`, so the object must stay where it was built. Only the front trigger
    // is compared, which means a later one cannot run before those scripted ahead of it, even if
    // its tail has already gone by.
    printer_port.after_write = [this](const std::string& bytes) {
      if (!triggers.empty() && bytes.ends_with(triggers.front().first)) {
        // The action is moved out and its entry removed before it runs. A reference into the queue
        // would dangle after the pop, and an entry still in place could be met again if the action
        // led to another write.
        const std::function<void()> action = std::move(triggers.front().second);
        triggers.pop_front();
        action();
      }
    };
  }
  // Runs `action` once, when what was sent comes to end with `tail`; in the order scripted.
  void WhenPrinted(std::string tail, std::function<void()> action) {
    triggers.emplace_back(std::move(tail), std::move(action));
  }
  // A key pressed during the print, acted on at its next step.
  void PressWhenPrinted(std::string tail, KeyStroke key) {
    WhenPrinted(std::move(tail), [this, key] { terminal.Press(key); });
  }
  // A key pressed once the print is over, at the memo bar's next wait.
  void PressAfterPrinted(std::string tail, KeyStroke key) {
    WhenPrinted(std::move(tail), [this, key] { terminal.PressAtNextWait(key); });
  }
  int Count() const { return program.view.printed_line_count; }
  // The bar's text alone could still be on the screen during a print, so F5 must also be switched
  // on again.
  bool OnMemoBar() const { return Shows(kBarText) && traps.StateOf(5) == KeyTrapTable::State::kOn; }

  std::deque<std::pair<std::string, std::function<void()>>> triggers;
};

TEST(MemoPrint, TheShoppingMemoAsItsPrinterLines) {
  Printing h(Memo("Shopping", {"Milk", "Bread"}));
  const RunResult result = h.Run();
  EXPECT_FALSE(result.ended) << "back in the memo bar's idle loop";
  // Written out without Heading and Body, so that this printout does not rest on the helpers the
  // other tests use. 29 blanks, 8 letters and 17 blanks put the date in column 55.
  const std::string expected = Blanks(29) + "Shopping" + Blanks(17) + "December 21, 2024\r\n" +
                               " \r\n" + Blanks(5) + "Milk\r\n" + Blanks(5) + "Bread\r\n" +
                               " \r\n" + " \r\n";
  EXPECT_EQ(h.PrinterBytes(), expected);
  // The two body lines are counted; the heading and the blank lines around the body are not.
  EXPECT_EQ(h.Count(), 2);
  EXPECT_EQ(h.printer_port.Jobs().size(), 1u) << "one job";
  EXPECT_FALSE(h.printer_port.IsOpen()) << "closed once the print is over";
  EXPECT_FALSE(h.files.IsOpen());
  EXPECT_TRUE(h.OnMemoBar());
  EXPECT_EQ(h.program.view.chosen_title, "Shopping");
}

TEST(MemoPrint, BodyLinesFromColumnSix) {
  struct Case {
    const char* what;
    std::string line;
    std::string printed;
  };
  const std::string l75(75, 'a');
  const std::string l80(80, 'b');
  // A printer line has 80 columns. Five blanks and 75 characters fill it exactly, so the full line
  // brings one line end and the memo line's own end adds another. 80 characters do not fit after
  // the five blanks, so the line ends first and the text fills the next one, with the same empty
  // line after it.
  const Case cases[] = {
      {"an empty line: five blanks", "", Blanks(5) + "\r\n"},
      {"leading blanks kept", "  x", Blanks(7) + "x\r\n"},
      {"75 characters fill columns 6 to 80, then an empty printer line", l75,
       Blanks(5) + l75 + "\r\n\r\n"},
      {"80 characters start a line of their own, then an empty printer line", l80,
       Blanks(5) + "\r\n" + l80 + "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    Printing h(Memo("T", {c.line, "next"}));
    h.Run();
    EXPECT_EQ(h.PrinterBytes(), Heading("T") + kBlankLine + c.printed + Body("next") + kClosing)
        << c.what;
    EXPECT_EQ(h.Count(), 2) << c.what << ": a wrapped line counts as one";
  }
}

TEST(MemoPrint, TitlesAgainstTheDateInColumn55) {
  struct Case {
    int length;
    std::string heading;  // with T standing for the title
  };
  // After 29 blanks, 25 characters end in column 54 and the date follows directly. From 26 on,
  // column 55 is taken, so the date goes to the next line behind 54 blanks. At 52 the title would
  // reach column 81, so it moves to a line of its own, where two blanks lead from column 52 to the
  // date.
  const Case cases[] = {
      {25, Blanks(29) + "T" + kDate + "\r\n"},                   // ends in column 54
      {26, Blanks(29) + "T\r\n" + Blanks(54) + kDate + "\r\n"},  // ends in column 55
      {51, Blanks(29) + "T\r\n" + Blanks(54) + kDate + "\r\n"},  // fills the line
      {52, Blanks(29) + "\r\nT" + Blanks(2) + kDate + "\r\n"},   // does not fit after 29
  };
  for (const Case& c : cases) {
    const std::string title(static_cast<size_t>(c.length), 't');
    std::string heading = c.heading;
    // Replaces the first capital T, which is the placeholder, since only blanks and line ends come
    // before it. The title itself is made of small letters.
    heading.replace(heading.find('T'), 1, title);
    Printing h(Memo(title, {"x"}));
    h.Run();
    EXPECT_EQ(h.PrinterBytes(), heading + kBlankLine + Body("x") + kClosing) << c.length;
  }
}

TEST(MemoPrint, TheFirstLineThatIsAnEndMarkOnceTrimmedEndsThePrintout) {
  // The indented mark is a body line to the memo screen but ends the printout, so "after" is shown
  // and not printed. The mark itself is not counted, which leaves a count of 1.
  Printing h(Memo("T", {"one", "  **", "after"}));
  h.Run();
  EXPECT_TRUE(h.Shows("after")) << "the memo screen showed the lines after it";
  EXPECT_EQ(h.PrinterBytes(), Heading("T") + kBlankLine + Body("one") + kClosing);
  EXPECT_EQ(h.Count(), 1);
}

TEST(MemoPrint, SixtyLinesAfterARestartEndInAPageBreak) {
  // A first print leaves a count behind; the restart clears it.
  Printing h(Memo("Short", {"a", "b"}) + Memo("Sixty", NumberedLines(60)));
  int count_before_restart = -1;
  // Runs when the first print has sent its closing lines: it notes the count while it still
  // stands, then leaves by F3 and opens the memo list again from the main menu.
  h.WhenPrinted(kClosing, [&h, &count_before_restart] {
    count_before_restart = h.Count();
    h.terminal.PressAtNextWait(kF3);
    h.terminal.PressWhenShown("F1 > View Memo", KeyStroke::Function(1));
  });
  h.terminal.PressWhenShown("Enter A Left Reference #: ", testing::ScriptedTerminal::Keys("2\r"));
  h.terminal.PressWhenShown(kBarText, kF5);
  h.Run();
  EXPECT_EQ(count_before_restart, 2);
  ASSERT_EQ(h.printer_port.Jobs().size(), 2u);
  EXPECT_EQ(h.printer_port.Jobs()[1],
            Heading("Sixty") + kBlankLine + NumberedBody(1, 60, {60}) + kClosing);
  EXPECT_EQ(h.Count(), 0);
}

TEST(MemoPrint, PageBreaksEverySixtyLinesCarryOverToTheNextPrint) {
  Printing h(Memo("Long", NumberedLines(130)));
  int count_after_first = -1;
  // The trigger is used up by the first print, so the same ending in the second print does not
  // press F5 again.
  h.WhenPrinted(Body(Numbered(130)) + kClosing, [&h, &count_after_first] {
    count_after_first = h.Count();
    h.terminal.PressAtNextWait(kF5);
  });
  h.Run();
  EXPECT_EQ(count_after_first, 10);
  ASSERT_EQ(h.printer_port.Jobs().size(), 2u);
  EXPECT_EQ(h.printer_port.Jobs()[0],
            Heading("Long") + kBlankLine + NumberedBody(1, 130, {60, 120}) + kClosing);
  EXPECT_EQ(h.printer_port.Jobs()[1],
            Heading("Long") + kBlankLine + NumberedBody(1, 130, {50, 110}) + kClosing)
      << "the second print goes on from the count of 10 the first left";
  EXPECT_EQ(h.Count(), 20);
}

TEST(MemoPrint, APageFeedLeavesTheCountAsItIs) {
  Printing h(Memo("T", NumberedLines(40)));
  h.PressAfterPrinted(Body(Numbered(40)) + kClosing, kF7);
  h.PressAfterPrinted("\f", kF5);
  h.Run();
  ASSERT_EQ(h.printer_port.Jobs().size(), 3u);
  EXPECT_EQ(h.printer_port.Jobs()[1], "\f") << "the page feed is a job of its own";
  EXPECT_EQ(h.printer_port.Jobs()[2],
            Heading("T") + kBlankLine + NumberedBody(1, 40, {20}) + kClosing);
  EXPECT_EQ(h.Count(), 20);
  EXPECT_TRUE(h.OnMemoBar());
  EXPECT_EQ(h.traps.StateOf(7), KeyTrapTable::State::kOn);
}

TEST(MemoPrint, F7DuringAPrintFeedsAPageBetweenTwoLines) {
  Printing h(Memo("Shopping", {"Milk", "Bread"}));
  h.PressWhenPrinted(Body("Milk"), kF7);
  h.Run();
  // The form feed comes after the whole line being printed, without the blank line of an automatic
  // break.
  EXPECT_EQ(h.PrinterBytes(),
            Heading("Shopping") + kBlankLine + Body("Milk") + "\f" + Body("Bread") + kClosing);
  EXPECT_EQ(h.printer_port.Jobs().size(), 1u) << "the page feed joins the print's job";
  EXPECT_EQ(h.Count(), 2);
}

TEST(MemoPrint, F5PressedTwiceDuringAPrintPrintsOnceMoreAfterIt) {
  const std::string printout = Heading("T") + kBlankLine + NumberedBody(1, 3) + kClosing;
  Printing h(Memo("T", NumberedLines(3)));
  h.PressWhenPrinted(Body(Numbered(1)), kF5);
  h.PressWhenPrinted(Body(Numbered(2)), kF5);
  h.Run();
  // Two presses during the print leave just one further print, not two. The count of 6 is three
  // lines from each printout.
  EXPECT_EQ(h.printer_port.Jobs(), (std::vector<std::string>{printout, printout}));
  EXPECT_EQ(h.Count(), 6);
}

TEST(MemoPrint, F3DuringAPrintAbandonsTheRest) {
  Printing h(Memo("Shopping", {"Milk", "Bread"}));
  h.PressWhenPrinted(Body("Milk"), kF3);
  h.Run();
  // Neither the next line nor the closing blank lines are sent once F3 is acted on.
  EXPECT_EQ(h.PrinterBytes(), Heading("Shopping") + kBlankLine + Body("Milk"));
  EXPECT_FALSE(h.printer_port.IsOpen()) << "the restart closes the printer";
  EXPECT_TRUE(h.OnMainMenu());
}

TEST(MemoPrint, TheDataFileEndingEarlyEndsThePrintout) {
  struct Case {
    const char* what;
    std::string file_before;  // when the memo is shown
    std::string file_at_print;
    std::string printed;
    bool restarted;  // a memo no longer there as it was shown is not printed
  };
  const Case cases[] = {
      {"a memo without its end line", "A\r\n**\r\nB\r\nlast\r\n", "A\r\n**\r\nB\r\nlast\r\n",
       Heading("B") + kBlankLine + Body("last") + kClosing, false},
      {"the memo is gone, as after removing the last one", "A\r\n**\r\nB\r\n**\r\n", "A\r\n**\r\n",
       "", true},
  };
  for (const Case& c : cases) {
    Printing h(c.file_before, "2\r");
    // Swaps the data file once the memo is on the screen, so the print reads something other than
    // what was shown. In the first case both contents are the same, and only the absent end line
    // matters.
    h.terminal.DoWhenShown("F3 > Exit", [&] { h.dir.Write("Zimvel.Txt", c.file_at_print); });
    const RunResult result = h.Run();
    EXPECT_FALSE(result.ended) << c.what << ": " << h.Text(24);
    EXPECT_EQ(h.PrinterBytes(), c.printed) << c.what;
    EXPECT_FALSE(h.files.IsOpen()) << c.what;
    // Together with the next check this makes sure the run ends on one of the two screens: the
    // memo bar after a printout, the main menu after a restart.
    EXPECT_EQ(h.OnMemoBar(), !c.restarted) << c.what;
    EXPECT_EQ(h.OnMainMenu(), c.restarted) << c.what;
  }
}

TEST(PageFeed, SendsOneFormFeedAndComesBack) {
  // Uses Viewing directly, because Printing would press F5 and add a print job to the one expected
  // here.
  Viewing h(Memo("T", {"x"}), "1\r");
  h.terminal.PressWhenShown(kBarText, kF7);
  const RunResult result = h.Run();
  EXPECT_FALSE(result.ended);
  EXPECT_EQ(h.printer_port.Jobs(), (std::vector<std::string>{"\f"}));
  EXPECT_FALSE(h.printer_port.IsOpen());
  EXPECT_EQ(h.traps.StateOf(7), KeyTrapTable::State::kOn);
}

TEST(MemoPrint, APrinterFailureEndsTheProgramWithItsReport) {
  struct Case {
    // An empty entry leaves that operation alone, so each case fails at a single point: opening,
    // writing or closing the printer.
    std::optional<FailureCode> refuse_open, refuse_write, refuse_close;
    const char* message;
  };
  const Case cases[] = {
      {FailureCode::kDeviceUnavailable, {}, {}, "Device unavailable"},
      {{}, FailureCode::kOutOfPaper, {}, "Out of paper"},
      {{}, FailureCode::kDeviceTimeout, {}, "Device timeout"},
      {{}, {}, FailureCode::kDeviceIoError, "Device I/O error"},
  };
  for (const Case& c : cases) {
    Printing h(Memo("T", {"x"}));
    h.printer_port.refuse_open = c.refuse_open;
    h.printer_port.refuse_write = c.refuse_write;
    h.printer_port.refuse_close = c.refuse_close;
    // The failure report waits for a key before the program ends, so without this one the run
    // would not reach its exit status.
    h.terminal.PressWhenShown("Press any key to return to system", KeyStroke::Char(' '));
    const RunResult result = h.Run();
    ASSERT_TRUE(result.ended) << c.message << ": " << result.why;
    EXPECT_EQ(result.status, 255) << c.message;
    EXPECT_TRUE(h.Shows(std::string(c.message) + " in line No line number in module ZIMVEL"))
        << c.message;
    // Holds for the refused close as well: the printer must not count as open after any of these
    // failures, and the data file being read must be closed too.
    EXPECT_FALSE(h.printer_port.IsOpen()) << c.message;
    EXPECT_FALSE(h.files.IsOpen()) << c.message;
  }
}

}  // namespace
}  // namespace zimvel
