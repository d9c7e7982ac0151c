// What the parts of the curses terminal share: terminfo capabilities, writing to the terminal
// past curses, and the pipes that wake the watcher.
#pragma once

#include <string>

namespace zimvel::curses_helpers {

// A string capability of the terminal, or null when it has none.
const char* Capability(const char* name);
// A capability string without its $<..> padding, which only tputs understands.
std::string Unpadded(const char* value);
// Writes every byte to standard output, past curses.
void WriteAll(const std::string& bytes);
// Reads a non-blocking pipe empty.
void DrainPipe(int fd);

}  // namespace zimvel::curses_helpers
