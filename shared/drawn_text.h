// What a program drew on a terminal, as text: the bytes it wrote with its control sequences
// taken out, for the tests and the benchmarks that wait for a text to appear.
#pragma once

#include <cstddef>
#include <string>

namespace zimvel {

class DrawnText {
 public:
  // Keeps printable text (UTF-8 included) and line feeds, and drops escape sequences: CSI
  // (ESC [ ... final), strings (ESC ] ... BEL or ST), character sets (ESC ( x) and two-byte
  // escapes. A sequence may be split across calls.
  void Take(const char* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      const auto c = static_cast<unsigned char>(bytes[i]);
      switch (escape_) {
        case Escape::kNone:
          if (c == 0x1B) {
            escape_ = Escape::kStart;
          } else if (c >= 0x20 || c == '\n') {
            text_.push_back(static_cast<char>(c));
          }
          break;
        case Escape::kStart:
          escape_ = c == '['                 ? Escape::kCsi
                    : c == ']'               ? Escape::kString
                    : (c == '(' || c == ')') ? Escape::kCharset
                                             : Escape::kNone;
          break;
        case Escape::kCsi:
          if (c >= 0x40 && c <= 0x7E) escape_ = Escape::kNone;
          break;
        case Escape::kString:
          if (c == 0x07 || c == '\\') escape_ = Escape::kNone;
          break;
        case Escape::kCharset:
          escape_ = Escape::kNone;
          break;
      }
    }
  }

  const std::string& Text() const { return text_; }
  void Clear() { text_.clear(); }

 private:
  std::string text_;
  enum class Escape { kNone, kStart, kCsi, kString, kCharset } escape_ = Escape::kNone;
};

}  // namespace zimvel
