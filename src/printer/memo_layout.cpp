/*
 * Turns a memo into a run of Printer calls, pulling body lines from the caller one at a time. The
 * page count belongs to the caller, and PrintMemo starts no PrinterJob of its own, while FeedPage
 * does.
 */
#include "printer/memo_layout.h"

namespace zimvel {
namespace {

constexpr int kHeadingTitleColumn = 30;
constexpr int kHeadingDateColumn = 55;
constexpr int kBodyColumn = 6;

}  // namespace

void PrintMemo(Printer& printer, std::string_view title, std::string_view date_line,
               const std::function<bool(std::string& line)>& next_line, int& printed_line_count,
               const std::function<void()>& step) {
  const auto between_steps = [&step] {
    if (step) step();
  };
  printer.PrintToColumn(kHeadingTitleColumn);
  printer.PrintText(title, false);
  // A plain title of 25 bytes ends in column 54 and the date follows it; one of 26 pushes the date
  // to the next line.
  printer.PrintToColumn(kHeadingDateColumn);
  printer.PrintText(date_line, true);
  printer.PrintText(" ", true);

  std::string line;
  while (next_line(line)) {
    printer.PrintToColumn(kBodyColumn);
    printer.PrintText(line, true);
    between_steps();
    ++printed_line_count;
    // The page break after every sixty body lines: the next page begins with a blank line.
    between_steps();
    // A count carried in at 58 breaks the page after two lines.
    if (printed_line_count > kLinesPerPage - 1) {
      printer.PrintFormFeed();
      printer.PrintText(" ", true);
      between_steps();
      printed_line_count = 0;
    }
  }

  printer.PrintText(" ", true);
  printer.PrintText(" ", true);
}

void FeedPage(Printer& printer) {
  // Inside a caller's job this one only nests, and the port stays open.
  PrinterJob job(printer);
  printer.PrintFormFeed();
  job.Finish();
}

}  // namespace zimvel
