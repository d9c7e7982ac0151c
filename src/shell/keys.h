// Keystrokes as the console's keyboard queue holds them: a character byte, or an extended key
// (a zero byte followed by the key's scan code).
#pragma once

#include <cstdint>
#include <string>

namespace zimvel {

// Scan codes of the extended keys the program and its line editor tell apart.
namespace scan {
inline constexpr uint8_t kF1 = 59;  // F1..F10 are 59..68
inline constexpr uint8_t kF10 = 68;
inline constexpr uint8_t kHome = 71;
inline constexpr uint8_t kUp = 72;
inline constexpr uint8_t kPageUp = 73;
inline constexpr uint8_t kLeft = 75;
inline constexpr uint8_t kRight = 77;
inline constexpr uint8_t kEnd = 79;
inline constexpr uint8_t kDown = 80;
inline constexpr uint8_t kPageDown = 81;
inline constexpr uint8_t kInsert = 82;
inline constexpr uint8_t kDelete = 83;
inline constexpr uint8_t kCtrlLeft = 115;
inline constexpr uint8_t kCtrlRight = 116;
inline constexpr uint8_t kCtrlEnd = 117;
inline constexpr uint8_t kCtrlPageDown = 118;
inline constexpr uint8_t kCtrlHome = 119;
inline constexpr uint8_t kF11 = 133;
inline constexpr uint8_t kF12 = 134;
}  // namespace scan

// One key press. `code` 1..255 is a character; `code` 0 is an extended key named by `scan`.
struct KeyStroke {
  uint8_t code = 0;
  uint8_t scan = 0;

  static constexpr KeyStroke Char(uint8_t c) { return {c, 0}; }
  static constexpr KeyStroke Extended(uint8_t s) { return {0, s}; }
  // F1..F12 by number.
  static constexpr KeyStroke Function(int n) {
    return Extended(static_cast<uint8_t>(n <= 10 ? scan::kF1 + n - 1 : scan::kF11 + n - 11));
  }

  bool IsExtended() const { return code == 0; }
  // 1..12 for a function key, else 0.
  int FunctionNumber() const {
    if (!IsExtended()) return 0;
    if (scan >= scan::kF1 && scan <= scan::kF10) return scan - scan::kF1 + 1;
    if (scan == scan::kF11 || scan == scan::kF12) return scan - scan::kF11 + 11;
    return 0;
  }
  // The text `ReadKey` returns for it: one character, or a zero byte and the scan code.
  std::string Text() const {
    return IsExtended() ? std::string{'\0', static_cast<char>(scan)}
                        : std::string(1, static_cast<char>(code));
  }
  friend bool operator==(KeyStroke, KeyStroke) = default;
};

}  // namespace zimvel
