// Looking for a text a block at a time finds what looking byte by byte finds: at every place
// near the blocks' edges and the run's end, among near misses, and in random memo text.
#include "store/text_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace zimvel {
namespace {

// Where the plain way finds `text`, each faster way this machine can run (and the one FindText
// picks) checked to find it in the same place.
size_t Found(const std::string& bytes, const std::string& text) {
  const auto at = [&](SearchWay way) {
    const char* found =
        FindTextBy(way, bytes.data(), bytes.data() + bytes.size(), SoughtText(text));
    return found == nullptr ? std::string::npos : static_cast<size_t>(found - bytes.data());
  };
  const size_t plain = at(SearchWay::kBytes);
  for (const SearchWay way : {SearchWay::kSse2, SearchWay::kAvx2}) {
    if (!CanSearch(way)) continue;
    EXPECT_EQ(at(way), plain) << "way " << static_cast<int>(way);
  }
  const char* best = FindText(bytes.data(), bytes.data() + bytes.size(), SoughtText(text));
  EXPECT_EQ(best == nullptr ? std::string::npos : static_cast<size_t>(best - bytes.data()), plain);
  return plain;
}

TEST(TextSearch, EveryPlaceInRunsOfEveryLength) {
  // Rare bytes (capitals, digits) at the start, in the middle, at the end, and none.
  const std::string texts[] = {
      "x",        "xy",          "xyz",   "x-middle-y", std::string(40, 'q') + "!",
      "Memo 20 ", "the 7th day", "a b C", "ab"};
  for (const std::string& text : texts) {
    for (size_t length = text.size(); length <= 100; ++length) {
      for (size_t at = 0; at + text.size() <= length; ++at) {
        std::string bytes(length, 'a');
        bytes.replace(at, text.size(), text);
        ASSERT_EQ(Found(bytes, text), at) << text << " at " << at << " of " << length;
      }
      // Every byte in place but one, whichever the search looks at first: no match.
      for (size_t wrong = 0; wrong < text.size(); ++wrong) {
        std::string bytes(length, 'a');
        std::string near_miss = text;
        near_miss[wrong] = '#';
        bytes.replace(length - text.size(), text.size(), near_miss);
        ASSERT_EQ(Found(bytes, text), std::string::npos)
            << text << " wrong at " << wrong << " in " << length;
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
