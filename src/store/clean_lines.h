// The fast way through the data file's common case: lines that each end CR LF, holding no NUL,
// no Ctrl-Z and no CR or LF of their own. Over such lines, reading line by line and taking
// the bytes as they stand agree, so a long pass can look at 64 bytes at a time instead of
// reading one line at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zimvel {

struct CleanLines {
  size_t length = 0;      // bytes of whole clean lines from the start, line ends included
  bool end_line = false;  // the last of them is "**": the scan stopped after it
};

// Where a scan stops early: after the first end line, after the first end line that is not
// the first line (a memo's title never is one), or nowhere.
enum class StopAt { kEndLine, kEndLinePastTitle, kNothing };

// From `begin`, the start of a line, over whole clean lines of [begin, end): stops after an
// end line as `stop` says, else at the last line end before a byte that needs careful reading
// (or before `end`). Bytes up to 64 past `end` must be readable.
CleanLines ScanCleanLines(const char* begin, const char* end, StopAt stop);

struct CleanMemos {
  size_t length = 0;      // bytes of whole clean memos from the start
  uint64_t memos = 0;     // how many
  size_t last_start = 0;  // where the last of them starts, when there is one
};

// Where a memo a sweep passes starts (bytes from its `begin`) and how long its title is (the
// bytes before the title's CR). The sweep finds the title in the same look at the bytes as
// the end lines.
struct MemoAt {
  uint32_t start;
  uint32_t title_length;
};
// The room a sweep of `length` bytes may need for them: a memo is at least 6 bytes.
constexpr size_t MemosAtRoom(size_t length) {
  return length / 6 + 1;
}

// What a sweep may note of each block of 64 bytes from its `begin`, a bit a byte (bit i for
// byte i): where a CR stands, and where a byte stands that is not plain: outside printable
// ASCII and neither CR nor LF (a tab, another control byte, DEL, the upper half of the code
// page), or the '"' or '\\' a JSON string escapes. Every other byte stands for itself in any
// text the commands write. The marks hold for the bytes of the memos swept, up to their end
// lines; bits past them mean nothing, and the entry after the last block the memos reach
// is all zeros (so that a look at the 64 bytes from any byte of theirs reads no further).
struct BlockMarks {
  uint64_t crs;
  uint64_t odd;
};
// The room for a sweep of `length` bytes.
constexpr size_t BlockMarksRoom(size_t length) {
  return length / 64 + 2;
}

// From `begin`, the start of a title, over whole clean memos of [begin, end), each a title and
// clean lines through the first end line after it, in one sweep: stops after `most` memos, or
// after the last whole one before a byte that needs careful reading (or before `end`). Bytes
// up to 64 past `end` must be readable. `memos_at`, when given, is told of each memo passed, in
// order; it has room for MemosAtRoom(end - begin), and [begin, end) is less than 4 GiB.
// `marks`, when given (with `memos_at`), gets the marks of each block the memos passed lie in;
// it has room for BlockMarksRoom(end - begin).
CleanMemos ScanCleanMemos(const char* begin, const char* end, uint64_t most,
                          MemoAt* memos_at = nullptr, BlockMarks* marks = nullptr);

// The ways the scan can run, each giving the same result: the byte model, and the one vector
// form at three widths; the widest this processor has is chosen at run time, and the tests run
// each it has.
enum class ScanWay { kBytes, kSse2, kAvx2, kAvx512 };
bool CanScan(ScanWay way);
CleanLines ScanCleanLinesBy(ScanWay way, const char* begin, const char* end, StopAt stop);
CleanMemos ScanCleanMemosBy(ScanWay way, const char* begin, const char* end, uint64_t most,
                            MemoAt* memos_at = nullptr, BlockMarks* marks = nullptr);

}  // namespace zimvel
