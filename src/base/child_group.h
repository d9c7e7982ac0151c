// The process group of a command the program runs (the printer's), which must not outlive
// the program: the handlers of the signals that end it abruptly end the group first, as every
// other way out ends and reaps the command itself.
#pragma once

#include <sys/types.h>

namespace zimvel {

// The group led by `leader` is running (one at a time: the printer runs one command).
void KeepChildGroup(pid_t leader) noexcept;
// It is over and reaped.
void ForgetChildGroup(pid_t leader) noexcept;
// Kills the group kept, if any. Safe in a signal handler.
void EndChildGroup() noexcept;

}  // namespace zimvel
