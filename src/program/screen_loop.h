// The top of the program: runs start-up, then whatever screen a trap transfers to, restarts on
// request, and ends with the program's exit status.
#pragma once

#include <string>

#include "base/failure.h"
#include "program/program.h"

namespace zimvel {

// The failure report's message and locator, then what failed and why when that is known:
// the line for standard error.
std::string FailureLineForLog(const Failure& failure);

// Runs until the program ends; returns its exit status (0, or 255 after a failure report).
// `last_failure`, when given, receives FailureLineForLog of the failure that ended it, for
// standard error once the terminal is handed back.
int RunProgram(Program& program, std::string* last_failure = nullptr);

}  // namespace zimvel
