// The program's usage: the whole of it, one command's help, and the one usage line that goes
// with a refused command line.
#pragma once

#include <string>

#include "commands/command_line.h"

namespace zimvel {

// `zimvel --help` and `zimvel help`: every way to start the program.
std::string WholeUsage();

// `zimvel help COMMAND` and `zimvel COMMAND --help`: what it does, its options, examples.
std::string CommandHelp(Command command);

// The usage line of `command` (of the whole program for kScreens), ending in a line end,
// with a pointer to the help.
std::string UsageLine(Command command);

}  // namespace zimvel
