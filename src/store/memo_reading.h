// Reading one memo as the memo screen shows it: found by counting memos from the start of the
// file, then its lines up to its end line or the end of the file.
#pragma once

#include <cstdint>
#include <string>

#include "store/text_file.h"

namespace zimvel {

// From the start of a title line (memo 1's, just after opening): passes the `number` - 1
// memos before memo `number` (from 1) and stops at the start of its title line. False when
// the file ends first.
bool PassToMemo(TextFile& file, uint64_t number);

// The next line of the memo whose title was just read, into `line`: false at its end line
// ("**", not shown) or at the end of the file.
bool ReadBodyLine(TextFile& file, std::string& line);

}  // namespace zimvel
