// Reading one memo's lines as the memo screen shows them: up to its end line or the end of
// the file.
#pragma once

#include <string>

#include "store/text_file.h"

namespace zimvel {

// The next line of the memo whose title was just read, into `line`: false at its end line
// ("**", not shown) or at the end of the file.
bool ReadBodyLine(TextFile& file, std::string& line);

}  // namespace zimvel
