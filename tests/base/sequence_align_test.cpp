// The alignment of two sequences against the longest common subsequence found by dynamic
// programming, on random sequences small enough for it, and on the shapes that stress the
// middle-snake search: one side empty, all different, long equal runs, one change at each end.
#include "base/sequence_align.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zimvel {
namespace {

using Seq = std::vector<uint32_t>;

size_t LcsLength(const Seq& a, const Seq& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1, 0));
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = a[i - 1] == b[j - 1] ? d[i - 1][j - 1] + 1 : std::max(d[i - 1][j], d[i][j - 1]);
    }
  }
  return d[a.size()][b.size()];
}

// The pairs rise on both sides and match equal elements; returns how many.
size_t CheckedPairs(const Seq& a, const Seq& b) {
  const std::vector<AlignedPair> pairs = AlignSequences(a, b);
  for (size_t n = 0; n < pairs.size(); ++n) {
    EXPECT_LT(pairs[n].a, a.size());
    EXPECT_LT(pairs[n].b, b.size());
    if (pairs[n].a >= a.size() || pairs[n].b >= b.size()) return 0;
    EXPECT_EQ(a[pairs[n].a], b[pairs[n].b]);
    if (n > 0) {
      EXPECT_GT(pairs[n].a, pairs[n - 1].a);
      EXPECT_GT(pairs[n].b, pairs[n - 1].b);
    }
  }
  return pairs.size();
}

TEST(SequenceAlignTest, FindsALongestCommonSubsequenceOnRandomSequences) {
  std::mt19937 random(42);
  for (int n = 0; n < 20000; ++n) {
    const int alphabet = 1 + static_cast<int>(random() % 6);
    Seq a(random() % 14);
    Seq b(random() % 14);
    for (uint32_t& x : a) x = static_cast<uint32_t>(random() % static_cast<unsigned>(alphabet));
    for (uint32_t& x : b) x = static_cast<uint32_t>(random() % static_cast<unsigned>(alphabet));
    ASSERT_EQ(CheckedPairs(a, b), LcsLength(a, b)) << "case " << n;
  }
}

TEST(SequenceAlignTest, Shapes) {
  Seq long_run(5000, 7);
  Seq changed_ends = long_run;
  changed_ends.front() = 1;
  changed_ends.back() = 2;
  Seq counting(3000);
  for (uint32_t i = 0; i < counting.size(); ++i) counting[i] = i;
  Seq reversed(counting.rbegin(), counting.rend());
  Seq every_other;
  for (uint32_t i = 0; i < counting.size(); i += 2) every_other.push_back(i);
  struct Case {
    const char* what;
    Seq a, b;
    size_t pairs;
  };
  const Case cases[] = {
      {"both empty", {}, {}, 0},
      {"one empty", counting, {}, 0},
      {"all different", counting, Seq(3000, 5000), 0},
      {"equal", counting, counting, 3000},
      {"a long run with both ends changed", long_run, changed_ends, 4998},
      {"every other one removed", counting, every_other, 1500},
      {"reversed", counting, reversed, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckedPairs(c.a, c.b), c.pairs) << c.what;
}

}  // namespace
}  // namespace zimvel
