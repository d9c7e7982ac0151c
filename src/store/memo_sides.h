// A memo file as a merge reads it: memo by memo as the screens read it, each memo kept as where
// its bytes lie in the file and a number that equal memos share, never as its text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zimvel {

// Numbers memos by their bytes, from 0: equal bytes, equal numbers (a 128-bit digest and the
// length tell them apart, so two different memos share a number with a chance of about one in
// 2^100 for files of millions of memos). One numbering for all the files a merge reads.
class MemoNumbering {
 public:
  struct Digest {
    uint64_t low = 0;
    uint64_t high = 0;
    bool operator==(const Digest&) const = default;
  };
  uint32_t NumberOf(const Digest& digest);
  uint32_t Count() const { return count_; }

 private:
  struct Slot {
    Digest digest;
    uint32_t number_plus_one = 0;  // 0: empty
  };
  std::vector<Slot> slots_;
  uint32_t count_ = 0;
};

// One memo of a file: its bytes from `start`, the title line through the end line and its line
// end as the reader took them (to the end of what is read, for a last memo without its end
// line), and what it needs before another memo may follow it in a file.
struct MemoSpan {
  // What a memo needs before another memo follows it, so that readers meet both as they were.
  enum class Finish : uint8_t {
    kNothing,        // its end line ends in CR LF
    kLoneCr,         // its end line ends in a lone CR: a LF, before a memo that starts with one
    kBare,           // its end line ends the file or meets a Ctrl-Z: CR LF
    kOpen,           // no end line, its last line ended with the file: CR LF and "**" CR LF
    kOpenAfterLf,    // the same, its last line's text ending in a LF: a blank first
    kOpenAfterCr,    // no end line, its last line ends in a lone CR: LF and "**" CR LF
    kOpenAfterCrLf,  // no end line, its last line ends in CR LF: "**" CR LF
  };
  uint64_t start = 0;  // 0-based
  uint64_t length = 0;
  uint32_t number = 0;  // MemoNumbering's
  Finish finish = Finish::kNothing;
  bool starts_with_lf = false;  // its first byte is a LF
};

// A memo file read whole: its memos in order and what follows the first Ctrl-Z.
struct MemoSideFile {
  int fd = -1;  // not owned
  std::vector<MemoSpan> memos;
  uint64_t tail_start = 0;  // the first Ctrl-Z, or the end
  uint64_t tail_length = 0;
  MemoNumbering::Digest tail_digest;
};

// Reads the open file `fd` (named `name` in its failures) from its first byte, memo by memo as
// the memo list reads it, numbering each memo by `numbering`. Memory: one MemoSpan a memo and
// the reading's buffer, whatever the memos hold.
MemoSideFile ReadMemoSide(int fd, const std::string& name, MemoNumbering& numbering);

// The bytes to write between `memo` and a memo `next_starts_with_lf` or not, so that readers
// take both as they took each in its own file; empty for most.
std::string_view FinishBefore(const MemoSpan& memo, bool next_starts_with_lf);

// The title of the memo at `start` of `fd`, as the memo list shows it.
std::string TitleAt(int fd, const std::string& name, uint64_t start);

}  // namespace zimvel
