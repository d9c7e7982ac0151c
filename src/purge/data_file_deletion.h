// Deleting the whole data file after a yes, opened by F5 on the main menu.
#pragma once

#include "program/program.h"

namespace zimvel {

[[noreturn]] void DataFileDeletion(Program& program);

}  // namespace zimvel
