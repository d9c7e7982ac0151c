// The prompts that read a line or a number, and the failure report that ends the program.
#pragma once

#include "shell/console.h"
#include "shell/failure.h"

namespace zimvel {

// Thrown when Ctrl+C ends a prompt; the screen loop ends the program with the break report.
struct BreakRequest {};

// Writes the failure's message and locator at the cursor as plain system output, waits for a
// key and returns the exit status 255.
int ReportFailure(Console& console, const Failure& failure);
// The end of the report after a break at a prompt ("*Break*" is already written): status 0.
int ReportBreak(Console& console);

}  // namespace zimvel
