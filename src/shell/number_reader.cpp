/*
 * Turns one typed line into a float or a reason for refusing it. ReadNumber skips leading blanks,
 * picks the radix or the decimal reader by the first character, and accepts the result only when
 * nothing but blanks follows. Both readers work in double and return where the number ends, so
 * range is judged once, before narrowing to float.
 */
#include "shell/number_reader.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <string>

namespace zimvel {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

size_t SkipBlanks(std::string_view line, size_t at) {
  while (at < line.size() && IsBlank(line[at])) ++at;
  return at;
}

int DigitValue(char c, int base) {
  int value = -1;
  if (IsDigit(c)) value = c - '0';
  if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  // The base check refuses 8 and 9 in octal: "&O18" stops after the 1, and the leftover 8 makes
  // ReadNumber answer kRedo.
  return value >= 0 && value < base ? value : -1;
}

// &H or &O and their digits, from `at` (which stands on the '&'); the end of it, or npos.
size_t ReadRadix(std::string_view line, size_t at, double& value) {
  if (at + 1 >= line.size()) return std::string_view::npos;
  const char kind = line[at + 1];
  const int base = (kind == 'H' || kind == 'h') ? 16 : (kind == 'O' || kind == 'o') ? 8 : 0;
  if (base == 0) return std::string_view::npos;
  size_t end = at + 2;
  value = 0;
  while (end < line.size() && DigitValue(line[end], base) >= 0) {
    // "&H1F" gives 1 * 16 + 15 = 31. Being a double, a long run of digits grows instead of
    // wrapping, and ends as kOverflow.
    value = value * base + DigitValue(line[end], base);
    ++end;
  }
  return end == at + 2 ? std::string_view::npos : end;
}

// A decimal number from `at`; the end of it, or npos when there is none.
size_t ReadDecimal(std::string_view line, size_t at, double& value) {
  std::string text;
  size_t end = at;
  if (end < line.size() && (line[end] == '+' || line[end] == '-')) text += line[end++];
  size_t digits = 0;
  while (end < line.size() && IsDigit(line[end])) text += line[end++], ++digits;
  if (end < line.size() && line[end] == '.') {
    text += line[end++];
    while (end < line.size() && IsDigit(line[end])) text += line[end++], ++digits;
  }
  // ".5" and "5." pass, but a lone sign or point has no digit and is refused.
  if (digits == 0) return std::string_view::npos;
  if (end < line.size() &&
      (line[end] == 'E' || line[end] == 'e' || line[end] == 'D' || line[end] == 'd')) {
    size_t exponent = end + 1;
    // strtod does not know D as an exponent mark, so "1D3" is handed over as "1e3".
    std::string tail = "e";
    if (exponent < line.size() && (line[exponent] == '+' || line[exponent] == '-')) {
      tail += line[exponent++];
    }
    const size_t first_digit = exponent;
    while (exponent < line.size() && IsDigit(line[exponent])) tail += line[exponent++];
    if (exponent > first_digit) {
      text += tail;
      end = exponent;
    } else {
      end = exponent;  // "1E" and "1E+" stand for an exponent of 0
    }
  }
  value = std::strtod(text.c_str(), nullptr);
  return end;
}

}  // namespace

NumberReading ReadNumber(std::string_view line) {
  size_t at = SkipBlanks(line, 0);
  if (at == line.size()) return {NumberReading::Status::kNumber, 0.0f};
  double value = 0;
  const size_t end = line[at] == '&' ? ReadRadix(line, at, value) : ReadDecimal(line, at, value);
  if (end == std::string_view::npos || SkipBlanks(line, end) != line.size()) {
    return {NumberReading::Status::kRedo, 0.0f};
  }
  // Tested while still a double, because converting a value beyond float's range is undefined:
  // "1E39" stops here.
  if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) {
    return {NumberReading::Status::kOverflow, 0.0f};
  }
  return {NumberReading::Status::kNumber, static_cast<float>(value)};
}

}  // namespace zimvel
