// Text coming in from the shell (standard input, an editor's file, an import, a title typed on
// the command line) made into a memo of code page 437 bytes, and every check that a memo must
// pass before anything is written: what the file cannot hold, or would read back otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/text_out.h"
#include "store/memos.h"

namespace zimvel {

// Why a memo cannot be saved: at which of its lines (0 the title, 1 its first line) and what
// is wrong there.
struct MemoRefusal {
  uint64_t line = 0;
  std::string reason;
};

// The lines of a text: each ends in LF or CR LF, and the last may have no line end. An empty
// text has no line; a CR alone stays in its line (the checks refuse it).
std::vector<std::string_view> SplitLines(std::string_view text);

// One line as typed into code page 437 bytes: under kUnicode UTF-8, each character its byte of
// the terminal's table (ASCII as it is); under kBytes the bytes as they are. The reason, when
// the line holds what no code page 437 byte stands for (not UTF-8, a character it cannot hold).
std::optional<std::string> TypedToCp437(std::string_view typed, TextForm form, std::string& bytes);

// `typed[0]` as the title and the rest as the memo's lines, converted (TypedToCp437) into
// `memo` and checked: a title that is empty or all blanks; a NUL or a Ctrl-Z anywhere (it would
// vanish, or end the file for every reader); a CR anywhere or a line feed that ends a line (the
// line would end there, or take in the next); a line that is exactly "**" (it would end the
// memo early). Lines may be of any length, the memo of any number of lines; an empty body is
// fine. The first refusal found, line by line, or none.
std::optional<MemoRefusal> TakeMemo(std::span<const std::string_view> typed, TextForm form,
                                    MemoText& memo);

}  // namespace zimvel
