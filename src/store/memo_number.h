// The memo number typed at the memo list's prompt is kept as a float, and the screens compare
// it with their count of memos as a float: a number that is not whole meets no memo, and past
// 16,777,216 several counts meet the same number.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace zimvel {

// Count `n` (from 1) meets `chosen`.
inline bool CountMeets(uint64_t n, float chosen) {
  return static_cast<float>(n) == chosen;
}

// The first count that meets `chosen`; none when no count a pass can reach does.
inline std::optional<uint64_t> FirstCountMeeting(float chosen) {
  constexpr float kCountsEnd = 2147483648.0f;  // the counts are ints
  if (!(chosen >= 1 && chosen <= kCountsEnd) || std::floor(chosen) != chosen) return std::nullopt;
  auto n = static_cast<uint64_t>(chosen);
  while (CountMeets(n - 1, chosen)) --n;  // the counts below that round to it
  return n;
}

// The memo counts a choice names, first to last: one for a whole number given as such, a run
// of them for a typed number past 16,777,216, none (empty) for a number that meets no count.
struct MemoCounts {
  uint64_t first = 0;  // 0 when empty
  uint64_t last = 0;

  bool Empty() const { return first == 0; }
  // The counts a number typed at a prompt meets.
  static MemoCounts Meeting(float chosen) {
    const std::optional<uint64_t> first = FirstCountMeeting(chosen);
    if (!first) return {};
    uint64_t last = *first;
    while (CountMeets(last + 1, chosen)) ++last;
    return {*first, last};
  }
  // Memo n alone.
  static MemoCounts Just(uint64_t n) { return {n, n}; }
};

}  // namespace zimvel
