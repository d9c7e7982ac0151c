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

// What stands between two lines of a memo in its JSON array of lines, copied as four bytes.
constexpr char kBetweenJsonLines[4] = {'"', ',', ' ', '"'};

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

void TextOut::JsonStringsOfLines(std::string_view lines_cr_lf) {
#if defined(__SSE2__)
  const char* p = lines_cr_lf.data();  // the line at hand
  const char* const end = p + lines_cr_lf.size();
  // Where the output stands, held here rather than in the members the stores might touch.
  char* out = buffer_.get() + used_;
  char* const room_end = buffer_.get() + size_ - 80;  // a block and an escape still fit
  const auto flush_if_full = [&] {
    if (out > room_end) [[unlikely]] {
      used_ = static_cast<size_t>(out - buffer_.get());
      Flush();
      out = buffer_.get();
    }
  };
  const __m128i below_space = _mm_set1_epi8(0x20);
  const __m128i del = _mm_set1_epi8(0x7F);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  // The common case first: blocks of 64 bytes in which every byte but the lines' CR LF stands
  // for itself. A block's marks are found at once; then each line ending in it is copied a
  // block at a time to where it goes (what a copy writes past the line is written over next),
  // its CR LF becoming the separator. No step waits for the one before, as a look for the next
  // byte that needs care would.
  for (const char* block = p; block < end; block += 64) {
    uint64_t odd = 0, crs = 0, lfs = 0;
    for (int at = 0; at < 64; at += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at));
      // Signed compare: bytes 0x80 and up are negative, so below 0x20 too.
      const __m128i odd_bytes = _mm_or_si128(
          _mm_or_si128(_mm_cmplt_epi8(bytes, below_space), _mm_cmpeq_epi8(bytes, del)),
          _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
      const auto bits = [at](__m128i v) {
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v))) << at;
      };
      odd |= bits(odd_bytes);
      crs |= bits(_mm_cmpeq_epi8(bytes, cr));
      lfs |= bits(_mm_cmpeq_epi8(bytes, lf));
    }
    if (const auto left = static_cast<size_t>(end - block); left < 64) {
      const uint64_t in = (uint64_t{1} << left) - 1;
      odd &= in;
      crs &= in;
    }
    if ((odd & ~(crs | lfs)) != 0) break;  // taken with care from the line at hand
    for (uint64_t ends = crs; ends != 0; ends &= ends - 1) {
      const char* line_end = block + __builtin_ctzll(ends);
      const auto length = static_cast<size_t>(line_end - p);
      flush_if_full();
      if (length <= 64) [[likely]] {
        std::memcpy(out, p, 64);
        out += length;
      } else {
        used_ = static_cast<size_t>(out - buffer_.get());
        Put(p, length);
        out = buffer_.get() + used_;
        flush_if_full();
      }
      p = line_end + 2;
      // Past the last line too, where it is written over or left unused.
      std::memcpy(out, kBetweenJsonLines, sizeof kBetweenJsonLines);
      if (p < end) out += sizeof kBetweenJsonLines;
    }
  }
  // Else 64 bytes at a time, each block copied out whole before it is looked at: what follows
  // the first byte that needs care is written over next.
  while (p < end) {
    flush_if_full();
    uint64_t mask = 0;
    for (int at = 0; at < 64; at += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), bytes);
      // Signed compare: bytes 0x80 and up are negative, so below 0x20 too.
      const __m128i odd = _mm_or_si128(
          _mm_or_si128(_mm_cmplt_epi8(bytes, below_space), _mm_cmpeq_epi8(bytes, del)),
          _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
      mask |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(odd))) << at;
    }
    const auto left = static_cast<size_t>(end - p);
    if (left < 64) mask &= (uint64_t{1} << left) - 1;
    if (mask == 0) {
      const size_t taken = left >= 64 ? 64 : left;
      out += taken;
      p += taken;
      continue;
    }
    const auto clean = static_cast<size_t>(__builtin_ctzll(mask));
    out += clean;
    p += clean;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '\r') [[likely]] {  // and its LF
      p += 2;
      // Past the last line too, where it is written over or left unused.
      std::memcpy(out, kBetweenJsonLines, sizeof kBetweenJsonLines);
      if (p < end) out += sizeof kBetweenJsonLines;
      continue;
    }
    if (c == '"' || c == '\\') {
      *out++ = '\\';
      *out++ = static_cast<char>(c);
    } else {
      const Utf8Glyph& g = Glyphs().glyphs[c];
      std::memcpy(out, g.bytes, 3);
      out += g.length;
    }
    ++p;
  }
  used_ = static_cast<size_t>(out - buffer_.get());
#else
  Unicode(lines_cr_lf, true, true);
#endif
}

void TextOut::Unicode(std::string_view cp437, bool json, bool lines) {
  const char* p = cp437.data();
  size_t left = cp437.size();
  while (left > 0) {
    const size_t run = PlainRun(p, left, json);
    Put(p, run);
    p += run;
    left -= run;
    if (left == 0) return;
    const auto c = static_cast<unsigned char>(*p);
    if (lines && c == '\r') {  // and its LF
      if (left > 2) Plain("\", \"");
      p += 2;
      left -= 2;
      continue;
    }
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

void DecimalCount::Set(uint64_t n) {
  value_ = n;
  if (n >= kWide) return;  // written out afresh
  char text[16];
  std::memset(text, '0', sizeof text);
  char written[20];
  const char* end = std::to_chars(written, written + sizeof written, n).ptr;
  length_ = static_cast<size_t>(end - written);
  std::memcpy(text + 16 - length_, written, length_);
  std::memcpy(&digits_, text, sizeof text);
  if (n == 0) length_ = 1;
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
