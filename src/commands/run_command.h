// Runs what the command line asks for, other than the screens: a refusal with its usage line,
// the help, the version, or a command over the data file of the directory it names.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/exit_status.h"
#include "commands/text_out.h"

namespace zimvel {

// Moves into each directory of `line` in turn, as `git -C` does. False, with the message
// written to `messages`, when one cannot be entered.
bool EnterDirectories(const CommandLine& line, std::FILE* messages);

// The exit status. Output goes to `out_fd` in the form `form_of_locale` tells (JSON always
// UTF-8, export text always bytes), asked only by the commands whose text depends on it;
// messages go to `messages`.
int RunCommand(const CommandLine& line, const char* version, int out_fd, std::FILE* messages,
               TextForm (*form_of_locale)());

}  // namespace zimvel
