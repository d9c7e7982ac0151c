// Reading back what `export` writes: a JSON array of memos, each an object
// {"number": N, "title": "...", "lines": ["...", ...]}. Keys may come in any order and
// "number" may be left out (the memos are numbered where they land); no other key is taken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zimvel {

// One memo as the JSON holds it: its strings in UTF-8, escapes undone.
struct JsonMemo {
  std::string title;
  std::vector<std::string> lines;
};

// The memos of `json` in order into `memos`; false, with `why` saying where and what, when it
// is not such an array.
bool ReadMemosJson(std::string_view json, std::vector<JsonMemo>& memos, std::string& why);

}  // namespace zimvel
