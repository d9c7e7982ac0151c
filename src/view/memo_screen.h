// The chosen memo shown line by line, and the memo screen's bar: exit, print, eject, remove.
#pragma once

#include "program/program.h"

namespace zimvel {

[[noreturn]] void MemoScreen(Program& program);
[[noreturn]] void MemoBar(Program& program);

}  // namespace zimvel
