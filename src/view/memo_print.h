// Printing the shown memo (F5) and feeding a page (F7) from the memo screen; both come back
// to the memo screen's idle loop.
#pragma once

#include "program/program.h"

namespace zimvel {

// The heading (title from column 30, date from column 55), a blank line, the body lines from
// column 6 with a page break after every sixty printed since the last one, and two blank
// lines. The count of lines since the last page break carries over from print to print.
void MemoPrint(Program& program);
// A form feed; the count of lines since the last page break is left as it is.
void PageFeed(Program& program);

}  // namespace zimvel
