// The transfers: exceptions that are no failures but the way control leaves whatever runs, all
// caught in one place, RunProgram (program/screen_loop.cpp). None of them derives from
// std::exception, so code that must clean up after a failure catches std::exception (or
// Failure) and lets every transfer through. Code that catches anything else rethrows it.
#pragma once

#include "shell/key_traps.h"

namespace zimvel {

// Thrown by the trap check (KeyTrapTable::Enter) to enter a handler that never returns. The
// screen loop unwinds whatever ran and runs the handler from the top.
struct EnterScreen {
  Handler handler;
};

// Thrown by Program::Restart. The screen loop closes every file and the printer, clears every
// program-wide value, drops every trap and runs start-up again.
struct RestartRequest {};

// Thrown when Ctrl+C ends a prompt (AskLine). The screen loop ends the program with the break
// report, status 0.
struct BreakRequest {};

// Thrown by Console::EndProgram, and out of a terminal call when the program must end at once
// (a termination signal, a terminal that went away). The screen loop closes the files and the
// printer and ends the program with `status`; it ends a failure or break report the same way.
struct EndOfProgram {
  int status;
};

}  // namespace zimvel
