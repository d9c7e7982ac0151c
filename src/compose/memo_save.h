// Appending the composed memo to the data file, opened by F4 on the composing bar; the data
// file is created when it does not exist yet.
#pragma once

#include "program/program.h"

namespace zimvel {

[[noreturn]] void MemoSave(Program& program);

}  // namespace zimvel
