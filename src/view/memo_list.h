// The numbered list of memo titles, opened by F1 on the main menu, and the choice of a memo.
#pragma once

#include "program/program.h"

namespace zimvel {

[[noreturn]] void MemoList(Program& program);

}  // namespace zimvel
