// Removing the shown memo from the data file (F9 on the memo screen).
#pragma once

#include "shell/program.h"

namespace zimvel {

void MemoRemoval(Program& program);

}  // namespace zimvel
