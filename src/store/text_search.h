// Where a text first stands in a run of bytes: looked for 32 or 16 bytes at a time by two of
// its bytes together, the least common in memo text, each place where both stand then compared
// whole. glibc's
// memmem takes several times longer on memo text, where the text's first letters are common.
#pragma once

#include <string_view>

namespace zimvel {

// The first place of `text` in [begin, end), or null; `begin` itself for an empty text.
const char* FindText(const char* begin, const char* end, std::string_view text);

// The ways the search can run on this machine, each giving the same result; tests run each.
enum class SearchWay { kBytes, kSse2, kAvx2 };
bool CanSearch(SearchWay way);
const char* FindTextBy(SearchWay way, const char* begin, const char* end, std::string_view text);

}  // namespace zimvel
