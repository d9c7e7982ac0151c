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

// A memo of plain lines (each ending CR LF, none its own CR or LF), all but its end line, in
// one piece: as it stands for text, its lines as JSON strings for JSON.
void WritePlainMemo(TextOut& out, ExportFormat format, DecimalCount& number, uint64_t memo,
                    std::string_view plain, size_t title_end) {
  if (format == ExportFormat::kText) {
    out.Bytes(plain);
    out.Plain(kEndLineOut);
    return;
  }
  // The common head (a short title of printable ASCII with nothing to escape) in copies of a
  // fixed size: the memo lies in the read buffer, with bytes past it to read.
  const std::string_view title = plain.substr(0, title_end);
  number.To(memo);
  if (!out.WritesAtOnce(number, title, true)) {
    JsonMemoStart(out, number, memo, title);
  } else {
    // Each copied as a block of 16 bytes, the parts that count first (the opening from either
    // of its first two).
    static constexpr char kOpen[17] = ",\n  {\"number\": ";
    static constexpr char kTitle[16] = ", \"title\": \"";
    static constexpr char kLines[16] = "\", \"lines\": [";
    char* const start = out.Room(3 * 16 + 16 + TextOut::kMostLead);
    char* at = start;
    const size_t open = memo == 1 ? 1 : 0;  // the first without its comma
    std::memcpy(at, kOpen + open, 16);
    at += 15 - open;
    at = out.PutCount(at, number);
    std::memcpy(at, kTitle, 16);
    at += 12;
    std::memcpy(at, title.data(), TextOut::kMostLead);
    at += title.size();
    std::memcpy(at, kLines, 16);
    at += 13;
    out.Wrote(static_cast<size_t>(at - start));
  }
  const std::string_view body = plain.substr(title_end + 2);
  if (!body.empty()) {
    out.Plain("\"");
    out.JsonStringsOfLines(body);
    out.Plain("\"");
  }
  out.Plain("]}");
}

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
  const auto plain_memo = [&](std::string_view plain, size_t title_length) {
    ++memo;
    if (format != ExportFormat::kMarkdown) {
      WritePlainMemo(out, format, number, memo, plain, title_length);
      return;
    }
    PlainLines lines(plain);
    WriteMemoLines(out, format, number, memo, lines);
  };
  const uint64_t count = file.ReadMemoRuns(
      [&](std::string_view memos, uint64_t how_many, const MemoAt* memos_at) {
        // As text, clean memos go out as the file holds them, in one piece.
        if (format == ExportFormat::kText) {
          out.Bytes(memos);
          memo += how_many;
          return;
        }
        // Each memo where the sweep found it, its title with it.
        for (uint64_t m = 0; m < how_many; ++m) {
          const size_t start = memos_at[m].start;
          const size_t end = m + 1 < how_many ? memos_at[m + 1].start : memos.size();
          plain_memo(memos.substr(start, end - start - kEndLineOut.size()),
                     memos_at[m].title_length);
        }
      },
      [&](MemoLines& lines) {
        if (lines.IsPlain()) {
          plain_memo(lines.Plain(), lines.Plain().find('\r'));
        } else {
          WriteMemoLines(out, format, number, ++memo, lines);
        }
      },
      format != ExportFormat::kText);
  if (format == ExportFormat::kJson) out.Plain(count == 0 ? "]\n" : "\n]\n");
  return count;
}

}  // namespace zimvel
