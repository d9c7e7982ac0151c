// How a data file reads, written out plainly a byte at a time for the tests and fuzzers to
// hold the program's fast reader and its passes against: the lines with their 1-based
// positions, and the memos they make.
//
// Reading stops at a Ctrl-Z (the first after where it starts). A NUL is dropped. A CR ends a line
// and takes the LF right after it along, except when the line so far ends in an LF: that CR stays
// in the line. A lone LF stays in the line. The last line may end at the end of the file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zimvel::model {

struct ModelLine {
  uint64_t position;  // 1-based, of the line's first byte
  std::string text;
};

// Where the next `c` from `at` stands in bytes before `end`, or `end`.
inline size_t NextOf(char c, std::string_view bytes, size_t at, size_t end) {
  const void* found = std::memchr(bytes.data() + at, c, end - at);
  return found == nullptr ? end
                          : static_cast<size_t>(static_cast<const char*>(found) - bytes.data());
}

// The lines from 1-based byte `from` on, each up to `limit` of them.
inline std::vector<ModelLine> ModelLines(std::string_view bytes, uint64_t from = 1,
                                         size_t limit = SIZE_MAX) {
  size_t end = bytes.find('\x1a', from - 1);
  if (end == std::string_view::npos) end = bytes.size();
  std::vector<ModelLine> lines;
  size_t at = from - 1;
  while (at < end && lines.size() < limit) {
    ModelLine line{at + 1, {}};
    while (at < end) {
      // The plain bytes up to the next NUL or CR go into the line as they are.
      const size_t stop = std::min(NextOf('\r', bytes, at, end), NextOf('\0', bytes, at, end));
      line.text.append(bytes.substr(at, stop - at));
      at = stop;
      if (at == end) break;
      if (bytes[at++] == '\0') continue;
      if (!line.text.empty() && line.text.back() == '\n') {
        line.text += '\r';
        continue;
      }
      if (at < end && bytes[at] == '\n') ++at;
      break;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// A memo: its title line, then its lines through its end line "**" (none when the file ends
// first). `first_line` indexes its title among the file's lines.
struct ModelMemo {
  size_t first_line = 0;
  std::vector<std::string> lines;  // the title first
  bool ended = false;
};

inline std::vector<ModelMemo> ModelMemos(const std::vector<ModelLine>& lines) {
  std::vector<ModelMemo> memos;
  for (size_t i = 0; i < lines.size();) {
    ModelMemo memo;
    memo.first_line = i;
    memo.lines.push_back(lines[i++].text);  // a title is never an end line
    while (i < lines.size() && !memo.ended) {
      memo.lines.push_back(lines[i].text);
      memo.ended = lines[i++].text == "**";
    }
    memos.push_back(std::move(memo));
  }
  return memos;
}

inline std::vector<ModelMemo> ModelMemos(std::string_view bytes) {
  return ModelMemos(ModelLines(bytes));
}

// The data file a removal of memo `index` (0-based) writes: every other line, each ending
// CR LF (but a last line ending in a LF, which a CR LF after it would lengthen), then everything
// from the first Ctrl-Z on as it was, unless that is Ctrl-Z bytes alone.
inline std::string WithoutMemo(std::string_view bytes, size_t index) {
  const std::vector<ModelLine> lines = ModelLines(bytes);
  const std::vector<ModelMemo> memos = ModelMemos(lines);
  const size_t first = memos[index].first_line;
  const size_t after = first + memos[index].lines.size();
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i >= first && i < after) continue;
    out += lines[i].text;
    if (!lines[i].text.ends_with('\n')) out += "\r\n";
  }
  const size_t ctrl_z = bytes.find('\x1a');
  if (ctrl_z != std::string_view::npos &&
      bytes.find_first_not_of('\x1a', ctrl_z) != std::string_view::npos) {
    out += bytes.substr(ctrl_z);
  }
  return out;
}

}  // namespace zimvel::model
