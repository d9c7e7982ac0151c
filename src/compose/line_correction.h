// Retyping one entered line by its number, opened by F2 on the composing bar.
#pragma once

#include "program/program.h"

namespace zimvel {

[[noreturn]] void LineCorrection(Program& program);

}  // namespace zimvel
