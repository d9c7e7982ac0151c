/*
 * Pairs up equal elements of two number sequences along a shortest edit path, leaving out
 * stretches too costly to search. AlignSequences drops the values that only one side has, notes
 * where each kept element stood, and hands the shortened copies to Aligner. Compare trims equal
 * ends, asks Bisect for a point on the path and recurses on both sides of it. The pairs hold
 * positions in the shortened copies until AlignSequences translates them at the end.
 */
#include "base/sequence_align.h"

#include <algorithm>
#include <cstddef>

namespace zimvel {
namespace {

// Work a split may take (frontier steps) before the stretch is given up as unmatched.
constexpr int64_t kWorkPerSplit = int64_t{1} << 28;
// Takes over once n + m exceeds 2^22, where the budget's share falls below 64 rounds.
constexpr int64_t kLeastDepth = 64;

class Aligner {
 public:
  Aligner(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
          std::vector<AlignedPair>& out)
      : a_(a), b_(b), out_(out) {}

  // Matches of a[a_lo, a_hi) against b[b_lo, b_hi), appended in order.
  void Compare(int64_t a_lo, int64_t a_hi, int64_t b_lo, int64_t b_hi) {
    while (a_lo < a_hi && b_lo < b_hi && a_[a_lo] == b_[b_lo]) Match(a_lo++, b_lo++);
    // The equal tail is measured now but appended last, so that out_ stays in rising order. For 1
    // 2 3 9 against 1 4 3 9, (0, 0) is matched first, suffix becomes 2, the middle 2 against 4
    // gives nothing, and (2, 2) and (3, 3) follow.
    int64_t suffix = 0;
    while (a_lo < a_hi - suffix && b_lo < b_hi - suffix &&
           a_[a_hi - suffix - 1] == b_[b_hi - suffix - 1]) {
      ++suffix;
    }
    a_hi -= suffix;
    b_hi -= suffix;
    if (a_lo < a_hi && b_lo < b_hi) {
      int64_t x = 0;
      int64_t y = 0;
      // Bisect records no pairs: the equal run at the split is picked up by the trimming in the
      // two calls.
      if (Bisect(a_lo, a_hi - a_lo, b_lo, b_hi - b_lo, x, y)) {
        Compare(a_lo, a_lo + x, b_lo, b_lo + y);
        Compare(a_lo + x, a_hi, b_lo + y, b_hi);
      }
    }
    for (int64_t k = 0; k < suffix; ++k) Match(a_hi + k, b_hi + k);
  }

 private:
  void Match(int64_t i, int64_t j) {
    out_.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(j)});
  }

  // The middle snake of a[a0, a0 + n) against b[b0, b0 + m), both not empty, their first and
  // last elements different: where a shortest edit path crosses the middle, as (x, y) from
  // (a0, b0). False when the budget ran out first, or (never on a shortest path) the split
  // would not make the problem smaller.
  bool Bisect(int64_t a0, int64_t n, int64_t b0, int64_t m, int64_t& split_x, int64_t& split_y) {
    const int64_t full = (n + m + 1) / 2;
    // One shared element already makes the path at most n + m - 2 steps, so searching from both
    // ends with d below `full` finds it. With n + m = 2^20 the budget allows only 256 rounds.
    const int64_t max_d = std::min(full, std::max(kLeastDepth, kWorkPerSplit / (n + m)));
    const int64_t offset = max_d + 1;
    const auto length = static_cast<size_t>(2 * max_d + 3);
    forward_.assign(length, -1);
    reverse_.assign(length, -1);
    // Diagonal k is x - y. This seed on diagonal 1 makes round 0 start at x = 0, y = 0.
    forward_[static_cast<size_t>(offset + 1)] = 0;
    reverse_[static_cast<size_t>(offset + 1)] = 0;
    const int64_t delta = n - m;
    // The path's length has the parity of delta. An odd one, 2d - 1 steps, is completed by the
    // forward side's round d, an even one by the reverse side's, so just one loop tests for a
    // meeting.
    const bool front = (delta % 2) != 0;  // the forward path meets the reverse one
    int64_t k1_start = 0;
    int64_t k1_end = 0;
    int64_t k2_start = 0;
    int64_t k2_end = 0;
    const auto at = [offset](std::vector<int64_t>& v, int64_t k) -> int64_t& {
      return v[static_cast<size_t>(offset + k)];
    };
    const auto inside = [offset, length](int64_t k) {
      return offset + k >= 0 && offset + k < static_cast<int64_t>(length);
    };
    for (int64_t d = 0; d < max_d; ++d) {
      for (int64_t k1 = -d + k1_start; k1 <= d - k1_end; k1 += 2) {
        // Keeps the farther of two moves: down from k1 + 1, skipping an element of b, or right
        // from k1 - 1, skipping one of a.
        int64_t x1 = (k1 == -d || (k1 != d && at(forward_, k1 - 1) < at(forward_, k1 + 1)))
                         ? at(forward_, k1 + 1)
                         : at(forward_, k1 - 1) + 1;
        int64_t y1 = x1 - k1;
        while (x1 < n && y1 < m && a_[a0 + x1] == b_[b0 + y1]) {
          ++x1;
          ++y1;
        }
        at(forward_, k1) = x1;
        // Past the edge, this diagonal is left out of later rounds: if k1 = 5 runs off in round 5,
        // round 6 stops at 4.
        if (x1 > n) {
          k1_end += 2;
        } else if (y1 > m) {
          k1_start += 2;
        } else if (front) {
          // Reverse positions count back from the ends, so the same diagonal has number delta - k1
          // there; it may lie outside the array or be unreached (-1).
          const int64_t k2 = delta - k1;
          if (inside(k2) && at(reverse_, k2) != -1 && x1 >= n - at(reverse_, k2)) {
            return Split(x1, y1, n, m, split_x, split_y);
          }
        }
      }
      for (int64_t k2 = -d + k2_start; k2 <= d - k2_end; k2 += 2) {
        int64_t x2 = (k2 == -d || (k2 != d && at(reverse_, k2 - 1) < at(reverse_, k2 + 1)))
                         ? at(reverse_, k2 + 1)
                         : at(reverse_, k2 - 1) + 1;
        int64_t y2 = x2 - k2;
        while (x2 < n && y2 < m && a_[a0 + n - x2 - 1] == b_[b0 + m - y2 - 1]) {
          ++x2;
          ++y2;
        }
        at(reverse_, k2) = x2;
        if (x2 > n) {
          k2_end += 2;
        } else if (y2 > m) {
          k2_start += 2;
        } else if (!front) {
          const int64_t k1 = delta - k2;
          if (inside(k1) && at(forward_, k1) != -1) {
            const int64_t x1 = at(forward_, k1);
            if (x1 >= n - x2) return Split(x1, x1 - k1, n, m, split_x, split_y);
          }
        }
      }
    }
    return false;
  }

  static bool Split(int64_t x, int64_t y, int64_t n, int64_t m, int64_t& split_x,
                    int64_t& split_y) {
    // A corner would give Compare the same stretch again, without end.
    if ((x == 0 && y == 0) || (x == n && y == m)) return false;
    split_x = x;
    split_y = y;
    return true;
  }

  const std::vector<uint32_t>& a_;
  const std::vector<uint32_t>& b_;
  std::vector<AlignedPair>& out_;
  // Shared by all levels of the recursion: Bisect is done with them before Compare recurses.
  std::vector<int64_t> forward_;
  std::vector<int64_t> reverse_;
};

// The elements of `seq` whose value occurs in `other`, and where each stood.
void KeepShared(std::span<const uint32_t> seq, const std::vector<uint32_t>& counts_in_other,
                std::vector<uint32_t>& kept, std::vector<uint32_t>& index) {
  for (size_t i = 0; i < seq.size(); ++i) {
    if (seq[i] < counts_in_other.size() && counts_in_other[seq[i]] > 0) {
      kept.push_back(seq[i]);
      index.push_back(static_cast<uint32_t>(i));
    }
  }
}

std::vector<uint32_t> Counts(std::span<const uint32_t> seq, size_t values) {
  std::vector<uint32_t> counts(values, 0);
  for (const uint32_t v : seq) ++counts[v];
  return counts;
}

}  // namespace

std::vector<AlignedPair> AlignSequences(std::span<const uint32_t> a, std::span<const uint32_t> b) {
  uint32_t top = 0;
  for (const uint32_t v : a) top = std::max(top, v);
  for (const uint32_t v : b) top = std::max(top, v);
  // Widened before adding 1, so that the largest uint32_t does not wrap to 0.
  const size_t values = a.empty() && b.empty() ? 0 : size_t{top} + 1;
  std::vector<uint32_t> a_kept;
  std::vector<uint32_t> a_index;
  std::vector<uint32_t> b_kept;
  std::vector<uint32_t> b_index;
  KeepShared(a, Counts(b, values), a_kept, a_index);
  KeepShared(b, Counts(a, values), b_kept, b_index);
  std::vector<AlignedPair> pairs;
  Aligner aligner(a_kept, b_kept, pairs);
  aligner.Compare(0, static_cast<int64_t>(a_kept.size()), 0, static_cast<int64_t>(b_kept.size()));
  for (AlignedPair& pair : pairs) pair = {a_index[pair.a], b_index[pair.b]};
  return pairs;
}

}  // namespace zimvel
