// How a memo is laid out on the printer, for the memo screen's print and the print command
// alike: the heading (the title from column 30, the date from column 55), a blank line, the
// body lines from column 6 with a page break after every sixty printed since the last one,
// and two blank lines. No form feed follows the memo.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "printer/printer.h"

namespace zimvel {

inline constexpr int kLinesPerPage = 60;

// Prints the memo titled `title`: its body lines come from `next_line`, which gives the next
// into its argument and returns false when the body is over (the line it read last is not
// printed). `printed_line_count` counts the body lines printed since the last page break and
// carries over from print to print. `step` runs between the steps of each line (the screens'
// trap check, where a page feed may come).
void PrintMemo(Printer& printer, std::string_view title, std::string_view date_line,
               const std::function<bool(std::string& line)>& next_line, int& printed_line_count,
               const std::function<void()>& step = {});

// A form feed alone, as one job; the count of lines since the last page break is left as it is.
void FeedPage(Printer& printer);

}  // namespace zimvel
