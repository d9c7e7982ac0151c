// The numbered list of memo titles, opened by F1 on the main menu.
#pragma once

#include "shell/program.h"

namespace zimvel {

void MemoList(Program& program);

}  // namespace zimvel
