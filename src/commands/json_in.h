// Reading back what `export` writes: a JSON array of memos, each an object
// {"number": N, "title": "...", "lines": ["...", ...]}. Keys may come in any order and
// "number" may be left out (the memos are numbered where they land); no other key is taken.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zimvel {

// One memo as the JSON holds it: its strings in UTF-8, escapes undone.
struct JsonMemo {
  std::string title;
  std::vector<std::string> lines;
};

// Where the JSON text comes from, a block at a time: up to `room` of its next bytes into
// `into`; how many, 0 at its end, or -1 with errno set when the read fails.
using JsonBlocks = std::function<ssize_t(char* into, size_t room)>;

enum class JsonRead {
  kMemos,       // an array of memos, every one handed on
  kNotMemos,    // not such an array: `why` says where and what
  kUnreadable,  // a read failed (`error` its errno), wherever the text went wrong before it
};

struct JsonOutcome {
  JsonRead read = JsonRead::kMemos;
  std::string why;
  int error = 0;
};

// The memos of the text `blocks` gives, read to its end, each handed to `on_memo` as soon as it
// is read whole, with its number (1 the first); the memo given is valid until the call returns.
// Only a block and one memo are held at a time, however long the text. On a fault the memos
// before it have been handed on; the text is still read to its end, so that a read failing
// anywhere is what is told, as when the whole text is read first.
JsonOutcome ReadMemosJson(const JsonBlocks& blocks,
                          const std::function<void(const JsonMemo&, uint64_t)>& on_memo);

// The memos of `json` in order into `memos`; false, with `why` saying where and what, when it
// is not such an array.
bool ReadMemosJson(std::string_view json, std::vector<JsonMemo>& memos, std::string& why);

}  // namespace zimvel
