// Deleting the whole data file after a yes, opened by F5 on the main menu.
#pragma once

#include "shell/program.h"

namespace zimvel {

[[noreturn]] void DataFileDeletion(Program& program);

}  // namespace zimvel
