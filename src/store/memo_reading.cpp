/*
 * Hands out a memo's body, one line per call.
 */
#include "store/memo_reading.h"

#include "store/end_mark.h"

namespace zimvel {

// The end line is consumed too, and stays in `line`.
bool ReadBodyLine(TextFile& file, std::string& line) {
  if (file.AtEnd()) return false;
  file.ReadLineInto(line);
  return !IsEndMark(line);
}

}  // namespace zimvel
