#include "commands/text_out.h"

#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/cp437.h"
#include "base/failure.h"
#include "base/utf8.h"
#include "store/file_errors.h"

namespace zimvel {
namespace {

// Each byte's character in UTF-8 (every glyph of code page 437 lies in the first plane, so
// three bytes at most).
struct Utf8Glyph {
  char bytes[kMostUtf8Bytes];
  uint8_t length;
};

struct Utf8Table {
  std::array<Utf8Glyph, 256> glyphs{};
  Utf8Table() {
    for (int byte = 0; byte < 256; ++byte) {
      const char32_t ch = Cp437ToUnicode(static_cast<uint8_t>(byte));
      Utf8Glyph& g = glyphs[static_cast<size_t>(byte)];
      g.length = static_cast<uint8_t>(EncodeUtf8(ch, g.bytes));
    }
  }
};

const Utf8Table& Glyphs() {
  static const Utf8Table table;
  return table;
}

// How many bytes from `p` on are printable ASCII that stand for themselves (in a JSON string,
// also not '"' or '\\'): such runs are copied as they are.
size_t PlainRun(const char* p, size_t count, bool json) {
  size_t n = 0;
#if defined(__SSE2__)
  const __m128i below_space = _mm_set1_epi8(0x20);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i del = _mm_set1_epi8(0x7F);
  // A bit for each of the 16 bytes at `at` that does not stand for itself.
  const auto odd_bits = [&](size_t at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    // Signed compare: bytes 0x80 and up are negative, so below 0x20 too.
    __m128i odd = _mm_or_si128(_mm_cmplt_epi8(bytes, below_space), _mm_cmpeq_epi8(bytes, del));
    if (json) {
      odd = _mm_or_si128(
          odd, _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(odd));
  };
  for (; n + 16 <= count; n += 16) {
    if (const unsigned mask = odd_bits(n); mask != 0) {
      return n + static_cast<size_t>(__builtin_ctz(mask));
    }
  }
  // The last few bytes in a block that ends with them, the bytes before `n` left out.
  if (count >= 16 && n < count) {
    const size_t at = count - 16;
    const unsigned mask = odd_bits(at) & (~0u << (n - at));
    return mask == 0 ? count : at + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  static constexpr auto kStands = [](bool in_json) {
    std::array<bool, 256> stands{};
    for (int c = 0x20; c < 0x7F; ++c) stands[static_cast<size_t>(c)] = true;
    if (in_json) stands['"'] = stands['\\'] = false;
    return stands;
  };
  static constexpr std::array<bool, 256> kInText = kStands(false);
  static constexpr std::array<bool, 256> kInJson = kStands(true);
  const std::array<bool, 256>& stands = json ? kInJson : kInText;
  while (n < count && stands[static_cast<unsigned char>(p[n])]) ++n;
  return n;
}

}  // namespace

TextForm TextFormOfLocale() {
  if (std::setlocale(LC_CTYPE, "") == nullptr) return TextForm::kBytes;
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 ? TextForm::kUnicode : TextForm::kBytes;
}

std::string TextInForm(std::string_view cp437, TextForm form) {
  if (form == TextForm::kBytes) return std::string(cp437);
  std::string text;
  for (const char c : cp437) {
    const Utf8Glyph& g = Glyphs().glyphs[static_cast<unsigned char>(c)];
    text.append(g.bytes, g.length);
  }
  return text;
}

TextOut::TextOut(int fd, TextForm form)
    : fd_(fd), form_(form), size_(kSize), buffer_(new char[kSize]) {}

TextOut::~TextOut() {
  try {
    Flush();
  } catch (...) {
    // Whoever wanted to hear of it has called Flush.
  }
}

void TextOut::Text(std::string_view cp437) {
  if (form_ == TextForm::kBytes) {
    Put(cp437.data(), cp437.size());
  } else {
    Unicode(cp437, false);
  }
}

void TextOut::JsonString(std::string_view cp437) {
  Unicode(cp437, true);
}

void TextOut::Unicode(std::string_view cp437, bool json) {
  const char* p = cp437.data();
  size_t left = cp437.size();
  while (left > 0) {
    const size_t run = PlainRun(p, left, json);
    Put(p, run);
    p += run;
    left -= run;
    if (left == 0) return;
    const auto c = static_cast<unsigned char>(*p);
    // Then one byte that needs its glyph or an escape.
    Reserve(3);
    if (json && (c == '"' || c == '\\')) {
      buffer_[used_++] = '\\';
      buffer_[used_++] = static_cast<char>(c);
    } else {
      const Utf8Glyph& g = Glyphs().glyphs[c];         // looked up only for the bytes that need it
      std::memcpy(buffer_.get() + used_, g.bytes, 3);  // a short glyph's spare bytes are
      used_ += g.length;                               // written over next
    }
    ++p;
    --left;
  }
}

// The digits' word is read as the bytes stand in memory.
static_assert(std::endian::native == std::endian::little);

void DecimalCount::Carry() {
  // Right-aligned (the last digit the top byte, zeros before the first), the '9's at the end
  // become '0's and the digit before them goes up by one.
  const int shift = static_cast<int>(8 * (16 - length_));
  const Word right = (digits_ << shift) | (EachByte('0') & ~(~Word{0} << shift));
  const Word x = right ^ EachByte('9');  // a zero byte where a '9' stands
  const Word low7 = EachByte(0x7F);
  const Word nine = ~(((x & low7) + low7) | x | low7);  // 0x80 in each such byte, exactly
  const Word other = ~nine & EachByte(0x80);
  const auto high = static_cast<uint64_t>(other >> 64);
  const auto low = static_cast<uint64_t>(other);
  const int nines = (high != 0 ? __builtin_clzll(high) : 64 + __builtin_clzll(low)) / 8;
  const Word tail = ~Word{0} << (8 * (16 - nines));  // nines >= 1
  const int at = 15 - nines;                         // the last digit is the top byte
  const Word counted = ((right & ~tail) | (EachByte('0') & tail)) + (Word{1} << (8 * at));
  if (16 - static_cast<size_t>(at) > length_) length_ = 16 - static_cast<size_t>(at);
  digits_ = counted >> (8 * (16 - length_));
  unit_ = Word{1} << (8 * (length_ - 1));
  last_ = 0;
  tens_ = static_cast<uint8_t>(static_cast<uint8_t>(digits_ >> (8 * (length_ - 2))) - '0');
}

void DecimalCount::Set(uint64_t n) {
  value_ = n;
  if (n >= kWide) return;  // written out afresh
  char text[16];
  std::memset(text, 0, sizeof text);
  length_ = static_cast<size_t>(std::to_chars(text, text + sizeof text, n).ptr - text);
  std::memcpy(&digits_, text, sizeof text);
  unit_ = Word{1} << (8 * (length_ - 1));
  last_ = static_cast<uint8_t>(text[length_ - 1] - '0');
  tens_ = length_ >= 2 ? static_cast<uint8_t>(text[length_ - 2] - '0') : 9;
}

void TextOut::PutLong(const char* bytes, size_t count) {
  Flush();
  if (count < size_ / 2) {
    std::memcpy(buffer_.get(), bytes, count);
    used_ = count;
    return;
  }
  // Long text goes out from where it is, through the same writing as the buffer.
  const char* held = bytes;
  size_t left = count;
  while (left > 0) {
    const size_t part = left < size_ ? left : size_;
    std::memcpy(buffer_.get(), held, part);
    used_ = part;
    Flush();
    held += part;
    left -= part;
  }
}

void TextOut::Flush() {
  const size_t count = used_;
  used_ = 0;
  WriteAll(buffer_.get(), count);
}

void TextOut::WriteAll(const char* bytes, size_t count) {
  if (closed_) throw OutputClosed{};
  size_t done = 0;
  while (done < count) {
    const ssize_t written = ::write(fd_, bytes + done, count - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) {
        closed_ = true;
        throw OutputClosed{};
      }
      throw OutputRefused{
          FailureMessage(static_cast<int>(FailureForError(errno, FileOperation::kWrite)))};
    }
    done += static_cast<size_t>(written);
  }
}

}  // namespace zimvel
