#include "base/date_line.h"

#include <array>
#include <charconv>
#include <cstdio>

namespace zimvel {
namespace {

// Slot 0 is no month.
constexpr std::array<const char*, 13> kMonthNames = {
    "",     "January", "February",  "March",   "April",    "May",     "June",
    "July", "August",  "September", "October", "November", "December"};

// The number at the start of a text, read as far as the digits go.
int LeadingNumber(std::string_view text) {
  int number = 0;
  std::from_chars(text.data(), text.data() + text.size(), number);
  return number;
}

}  // namespace

std::string DateTextOf(const LocalTime& now) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", now.month % 100, now.day % 100,
                now.year % 10000);
  return text;
}

std::string DateLineFrom(std::string_view date_text) {
  const std::string_view year = date_text.substr(date_text.size() - 4);
  const int month = LeadingNumber(date_text);
  const std::string_view day = date_text.substr(3, 2);
  return std::string(kMonthNames.at(month)) + " " + std::string(day) + ", " + std::string(year);
}

}  // namespace zimvel
