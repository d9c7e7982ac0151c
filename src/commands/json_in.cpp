#include "commands/json_in.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zimvel {
namespace {

// The text as the reader looks at it: a window of its bytes, the whole text when it is given
// at once, else the block last read with what was left unread of the one before.
class JsonText {
 public:
  explicit JsonText(std::string_view whole) : window_(whole), ended_(true) {}
  explicit JsonText(const JsonBlocks& blocks) : blocks_(&blocks) {}

  // The byte `ahead` bytes on from the next, or -1 past the end (or a read that failed).
  int Look(size_t ahead = 0) {
    if (next_ + ahead >= window_.size() && !Refill(ahead + 1)) return -1;
    return static_cast<unsigned char>(window_[next_ + ahead]);
  }
  // Moves past `count` bytes just looked at.
  void Skip(size_t count = 1) { next_ += count; }
  // The next byte's place in the whole text, 0 the first.
  uint64_t Offset() const { return base_ + next_; }
  // Reads on to the end, so that a read failing there is known.
  void ReadToEnd() {
    while (!ended_ && !Failed()) {
      next_ = window_.size();
      Refill(1);
    }
  }
  bool Failed() const { return error_ != 0; }
  int Error() const { return error_; }

 private:
  static constexpr size_t kBlock = size_t{64} << 10;

  // At least `want` bytes from the next, keeping those not yet passed; false when the text
  // ends first or a read fails.
  bool Refill(size_t want) {
    if (ended_ || Failed()) return false;
    // The window lies in the storage, from its first byte.
    const size_t keep = window_.size() - next_;
    if (keep > 0) std::memmove(storage_.data(), storage_.data() + next_, keep);
    if (storage_.size() < keep + kBlock) storage_.resize(keep + kBlock);
    base_ += next_;
    next_ = 0;
    size_t have = keep;
    while (have < want) {
      const ssize_t got = (*blocks_)(storage_.data() + have, storage_.size() - have);
      if (got < 0) {
        error_ = errno != 0 ? errno : EIO;
        break;
      }
      if (got == 0) {
        ended_ = true;
        break;
      }
      have += static_cast<size_t>(got);
    }
    window_ = std::string_view(storage_.data(), have);
    return have >= want;
  }

  const JsonBlocks* blocks_ = nullptr;
  std::string storage_;
  std::string_view window_;
  size_t next_ = 0;    // in the window
  uint64_t base_ = 0;  // the window's first byte in the whole text
  bool ended_ = false;
  int error_ = 0;
};

class JsonReader {
 public:
  explicit JsonReader(JsonText& text) : text_(text) {}

  // Each memo to `on_memo` as it is read whole.
  bool Memos(const std::function<void(const JsonMemo&, uint64_t)>& on_memo) {
    if (!Expect('[')) return false;
    if (Peek() == ']') {
      text_.Skip();
      return End();  // no memo at all
    }
    JsonMemo memo;
    uint64_t count = 0;
    do {
      if (!Memo(memo, ++count)) return false;
      on_memo(memo, count);
    } while (Comma());
    return Expect(']') && End();
  }

  const std::string& Why() const { return why_; }

 private:
  bool Memo(JsonMemo& memo, uint64_t number) {
    memo_ = number;
    memo.title.clear();
    memo.lines.clear();
    if (!Expect('{')) return false;
    bool seen_title = false, seen_lines = false, seen_number = false;
    if (Peek() != '}') {
      do {
        std::string key;
        if (!String(key) || !Expect(':')) return false;
        if (key == "title" && !seen_title) {
          seen_title = true;
          if (!String(memo.title)) return false;
        } else if (key == "lines" && !seen_lines) {
          seen_lines = true;
          if (!Lines(memo.lines)) return false;
        } else if (key == "number" && !seen_number) {
          seen_number = true;
          if (!Number()) return false;
        } else {
          return Fail("a key \"" + key + "\", which a memo has not, or not twice");
        }
      } while (Comma());
    }
    if (!Expect('}')) return false;
    if (!seen_title) return Fail("no \"title\" in the memo");
    if (!seen_lines) return Fail("no \"lines\" in the memo");
    return true;
  }

  bool Lines(std::vector<std::string>& lines) {
    if (!Expect('[')) return false;
    if (Peek() == ']') {
      text_.Skip();
      return true;
    }
    do {
      if (!String(lines.emplace_back())) return false;
    } while (Comma());
    return Expect(']');
  }

  // A whole number: the memo's number in the file it came from, of no use here.
  bool Number() {
    SkipSpace();
    bool any = false;
    for (int c; (c = text_.Look()) >= '0' && c <= '9'; any = true) text_.Skip();
    if (!any) return Fail("expected a whole number");
    return true;
  }

  // The escaped character of "\x", or 0 for one JSON has not ('u' is read apart).
  static char Unescaped(int escape) {
    switch (escape) {
      case '"':
      case '\\':
      case '/':
        return static_cast<char>(escape);
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      default:
        return 0;
    }
  }

  bool String(std::string& text) {
    text.clear();
    if (!Expect('"')) return false;
    for (int c; (c = text_.Look()) >= 0;) {
      if (c == '"') {
        text_.Skip();
        return true;
      }
      if (c < 0x20) return Fail("a control character in a string (it must be escaped)");
      text_.Skip();
      if (c != '\\') {
        text.push_back(static_cast<char>(c));
        continue;
      }
      const int escape = text_.Look();
      if (escape < 0) break;
      if (escape == 'u') {
        text_.Skip();
        if (!Unicode(text)) return false;
        continue;
      }
      const char unescaped = Unescaped(escape);
      if (unescaped == 0) return Fail("an unknown escape in a string");
      text_.Skip();
      text.push_back(unescaped);
    }
    return Fail("a string that does not end");
  }

  bool Hex4(char32_t& unit) {
    if (text_.Look(3) < 0) return Fail("expected four hex digits after \\u");
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const int c = text_.Look();
      text_.Skip();
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return Fail("expected four hex digits after \\u");
      unit = unit * 16 + static_cast<char32_t>(digit);
    }
    return true;
  }

  // \uXXXX, a surrogate pair in two of them, put into `text` as UTF-8.
  bool Unicode(std::string& text) {
    char32_t ch = 0;
    if (!Hex4(ch)) return false;
    if (ch >= 0xDC00 && ch <= 0xDFFF) return Fail("a lone low surrogate");
    if (ch >= 0xD800 && ch <= 0xDBFF) {
      char32_t low = 0;
      if (text_.Look() != '\\' || text_.Look(1) != 'u') {
        return Fail("a high surrogate without its low one");
      }
      text_.Skip(2);
      if (!Hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return Fail("a high surrogate without its low one");
      ch = 0x10000 + ((ch - 0xD800) << 10) + (low - 0xDC00);
    }
    if (ch < 0x80) {
      text.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
      text.push_back(static_cast<char>(0xC0 | (ch >> 6)));
      text.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else if (ch < 0x10000) {
      text.push_back(static_cast<char>(0xE0 | (ch >> 12)));
      text.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
      text.push_back(static_cast<char>(0xF0 | (ch >> 18)));
      text.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
      text.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
    return true;
  }

  void SkipSpace() {
    for (int c; (c = text_.Look()) == ' ' || c == '\t' || c == '\n' || c == '\r';) text_.Skip();
  }
  int Peek() {
    SkipSpace();
    return text_.Look();
  }
  bool Comma() {
    if (Peek() != ',') return false;
    text_.Skip();
    return true;
  }
  bool Expect(char c) {
    if (Peek() != c) return Fail(std::string("expected '") + c + "'");
    text_.Skip();
    return true;
  }
  bool End() {
    if (Peek() != -1) return Fail("expected the end of the text");
    return true;
  }
  bool Fail(const std::string& what) {
    char where[96];
    std::snprintf(where, sizeof where, "byte %llu",
                  static_cast<unsigned long long>(text_.Offset()) + 1);
    why_ =
        std::string(where) + (memo_ > 0 ? ", in memo " + std::to_string(memo_) : "") + ": " + what;
    return false;
  }

  JsonText& text_;
  uint64_t memo_ = 0;  // the memo being read, 1 the first; 0 before any
  std::string why_;
};

// The text read by `reader` and its outcome.
JsonOutcome Outcome(JsonText& text, bool read, const JsonReader& reader) {
  JsonOutcome outcome;
  if (!read) {
    text.ReadToEnd();
    outcome.read = JsonRead::kNotMemos;
    outcome.why = reader.Why();
  }
  if (text.Failed()) {
    outcome.read = JsonRead::kUnreadable;
    outcome.why.clear();
    outcome.error = text.Error();
  }
  return outcome;
}

}  // namespace

JsonOutcome ReadMemosJson(const JsonBlocks& blocks,
                          const std::function<void(const JsonMemo&, uint64_t)>& on_memo) {
  JsonText text(blocks);
  JsonReader reader(text);
  const bool read = reader.Memos(on_memo);
  return Outcome(text, read, reader);
}

bool ReadMemosJson(std::string_view json, std::vector<JsonMemo>& memos, std::string& why) {
  memos.clear();
  JsonText text(json);
  JsonReader reader(text);
  if (reader.Memos([&](const JsonMemo& memo, uint64_t) { memos.push_back(memo); })) return true;
  why = reader.Why();
  memos.clear();
  return false;
}

}  // namespace zimvel
