// Composing a memo, opened by F3 on the main menu: a title, then numbered lines up to a line
// of "**", then the composing bar.
#pragma once

#include "program/program.h"

namespace zimvel {

[[noreturn]] void MemoEntry(Program& program);
// The composing legend and its keys (F2 retype a line, F4 save, F8 abandon), then idling.
[[noreturn]] void ComposeBar(Program& program);

}  // namespace zimvel
