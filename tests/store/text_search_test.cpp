// Looking for a text a block at a time finds what looking byte by byte finds: at every place
// near the blocks' edges and the run's end, among near misses, and in random memo text.
#include "store/text_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace zimvel {
namespace {

size_t Found(const std::string& bytes, const std::string& text) {
  const char* found = FindText(bytes.data(), bytes.data() + bytes.size(), text);
  return found == nullptr ? std::string::npos : static_cast<size_t>(found - bytes.data());
}

TEST(TextSearch, EveryPlaceInRunsOfEveryLength) {
  const std::string texts[] = {"x", "xy", "xyz", "x-middle-y", std::string(40, 'q') + "!"};
  for (const std::string& text : texts) {
    for (size_t length = text.size(); length <= 100; ++length) {
      for (size_t at = 0; at + text.size() <= length; ++at) {
        std::string bytes(length, 'a');
        bytes.replace(at, text.size(), text);
        ASSERT_EQ(Found(bytes, text), at) << text << " at " << at << " of " << length;
      }
      // Its first and last byte in place, a middle byte wrong: no match.
      if (text.size() >= 3) {
        std::string bytes(length, 'a');
        std::string near_miss = text;
        near_miss[1] = '#';
        bytes.replace(length - text.size(), text.size(), near_miss);
        ASSERT_EQ(Found(bytes, text), std::string::npos) << text << " in " << length;
      }
    }
  }
  EXPECT_EQ(Found("abc", ""), 0u);
  EXPECT_EQ(Found("", "a"), std::string::npos);
  EXPECT_EQ(Found("ab", "abc"), std::string::npos);
}

TEST(TextSearch, SameAsByteByByteInMemoText) {
  std::mt19937 random(17);
  const std::string letters = "Memo 12 ab\r\n*";
  for (int round = 0; round < 2000; ++round) {
    std::string bytes;
    for (size_t n = random() % 300; n > 0; --n) bytes += letters[random() % letters.size()];
    std::string text;
    for (size_t n = 1 + random() % 5; n > 0; --n) text += letters[random() % letters.size()];
    ASSERT_EQ(Found(bytes, text), bytes.find(text))
        << ::testing::PrintToString(bytes) << " " << ::testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace zimvel
