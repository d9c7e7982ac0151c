// What a data file needs before a memo is appended to it, so that the memo starts a memo of
// its own whatever the file ends with: a last line without its line end (a hand edit, LF line
// ends), a last memo without its end line (a truncated copy, a stray line after the last
// "**").
#pragma once

#include <cstdint>
#include <string>

namespace zimvel {

struct AppendCompletion {
  // Written right before the memo: what ends the file's last line, then "**" CR LF when its
  // last memo is still open. Empty for a file that ends with a whole memo.
  std::string bytes;
  // Where every reader stops: the first Ctrl-Z, or the end of the file.
  uint64_t readable_end = 0;
  // The memos before it, as every reader counts them (0 when not counted).
  uint64_t memos = 0;
};

// What the `size` bytes of the open file `fd` need, as the screens read them: where the first
// Ctrl-Z stands, and (with `count_memos`) how many memos come before it, take one pass: over
// every memo as the readers count them, or, not counting, over the bytes for a Ctrl-Z. How the
// last memo ends is read from the last lines alone whenever they tell (CompletionByEveryMemo
// when they do not).
AppendCompletion CompletionBeforeAppending(int fd, uint64_t size, bool count_memos = true);

// The same, reading every memo from the first byte.
AppendCompletion CompletionByEveryMemo(int fd, uint64_t size);

}  // namespace zimvel
