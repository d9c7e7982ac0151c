// The printer's byte rules: the column count, the fit test, the move to a column, the line end
// at column 80, CR always with its LF and never a doubled LF, the form feed; and the jobs that
// open and close the port.
#include "printer/printer.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "printer/printer_port.h"
#include "support/memory_port.h"

namespace zimvel {
namespace {

using Steps = std::function<void(Printer&)>;

// The cast turns a negative count into a huge size, for which the string constructor throws, so n
// must be zero or more.
std::string Repeat(int n, char c) {
  return std::string(static_cast<size_t>(n), c);
}

// One row of the table: the steps run on a fresh port and printer, so they begin at column 0 and
// sent is the whole output, not just the last step's. The column is a count of bytes on the line:
// 3 after "abc", with the next byte landing in column 4.
struct ByteRule {
  const char* what;
  Steps steps;
  std::string sent;
  int column;  // afterwards
};

TEST(Printer, ByteRules) {
  const ByteRule rules[] = {
      {"a text on an empty line", [](Printer& p) { p.PrintText("abc", false); }, "abc", 3},
      {"a text with its line end", [](Printer& p) { p.PrintText("abc", true); }, "abc\r\n", 0},
      {"a text longer than what is left goes to a new line",
       [](Printer& p) {
         // 70 and 11 make 81, one more than the line holds, so CR LF goes out before the first b
         // and the count restarts, ending at 11.
         p.PrintText(Repeat(70, 'a'), false);
         p.PrintText(Repeat(11, 'b'), false);
       },
       Repeat(70, 'a') + "\r\n" + Repeat(11, 'b'), 11},
      {"a text of exactly what is left fills the line, which then ends",
       [](Printer& p) {
         // 70 and 10 make exactly 80, which still fits. The line end follows the 80th byte at
         // once, without waiting for a further byte, so the count is 0 again.
         p.PrintText(Repeat(70, 'a'), false);
         p.PrintText(Repeat(10, 'b'), false);
       },
       Repeat(70, 'a') + Repeat(10, 'b') + "\r\n", 0},
      {"a text longer than a line, from column 1, is split at column 80",
       [](Printer& p) { p.PrintText(Repeat(85, 'x'), false); },
       Repeat(80, 'x') + "\r\n" + Repeat(5, 'x'), 5},
      {"the line end at column 80 and the text's own line end: an empty line between",
       [](Printer& p) { p.PrintText(Repeat(80, 'x'), true); }, Repeat(80, 'x') + "\r\n\r\n", 0},
      {"the LF of the text after the line end at column 80 is not sent again",
       [](Printer& p) { p.PrintText(Repeat(80, 'x') + "\n", false); }, Repeat(80, 'x') + "\r\n", 0},
      {"a CR in the text gets its LF", [](Printer& p) { p.PrintText("a\rb", false); }, "a\r\nb", 1},
      {"a CR LF in the text is not doubled", [](Printer& p) { p.PrintText("a\r\nb", true); },
       "a\r\nb\r\n", 0},
      {"only the first LF after a CR is dropped", [](Printer& p) { p.PrintText("a\r\n\n", false); },
       "a\r\n\n", 0},
      {"a LF on its own is sent as it is and keeps the column",
       [](Printer& p) { p.PrintText("ab\ncd", false); }, "ab\ncd", 4},
      {"backspace takes one off", [](Printer& p) { p.PrintText("abc\b", false); }, "abc\b", 2},
      {"backspace at column 0 stays there", [](Printer& p) { p.PrintText("\bx", false); }, "\bx",
       1},
      {"other control bytes keep the column", [](Printer& p) { p.PrintText("a\tb\x1b", false); },
       "a\tb\x1b", 2},
      {"bytes of 128 and up count as printable", [](Printer& p) { p.PrintText("\xb0\xff", false); },
       "\xb0\xff", 2},
      {"the fit test counts control bytes too",
       [](Printer& p) {
         // Two columns are left. The tabs do not move the count, so b alone would fit, but the
         // text is three bytes long and the fit test goes by its length.
         p.PrintText(Repeat(78, 'a'), false);
         p.PrintText("\t\tb", false);
       },
       Repeat(78, 'a') + "\r\n\t\tb", 1},
      {"to a column: blanks up to the one before it", [](Printer& p) { p.PrintToColumn(6); },
       Repeat(5, ' '), 5},
      {"to the column the next byte lands in anyway: nothing",
       [](Printer& p) {
         // Five bytes sent means the next one lands in column 6 already, so no blank is needed.
         p.PrintText("abcde", false);
         p.PrintToColumn(6);
       },
       "abcde", 5},
      {"to a column already passed: a line end first",
       [](Printer& p) {
         // Here column 6 holds the f. The printer cannot go back, so it starts a new line and
         // sends five blanks.
         p.PrintText("abcdef", false);
         p.PrintToColumn(6);
       },
       "abcdef\r\n" + Repeat(5, ' '), 5},
      {"to column 1 from the start of a line: nothing", [](Printer& p) { p.PrintToColumn(1); }, "",
       0},
      {"to column 0, as to column 1",
       [](Printer& p) {
         // Column 1 is already taken by the a, so the move sends a line end and then no blanks.
         p.PrintText("ab", false);
         p.PrintToColumn(0);
       },
       "ab\r\n", 0},
      {"to a column past 80 counts round the line", [](Printer& p) { p.PrintToColumn(85); },
       Repeat(4, ' '), 4},
      {"to column 80: the line is full after one more byte",
       [](Printer& p) {
         // 79 blanks leave the count at 79, short of the automatic line end; the z is the 80th
         // byte and brings it.
         p.PrintToColumn(80);
         p.PrintText("z", false);
       },
       Repeat(79, ' ') + "z\r\n", 0},
      {"a form feed is one byte, with no line end",
       [](Printer& p) {
         p.PrintText("abc", false);
         p.PrintFormFeed();
       },
       "abc\f", 3},
      {"a form feed does not end the line for the fit test",
       [](Printer& p) {
         // The five letters after the form feed reach 80 exactly. Had the form feed reset the
         // count, no line end would follow them; had it counted as a byte, the line end would come
         // before the b.
         p.PrintText(Repeat(75, 'a'), false);
         p.PrintFormFeed();
         p.PrintText("bcdef", false);
       },
       Repeat(75, 'a') + "\f" + "bcdef\r\n", 0},
  };
  for (const ByteRule& rule : rules) {
    // A new pair for each row keeps the bytes and the column of one row out of the next. The port
    // comes first because the printer works on it and must not outlive it.
    MemoryPort port;
    Printer printer(port);
    rule.steps(printer);
    // EXPECT and not ASSERT, so that one broken rule does not hide the rows after it; the row's
    // text says which one failed.
    EXPECT_EQ(port.Bytes(), rule.sent) << rule.what;
    EXPECT_EQ(printer.Column(), rule.column) << rule.what;
  }
}

// Traced: 29 blanks bring the count to 29, "Title" to 34, and column 55 needs a count of 54, hence
// 20 more blanks.
TEST(Printer, TheColumnCountCarriesOverFromOneOperationToTheNext) {
  MemoryPort port;
  Printer printer(port);
  printer.PrintToColumn(30);
  printer.PrintText("Title", false);
  printer.PrintToColumn(55);
  EXPECT_EQ(port.Bytes(), Repeat(29, ' ') + "Title" + Repeat(20, ' '));
  EXPECT_EQ(printer.Column(), 54);
}

// The check notes how many bytes the port holds when it runs: 0 before the text, 4 after "ab" CR
// LF, and still 4 after a move that sends nothing. A check made after sending would give 4, 4 and
// 5.
TEST(Printer, EveryOperationRunsTheStepCheckFirst) {
  MemoryPort port;
  std::string seen;
  Printer printer(port, [&] { seen += std::to_string(port.Bytes().size()) + " "; });
  printer.PrintText("ab", true);
  printer.PrintToColumn(1);  // sends nothing, and still checks
  printer.PrintFormFeed();
  EXPECT_EQ(seen, "0 4 4 ") << "each check runs before its operation sends anything";
}

// Building a printer, moving to where it already stands and printing an empty text send nothing,
// so the port stays closed. The empty text with its line end sends CR LF, and those bytes open it.
TEST(Printer, ThePortOpensWithTheFirstByteSent) {
  MemoryPort port;
  Printer printer(port);
  printer.PrintToColumn(1);
  printer.PrintText("", false);
  EXPECT_FALSE(port.IsOpen());
  printer.PrintText("", true);
  EXPECT_TRUE(port.IsOpen());
  EXPECT_EQ(port.Jobs().size(), 1u);
}

TEST(PrinterJob, TheOutermostJobClosesThePortAndANestedOneJoinsIt) {
  MemoryPort port;
  Printer printer(port);
  {
    PrinterJob print(printer);
    printer.PrintText("one", true);
    {
      // This job starts while the outer one is running. If its Finish closed the port, "two" would
      // land in a job of its own and the count below would be three.
      PrinterJob page_feed(printer);
      printer.PrintFormFeed();
      page_feed.Finish();
    }
    EXPECT_TRUE(port.IsOpen()) << "the inner job leaves the port open";
    printer.PrintText("two", true);
    print.Finish();
  }
  EXPECT_FALSE(port.IsOpen());
  PrinterJob again(printer);
  printer.PrintFormFeed();
  again.Finish();
  ASSERT_EQ(port.Jobs().size(), 2u);
  EXPECT_EQ(port.Jobs()[0], "one\r\n\ftwo\r\n");
  EXPECT_EQ(port.Jobs()[1], "\f");
}

// The exception leaves the block before Finish, so the port has to be closed by the job's
// destructor. Closing is set to fail here: an exception leaving a destructor during unwinding
// would end the process, so the failure has to be dropped.
TEST(PrinterJob, AJobLeftUnfinishedClosesThePortWithoutReporting) {
  MemoryPort port;
  port.refuse_close = FailureCode::kDeviceIoError;
  Printer printer(port);
  try {
    PrinterJob print(printer);
    printer.PrintText("half", false);
    throw std::runtime_error("abandoned");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(port.IsOpen());
}

TEST(PrinterJob, FinishingReportsAFailureToClose) {
  MemoryPort port;
  port.refuse_close = FailureCode::kDeviceIoError;
  Printer printer(port);
  PrinterJob print(printer);
  printer.PrintText("x", true);
  try {
    print.Finish();
    // Reached when Finish returns normally; without this line a swallowed failure would pass the
    // test.
    ADD_FAILURE() << "the failure to close was not reported";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Code(), static_cast<int>(FailureCode::kDeviceIoError));
  }
  // A refused close still leaves the port marked as closed.
  EXPECT_FALSE(port.IsOpen());
}

}  // namespace
}  // namespace zimvel
