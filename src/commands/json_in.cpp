#include "commands/json_in.h"

#include <cstdio>

namespace zimvel {
namespace {

class JsonReader {
 public:
  explicit JsonReader(std::string_view json) : json_(json) {}

  bool Memos(std::vector<JsonMemo>& memos) {
    if (!Expect('[')) return false;
    if (Peek() == ']') {
      ++at_;
      return End();  // no memo at all
    }
    do {
      JsonMemo& memo = memos.emplace_back();
      if (!Memo(memo, memos.size())) return false;
    } while (Comma());
    return Expect(']') && End();
  }

  const std::string& Why() const { return why_; }

 private:
  bool Memo(JsonMemo& memo, size_t index) {
    memo_ = index;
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
      ++at_;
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
    const size_t start = at_;
    while (at_ < json_.size() && json_[at_] >= '0' && json_[at_] <= '9') ++at_;
    if (at_ == start) return Fail("expected a whole number");
    return true;
  }

  bool String(std::string& text) {
    text.clear();
    if (!Expect('"')) return false;
    while (at_ < json_.size()) {
      const char c = json_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) {
        --at_;
        return Fail("a control character in a string (it must be escaped)");
      }
      if (c != '\\') {
        text.push_back(c);
        continue;
      }
      if (at_ == json_.size()) break;
      const char escape = json_[at_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          text.push_back(escape);
          break;
        case 'b':
          text.push_back('\b');
          break;
        case 'f':
          text.push_back('\f');
          break;
        case 'n':
          text.push_back('\n');
          break;
        case 'r':
          text.push_back('\r');
          break;
        case 't':
          text.push_back('\t');
          break;
        case 'u':
          if (!Unicode(text)) return false;
          break;
        default:
          --at_;
          return Fail("an unknown escape in a string");
      }
    }
    return Fail("a string that does not end");
  }

  bool Hex4(char32_t& unit) {
    if (json_.size() - at_ < 4) return Fail("expected four hex digits after \\u");
    unit = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = json_[at_++];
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
      if (json_.substr(at_, 2) != "\\u") return Fail("a high surrogate without its low one");
      at_ += 2;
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
    while (at_ < json_.size() &&
           (json_[at_] == ' ' || json_[at_] == '\t' || json_[at_] == '\n' || json_[at_] == '\r')) {
      ++at_;
    }
  }
  int Peek() {
    SkipSpace();
    return at_ < json_.size() ? static_cast<unsigned char>(json_[at_]) : -1;
  }
  bool Comma() {
    if (Peek() != ',') return false;
    ++at_;
    return true;
  }
  bool Expect(char c) {
    if (Peek() != c) return Fail(std::string("expected '") + c + "'");
    ++at_;
    return true;
  }
  bool End() {
    if (Peek() != -1) return Fail("expected the end of the text");
    return true;
  }
  bool Fail(const std::string& what) {
    char where[96];
    std::snprintf(where, sizeof where, "byte %zu", at_ + 1);
    why_ =
        std::string(where) + (memo_ > 0 ? ", in memo " + std::to_string(memo_) : "") + ": " + what;
    return false;
  }

  std::string_view json_;
  size_t at_ = 0;
  size_t memo_ = 0;  // the memo being read, 1 the first; 0 before any
  std::string why_;
};

}  // namespace

bool ReadMemosJson(std::string_view json, std::vector<JsonMemo>& memos, std::string& why) {
  memos.clear();
  JsonReader reader(json);
  if (reader.Memos(memos)) return true;
  why = reader.Why();
  memos.clear();
  return false;
}

}  // namespace zimvel
