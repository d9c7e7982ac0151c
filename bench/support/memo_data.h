// Data files of many memos for the benchmarks, made the same way every time: titles of varied
// length, one to four body lines of 8 to 48 characters (no '*'), about 100 bytes a memo.
#pragma once

#include <cstdint>
#include <string>

namespace zimvel::bench {

struct MemoFileFacts {
  std::string path;
  uint64_t bytes = 0;
  int memos = 0;
  std::string first_title;
  std::string last_title;
  uint64_t first_memo_bytes = 0;     // title line through end line
  uint64_t last_title_position = 0;  // 1-based, as the memo screen records it
};

// Writes `memos` memos to `path`, replacing what was there, and makes them durable so that no
// later fsync pays for them.
MemoFileFacts WriteMemoFile(const std::string& path, int memos);

// Such a file as the program finds it in `dir` (Zimvel.Txt; the facts name it), and a copy of
// it beside it (master.txt, at `*copy`) to put it back from after a change.
MemoFileFacts WriteDataFile(const std::string& dir, int memos, std::string* copy);

// The title of memo `n` (from 1) in such a file.
std::string MemoTitle(int n);

}  // namespace zimvel::bench
