#include "commands/memo_commands.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "base/text.h"
#include "commands/memo_text.h"
#include "store/clean_lines.h"
#include "store/file_table.h"
#include "store/memo_reading.h"
#include "store/memos.h"

namespace zimvel {
namespace {

constexpr std::string_view kEndLineOut = "**\r\n";

// Each byte as UpperCase leaves it: a..z and the small accented letters of code page 437 that
// have a capital there become that capital.
struct CapitalTable {
  std::array<char, 256> of{};
  CapitalTable() {
    for (int byte = 0; byte < 256; ++byte) {
      of[static_cast<size_t>(byte)] = UpperCase(std::string(1, static_cast<char>(byte)))[0];
    }
  }
};

const std::array<char, 256>& Capitals() {
  static const CapitalTable table;
  return table.of;
}

class Matcher {
 public:
  explicit Matcher(const Search& search) : search_(search) {}

  bool Holds(std::string_view text) {
    if (!search_.ignore_case) return text.find(search_.text) != std::string_view::npos;
    const std::array<char, 256>& capitals = Capitals();
    folded_.resize(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
      folded_[i] = capitals[static_cast<unsigned char>(text[i])];
    }
    return folded_.find(search_.text) != std::string::npos;
  }

 private:
  const Search& search_;
  std::string folded_;
};

// The numbers a search writes, counted in place: the memos', and the lines' within a memo.
struct FoundNumbers {
  DecimalCount memo;
  DecimalCount line;
};

void WriteMatchingLine(TextOut& out, FoundNumbers& numbers, uint64_t memo, uint64_t line,
                       std::string_view text) {
  numbers.memo.To(memo);
  out.Count(numbers.memo);
  out.Plain(":");
  numbers.line.To(line);
  out.Count(numbers.line);
  out.Plain(":");
  out.Text(text);
  out.Plain("\n");
}

// A line as the data file holds it. A line that ends in a line feed can only have been the
// file's last (a CR after it would have been read into it): it goes out without a line end,
// which would join it, and is the last line written.
bool WriteFileLine(TextOut& out, std::string_view line) {
  out.Bytes(line);
  if (!line.empty() && line.back() == '\n') return false;
  out.Plain("\r\n");
  return true;
}

void JsonMemoStart(TextOut& out, DecimalCount& number, uint64_t memo, std::string_view title) {
  out.Plain(memo == 1 ? "\n  {\"number\": " : ",\n  {\"number\": ");
  number.To(memo);
  out.Count(number);
  out.Plain(", \"title\": \"");
  out.JsonString(title);
  out.Plain("\", \"lines\": [");
}

// Of a block of 64 bytes at `block` (from the run's start), the bits of the bytes in
// [from, to).
uint64_t BitsIn(size_t block, size_t from, size_t to) {
  const uint64_t from_on = from > block ? ~uint64_t{0} << (from - block) : ~uint64_t{0};
  const uint64_t before_to = to - block < 64 ? ~(~uint64_t{0} << (to - block)) : ~uint64_t{0};
  return from_on & before_to;
}

// The longest memo (its bytes before the end line) written at once, and the room it takes: the
// head, each of its bytes at most twice over (a CR LF becomes the separator), and a last copy
// of a block.
constexpr size_t kMostAtOnce = 4096;
constexpr size_t kRoomAtOnce = 64 + 2 * kMostAtOnce + 64;

// A plain memo's lines (each ending CR LF) one at a time, as MemoLines hands them on.
class PlainLines {
 public:
  explicit PlainLines(std::string_view lines) : rest_(lines) {}
  bool Next(std::string_view& line) {
    if (rest_.empty()) return false;
    const size_t cr = rest_.find('\r');
    line = rest_.substr(0, cr);
    rest_.remove_prefix(cr + 2);
    return true;
  }

 private:
  std::string_view rest_;
};

// A memo line by line, in `format`.
template <class Lines>
void WriteMemoLines(TextOut& out, ExportFormat format, DecimalCount& number, uint64_t memo,
                    Lines& lines) {
  std::string_view line;
  lines.Next(line);
  switch (format) {
    case ExportFormat::kJson:
      JsonMemoStart(out, number, memo, line);
      for (bool first = true; lines.Next(line); first = false) {
        out.Plain(first ? "\"" : ", \"");
        out.JsonString(line);
        out.Plain("\"");
      }
      out.Plain("]}");
      break;
    case ExportFormat::kMarkdown:
      out.Plain(memo == 1 ? "## " : "\n## ");
      out.Text(line);
      out.Plain("\n");
      for (bool first = true; lines.Next(line); first = false) {
        if (first) out.Plain("\n");
        out.Text(line);
        out.Plain("\n");
      }
      break;
    case ExportFormat::kText: {
      bool more = WriteFileLine(out, line);
      while (more && lines.Next(line)) more = WriteFileLine(out, line);
      if (more) out.Plain(kEndLineOut);
      break;
    }
  }
}

// A clean memo of a run, its bytes [start, lines_end) (the end line after them), as its JSON
// object at `at`, made of copies of a fixed size where the sweep's marks show that every byte
// but the line ends stands for itself in a JSON string: the common case. Returns where the
// object ends, or null for any other memo or a long one (what it wrote there meaning nothing).
// Room for kRoomAtOnce bytes at `at`; `number` has fewer than 16 digits.
char* JsonMemoAtOnce(char* at, const DecimalCount& number, bool first, const char* bytes,
                     const BlockMarks* marks, const MemoAt& memo, size_t lines_end) {
  const size_t start = memo.start;
  if (lines_end - start > kMostAtOnce || memo.title_length >= 64) [[unlikely]]
    return nullptr;
  // The head and the title, each piece copied as a block of 16 or 64 bytes (the opening from
  // either of its first two), the parts that count first: what a copy writes past them is
  // written over next.
  static constexpr char kOpen[17] = ",\n  {\"number\": ";
  static constexpr char kTitle[16] = ", \"title\": \"";
  static constexpr char kLines[16] = "\", \"lines\": [\"";
  std::memcpy(at, kOpen + (first ? 1 : 0), 16);
  at += first ? 14 : 15;
  at = TextOut::PutCount(at, number);
  std::memcpy(at, kTitle, 16);
  at += 12;
  std::memcpy(at, bytes + start, 64);
  at += memo.title_length;
  std::memcpy(at, kLines, 16);
  at += 14;
  char* const lines_at = at;
  // Then each line after the title, up to its CR: copied (a short one as a block of 64 bytes),
  // then the separator after it.
  static constexpr char kBetween[4] = {'"', ',', ' ', '"'};
  const size_t lines_start = start + memo.title_length + 2;
  const char* line = bytes + lines_start;
  const auto put_line = [&](const char* cr) {
    const auto length = static_cast<size_t>(cr - line);
    if (length <= 64) [[likely]] {
      std::memcpy(at, line, 64);
    } else {
      std::memcpy(at, line, length);
    }
    at += length;
    std::memcpy(at, kBetween, 4);
    at += 4;
    line = cr + 2;
  };
  // The title's odd bytes, from the two blocks it may reach into.
  const size_t title_block = start / 64;
  const unsigned shift = start % 64;
  const uint64_t title_odd =
      (marks[title_block].odd >> shift) | ((marks[title_block + 1].odd << 1) << (63 - shift));
  uint64_t odd = title_odd & ~(~uint64_t{0} << memo.title_length);  // title_length < 64
  // The lines' first two blocks in one walk, the second's CRs taken up when the first's are
  // done, with no branch between them: the lines of most memos lie in two blocks, and the end
  // of a loop is a branch hard to foresee.
  const size_t lines_block = lines_start & ~size_t{63};
  const uint64_t in_first = BitsIn(lines_block, lines_start, lines_end);
  const uint64_t in_second =
      lines_end <= lines_block + 64 ? 0 : BitsIn(lines_block + 64, lines_block + 64, lines_end);
  odd |= (marks[lines_block / 64].odd & in_first) | (marks[lines_block / 64 + 1].odd & in_second);
  uint64_t crs = marks[lines_block / 64].crs & in_first;
  uint64_t next = marks[lines_block / 64 + 1].crs & in_second;
  size_t block = lines_block;
  while ((crs | next) != 0) {
    const uint64_t take_next = crs == 0 ? ~uint64_t{0} : 0;
    crs |= next & take_next;
    next &= ~take_next;
    block += 64 & take_next;
    put_line(bytes + block + __builtin_ctzll(crs));
    crs &= crs - 1;
  }
  // Any further blocks one by one.
  for (block = lines_block + 128; block < lines_end; block += 64) {
    const uint64_t in = BitsIn(block, block, lines_end);
    odd |= marks[block / 64].odd & in;
    for (uint64_t left = marks[block / 64].crs & in; left != 0; left &= left - 1) {
      put_line(bytes + block + __builtin_ctzll(left));
    }
  }
  if (odd != 0) return nullptr;
  // The close: `[]}` after the title's `[` when it has no lines, else `"]}` after the last.
  static constexpr char kClose[2] = {']', '}'};
  at -= at == lines_at ? 1 : 3;
  std::memcpy(at, kClose, sizeof kClose);
  return at + sizeof kClose;
}

// The memos of a clean run as JSON objects, numbered on from `memo`: each written at once
// where it can be, else the careful way, line by line.
void JsonRun(TextOut& out, DecimalCount& number, uint64_t& memo, const TextFile::CleanRun& run) {
  // All held here, where the stores of the output (bytes, which may stand for anything) cannot
  // touch them.
  DecimalCount count = number;
  uint64_t at_memo = memo;
  const char* const bytes = run.bytes.data();
  const BlockMarks* const marks = run.marks;
  const MemoAt* const memos_at = run.memos_at;
  const uint64_t memos = run.memos;
  char* begin = out.Room(kRoomAtOnce);
  char* at = begin;
  char* room_end = out.RoomEnd();
  for (uint64_t m = 0; m < memos; ++m) {
    const size_t start = memos_at[m].start;
    const size_t end = m + 1 < memos ? memos_at[m + 1].start : run.bytes.size();
    const size_t lines_end = end - kEndLineOut.size();
    count.To(++at_memo);
    if (static_cast<size_t>(room_end - at) < kRoomAtOnce) [[unlikely]] {
      out.Wrote(static_cast<size_t>(at - begin));
      begin = at = out.Room(kRoomAtOnce);
      room_end = out.RoomEnd();
    }
    if (TextOut::PutsAtOnce(count)) [[likely]] {
      if (char* written =
              JsonMemoAtOnce(at, count, at_memo == 1, bytes, marks, memos_at[m], lines_end)) {
        at = written;
        continue;
      }
    }
    out.Wrote(static_cast<size_t>(at - begin));
    DecimalCount careful = count;
    PlainLines lines(std::string_view(bytes + start, lines_end - start));
    WriteMemoLines(out, ExportFormat::kJson, careful, at_memo, lines);
    count = careful;
    begin = at = out.Room(kRoomAtOnce);
    room_end = out.RoomEnd();
  }
  out.Wrote(static_cast<size_t>(at - begin));
  number = count;
  memo = at_memo;
}

}  // namespace

uint64_t ListMemos(FileTable& files, TextOut& out) {
  files.CloseAllFiles();
  const uint64_t count = ListMemos(files.OpenForReading(kDataFileName), out);
  files.CloseAllFiles();
  return count;
}

uint64_t ListMemos(TextFile& file, TextOut& out) {
  // The titles as the memo list's pass takes them, found in the sweep over the end lines; the
  // bytes past each are readable, so each line is made of copies of a fixed size.
  static_assert(TextFile::kTitleSlack >= TextOut::kMostLead);
  class Listed : public TitleSink {
   public:
    explicit Listed(TextOut& out) : out_(out) {}
    void Title(std::string_view title) override {
      number_.To(++memo_);
      out_.CountAndLine(number_, title);
    }
    void Titles(const char* bytes, std::span<const MemoAt> memos) override {
      for (const MemoAt& memo : memos) {
        number_.To(++memo_);
        out_.CountAndLine(number_, std::string_view(bytes + memo.start, memo.title_length));
      }
    }

   private:
    TextOut& out_;
    DecimalCount number_;
    uint64_t memo_ = 0;
  } listed(out);
  return file.PassTitles(listed);
}

bool ShowMemo(FileTable& files, uint64_t number, TextOut& out) {
  MemoStart start;
  TextFile* const file = OpenMemo(files, kDataFileName, MemoCounts::Just(number), start);
  if (file == nullptr) return false;
  out.Text(start.title);
  out.Plain("\n");
  std::string line;
  while (ReadBodyLine(*file, line)) {
    out.Text(line);
    out.Plain("\n");
  }
  files.CloseAllFiles();
  return true;
}

bool SearchFor(std::string_view typed, TextForm form, bool ignore_case, bool line_numbers,
               Search& search) {
  search = {{}, ignore_case, line_numbers};
  if (TypedToCp437(typed, form, search.text)) return false;
  if (ignore_case) search.text = UpperCase(search.text);
  return true;
}

uint64_t FindMemos(TextFile& file, const Search& search, TextOut& out) {
  Matcher matcher(search);
  // Plain lines hold no CR or LF, so a text with one is in none of them; any other text is
  // looked for in a plain memo whole, as it cannot reach across a line end.
  const bool plain_may_hold = search.text.find_first_of("\r\n") == std::string::npos;
  std::string title;
  FoundNumbers numbers;
  uint64_t matched = 0;
  const auto look_at = [&](uint64_t memo, MemoLines& lines) {
    const bool plain = lines.IsPlain();
    const bool held = plain && plain_may_hold && matcher.Holds(lines.Plain());
    if (plain && !held) return;
    std::string_view line;
    lines.Next(line);
    title.assign(line);
    bool found = held;
    if (search.line_numbers) {
      found = matcher.Holds(title);
      if (found) WriteMatchingLine(out, numbers, memo, 0, title);
      for (uint64_t n = 1; lines.Next(line); ++n) {
        if (!matcher.Holds(line)) continue;
        found = true;
        WriteMatchingLine(out, numbers, memo, n, line);
      }
    } else if (!found) {
      found = matcher.Holds(title);
      while (!found && lines.Next(line)) found = matcher.Holds(line);
    }
    if (!found) return;
    ++matched;
    if (!search.line_numbers) {
      numbers.memo.To(memo);
      out.Count(numbers.memo);
      out.Plain("\t");
      out.Text(title);
      out.Plain("\n");
    }
  };
  if (plain_may_hold && !search.ignore_case) {
    // The memos that cannot hold the text are passed over without a look.
    file.ReadMemosHolding(search.text, look_at);
  } else {
    uint64_t memo = 0;
    file.ReadMemos([&](MemoLines& lines) { look_at(++memo, lines); });
  }
  return matched;
}

uint64_t ExportMemos(TextFile& file, ExportFormat format, TextOut& out) {
  if (format == ExportFormat::kJson) out.Plain("[");
  DecimalCount number;
  uint64_t memo = 0;
  const uint64_t count = file.ReadMemoRuns(
      [&](const TextFile::CleanRun& run) {
        // As text, clean memos go out as the file holds them, in one piece.
        if (format == ExportFormat::kText) {
          out.Bytes(run.bytes);
          memo += run.memos;
          return;
        }
        if (format == ExportFormat::kJson) {
          JsonRun(out, number, memo, run);
          return;
        }
        // Each memo where the sweep found it.
        for (uint64_t m = 0; m < run.memos; ++m) {
          const size_t start = run.memos_at[m].start;
          const size_t end = m + 1 < run.memos ? run.memos_at[m + 1].start : run.bytes.size();
          PlainLines lines(run.bytes.substr(start, end - start - kEndLineOut.size()));
          WriteMemoLines(out, format, number, ++memo, lines);
        }
      },
      [&](MemoLines& lines) {
        ++memo;
        if (format == ExportFormat::kText && lines.IsPlain()) {
          out.Bytes(lines.Plain());  // as it stands, its end line after it
          out.Plain(kEndLineOut);
        } else {
          WriteMemoLines(out, format, number, memo, lines);
        }
      },
      format != ExportFormat::kText);
  if (format == ExportFormat::kJson) out.Plain(count == 0 ? "]\n" : "\n]\n");
  return count;
}

}  // namespace zimvel
