// Today's date as the program writes it: the main menu's date line and a printed memo's heading.
#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"

namespace zimvel {

// "12-21-2024": month, day and year of a moment, as the console reads the date.
std::string DateTextOf(const LocalTime& now);

// "December 21, 2024" from "12-21-2024".
std::string DateLineFrom(std::string_view date_text);

}  // namespace zimvel
