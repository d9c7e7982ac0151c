// Start-up, the main menu with its running clock, and quitting.
#pragma once

#include <string>
#include <string_view>

#include "base/date_line.h"  // DateLineFrom, which the date line is built with
#include "program/program.h"

namespace zimvel {

// Builds the date line, then runs the main menu; never returns.
void StartUp(Program& program);
// Draws the menu, binds F1, F3, F5 and F7 and idles, redrawing the clock; never returns.
[[noreturn]] void MainMenu(Program& program);
// Clears the screen and ends the program with status 0.
[[noreturn]] void Quit(Program& program);

// "01:15:00 PM" from "13:15:00".
std::string ClockLineFrom(std::string_view time_text);

}  // namespace zimvel
