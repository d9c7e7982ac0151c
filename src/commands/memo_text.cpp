/*
 * Turns typed text into a memo's bytes and refuses what the data file could not give back
 * unchanged. SplitLines cuts a text into views, which TakeMemo converts one by one through
 * TypedToCp437 and then checks. The checks run on the converted bytes, since a control byte can
 * come from a typed control character or from the Unicode character that maps to it.
 */
#include "commands/memo_text.h"

#include <cstdio>

#include "base/cp437.h"
#include "base/utf8.h"
#include "store/end_mark.h"

namespace zimvel {
namespace {

constexpr char kNul = '\0';

std::string CodePoint(char32_t ch) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(ch));
  return name;
}

// What is wrong with one line of the memo, in code page 437 bytes.
std::optional<std::string> LineFault(std::string_view line) {
  for (const char c : line) {
    if (c == kNul) return "a NUL byte, which the file would drop";
    if (c == kCtrlZ) {
      return "a Ctrl-Z (byte 26, typed as U+2192 in UTF-8), where every reader would stop";
    }
    if (c == kCarriageReturn) {
      return "a carriage return (byte 13, typed as U+266A in UTF-8), where the line would end";
    }
  }
  if (!line.empty() && line.back() == kLineFeed) {
    return "a line feed (byte 10, typed as U+25D9 in UTF-8) at the end, which would join the next "
           "line";
  }
  return std::nullopt;
}

}  // namespace

// The views point into `text`, whose bytes must outlive them. "a\r\n\nb" gives "a", "" and "b";
// "a\n" gives only "a", as nothing is left after its line feed.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find(kLineFeed);
    std::string_view line = text.substr(0, end);
    // Only a CR right before a found LF is part of the line end; in a last line "a\r" it stays,
    // for LineFault to refuse.
    if (end != std::string_view::npos && !line.empty() && line.back() == kCarriageReturn) {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::string> TypedToCp437(std::string_view typed, TextForm form, std::string& bytes) {
  if (form == TextForm::kBytes) {
    bytes.assign(typed);
    return std::nullopt;
  }
  bytes.clear();
  // Each character takes at least one byte of UTF-8 and yields exactly one, so this is room
  // enough.
  bytes.reserve(typed.size());
  for (size_t at = 0; at < typed.size();) {
    // Kept for the message, because NextUtf8 moves `at`.
    const size_t start = at;
    const std::optional<char32_t> ch = NextUtf8(typed, at);
    if (!ch) {
      char where[64];
      std::snprintf(where, sizeof where, "not UTF-8 (byte 0x%02X at byte %zu of the line)",
                    static_cast<unsigned char>(typed[start]), start + 1);
      return where;
    }
    if (*ch < 0x80) {  // ASCII stands for itself, control characters too
      bytes.push_back(static_cast<char>(*ch));
      continue;
    }
    const std::optional<uint8_t> byte = UnicodeToCp437(*ch);
    if (!byte) return CodePoint(*ch) + ", a character code page 437 cannot hold";
    bytes.push_back(static_cast<char>(*byte));
  }
  return std::nullopt;
}

std::optional<MemoRefusal> TakeMemo(std::span<const std::string_view> typed, TextForm form,
                                    MemoText& memo) {
  // After a refusal `memo` keeps what was converted up to there, so its contents count only when
  // none is returned.
  memo.title.clear();
  memo.lines.clear();
  if (typed.empty()) return MemoRefusal{0, "the title is empty"};
  // The empty case has returned above; otherwise this subtraction would wrap around.
  memo.lines.reserve(typed.size() - 1);
  for (size_t n = 0; n < typed.size(); ++n) {
    std::string& bytes = n == 0 ? memo.title : memo.lines.emplace_back();
    if (std::optional<std::string> why = TypedToCp437(typed[n], form, bytes)) {
      return MemoRefusal{n, std::move(*why)};
    }
    if (std::optional<std::string> why = LineFault(bytes)) return MemoRefusal{n, std::move(*why)};
    if (n == 0 && bytes.find_first_not_of(' ') == std::string::npos) {
      return MemoRefusal{0, bytes.empty() ? "the title is empty" : "the title is all blanks"};
    }
    if (n > 0 && IsEndMark(bytes)) {
      return MemoRefusal{n, "a line that is exactly \"**\" would end the memo early"};
    }
  }
  return std::nullopt;
}

}  // namespace zimvel
