// Composing a memo, opened by F3 on the main menu.
#pragma once

#include "shell/program.h"

namespace zimvel {

void MemoEntry(Program& program);

}  // namespace zimvel
