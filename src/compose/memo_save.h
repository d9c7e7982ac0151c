// Appending the composed memo to the data file, opened by F4 on the composing bar.
#pragma once

#include "shell/program.h"

namespace zimvel {

void MemoSave(Program& program);

}  // namespace zimvel
