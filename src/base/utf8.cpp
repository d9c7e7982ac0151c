#include "base/utf8.h"

namespace zimvel {

size_t EncodeUtf8(char32_t ch, char (&bytes)[kMostUtf8Bytes]) {
  const auto byte = [](char32_t value) { return static_cast<char>(value); };
  if (ch < 0x80) {
    bytes[0] = byte(ch);
    return 1;
  }
  if (ch < 0x800) {
    bytes[0] = byte(0xC0 | (ch >> 6));
    bytes[1] = byte(0x80 | (ch & 0x3F));
    return 2;
  }
  if (ch < 0x10000) {
    bytes[0] = byte(0xE0 | (ch >> 12));
    bytes[1] = byte(0x80 | ((ch >> 6) & 0x3F));
    bytes[2] = byte(0x80 | (ch & 0x3F));
    return 3;
  }
  bytes[0] = byte(0xF0 | (ch >> 18));
  bytes[1] = byte(0x80 | ((ch >> 12) & 0x3F));
  bytes[2] = byte(0x80 | ((ch >> 6) & 0x3F));
  bytes[3] = byte(0x80 | (ch & 0x3F));
  return 4;
}

void AppendUtf8(char32_t ch, std::string& text) {
  char bytes[kMostUtf8Bytes];
  text.append(bytes, EncodeUtf8(ch, bytes));
}

std::optional<char32_t> NextUtf8(std::string_view text, size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  size_t more = 0;
  char32_t ch = 0;
  char32_t least = 0;  // below it the form is overlong
  if ((lead & 0xE0) == 0xC0) {
    more = 1, ch = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    more = 2, ch = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    more = 3, ch = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;  // a continuation byte, or no lead byte UTF-8 has
  }
  // Only the lead byte is passed over when the sequence is bad: the next one may start anew.
  size_t next = at;
  for (; more > 0; --more, ++next) {
    if (next == text.size()) return std::nullopt;
    const auto byte = static_cast<unsigned char>(text[next]);
    if ((byte & 0xC0) != 0x80) return std::nullopt;
    ch = (ch << 6) | (byte & 0x3F);
  }
  if (ch < least || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return std::nullopt;
  at = next;
  return ch;
}

}  // namespace zimvel
