// Where a text first stands in a run of bytes: looked for 32 or 16 bytes at a time by two of
// its bytes together, the least common in memo text, each place where both stand then compared
// whole. glibc's memmem takes several times longer on memo text, where the text's first
// letters are common.
#pragma once

#include <cstddef>
#include <string_view>

namespace zimvel {

// A text to look for (which must outlive it), with the two of its bytes a block is first looked
// at for, chosen once for the whole search: the least common in memo text, so that few places
// hold both (a text's first and last byte are often a capital and a blank, which stand together
// in every title).
class SoughtText {
 public:
  explicit SoughtText(std::string_view text);
  std::string_view Text() const { return text_; }
  // The two places in the text, the rarer byte's first (the earlier on a tie); for a text of
  // two bytes or more.
  size_t First() const { return first_; }
  size_t Second() const { return second_; }

 private:
  std::string_view text_;
  size_t first_ = 0;
  size_t second_ = 1;
};

// The first place of the text in [begin, end), or null; `begin` itself for an empty text.
const char* FindText(const char* begin, const char* end, const SoughtText& text);

// The ways the search can run on this machine, each giving the same result; tests run each.
enum class SearchWay { kBytes, kSse2, kAvx2 };
bool CanSearch(SearchWay way);
const char* FindTextBy(SearchWay way, const char* begin, const char* end, const SoughtText& text);

}  // namespace zimvel
