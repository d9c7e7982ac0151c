// The line that closes every memo, "**", and the two ways of testing for it.
#pragma once

#include <string_view>

namespace zimvel {

inline constexpr std::string_view kEndMark = "**";

// The bytes of the file format that end lines and the file itself.
inline constexpr char kCarriageReturn = '\r';
inline constexpr char kLineFeed = '\n';
inline constexpr char kCtrlZ = '\x1A';  // the end of the file for every reader

// The line is exactly "**".
inline bool IsEndMark(std::string_view line) {
  return line == kEndMark;
}

// The line is "**" once its leading blanks (spaces only, not tabs) are removed.
inline bool IsTrimmedEndMark(std::string_view line) {
  const size_t first = line.find_first_not_of(' ');
  return first != std::string_view::npos && line.substr(first) == kEndMark;
}

}  // namespace zimvel
