// Removing the shown memo from the data file (F9 on the memo screen): every other line is
// copied into the scratch file, which then takes the data file's place in one step, so the
// data file is at every moment either the whole old file or the whole new one.
#pragma once

#include "program/program.h"

namespace zimvel {

// Removes memo `view.chosen_number`, reports it by `view.chosen_title` and restarts. A data
// file that is missing, or that no longer holds that memo, is left untouched.
[[noreturn]] void MemoRemoval(Program& program);

}  // namespace zimvel
