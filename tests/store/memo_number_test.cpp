// The chosen memo number meets the count the screens compare it with as a float: the first
// count that does, or none.
#include "store/memo_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zimvel {
namespace {

TEST(MemoNumber, FirstCountMeeting) {
  struct Case {
    float chosen;
    std::optional<uint64_t> first;
  };
  const Case cases[] = {
      {1, 1},
      {2000000, 2000000},
      {16777216, 16777216},  // the last count a float holds apart from the one before
      {2.5f, std::nullopt},
      {0, std::nullopt},
      {-3, std::nullopt},
      {std::numeric_limits<float>::quiet_NaN(), std::nullopt},
      {std::numeric_limits<float>::infinity(), std::nullopt},
      {4294967296.0f, std::nullopt},  // past every count
  };
  for (const Case& c : cases) EXPECT_EQ(FirstCountMeeting(c.chosen), c.first) << c.chosen;
}

// Past 16,777,216 floats are 2, 4, 8... apart: the first count is where its run begins.
TEST(MemoNumber, LargeNumbersMeetTheFirstCountOfTheirRun) {
  for (float chosen : {16777218.0f, 16777220.0f, 33554436.0f, 1e9f, 2147483648.0f}) {
    const std::optional<uint64_t> first = FirstCountMeeting(chosen);
    ASSERT_TRUE(first.has_value()) << chosen;
    EXPECT_TRUE(CountMeets(*first, chosen)) << chosen;
    EXPECT_FALSE(CountMeets(*first - 1, chosen)) << chosen;
  }
}

// The run of counts a typed number meets, whole: every count in it meets the number, the counts
// on either side do not.
TEST(MemoNumber, CountsMeetingARunFromFirstToLast) {
  EXPECT_TRUE(MemoCounts::Meeting(2.5f).Empty());
  EXPECT_TRUE(MemoCounts::Meeting(0).Empty());
  for (float chosen : {3.0f, 16777216.0f, 16777218.0f, 1e9f}) {
    const MemoCounts counts = MemoCounts::Meeting(chosen);
    ASSERT_FALSE(counts.Empty()) << chosen;
    EXPECT_FALSE(CountMeets(counts.first - 1, chosen)) << chosen;
    EXPECT_FALSE(CountMeets(counts.last + 1, chosen)) << chosen;
    for (uint64_t n = counts.first; n <= counts.last; ++n) EXPECT_TRUE(CountMeets(n, chosen));
  }
  EXPECT_EQ(MemoCounts::Meeting(3).last, 3u);
  EXPECT_GT(MemoCounts::Meeting(1e9f).last, MemoCounts::Meeting(1e9f).first);
}

}  // namespace
}  // namespace zimvel
