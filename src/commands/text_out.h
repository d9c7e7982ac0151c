// The commands' standard output: memo text (code page 437 bytes) written out as Unicode
// (UTF-8) or as the bytes it is, JSON strings, and the commands' own ASCII, all through one
// buffer. A closed pipe ends the output quietly (OutputClosed); any other refused write ends
// it with OutputRefused.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zimvel {

// The reader went away (EPIPE): nothing more can be written, and nobody is left to tell.
struct OutputClosed {};
// The output was refused otherwise: the message of the failure ("Disk full", ...).
struct OutputRefused {
  const char* message;
};

// Memo text out: each byte as the character the screen shows for it, in UTF-8, or as it is.
enum class TextForm { kUnicode, kBytes };

// Unicode under a UTF-8 locale (LC_ALL, LC_CTYPE, LANG), bytes under any other.
TextForm TextFormOfLocale();

// Memo text in `form`, for a message.
std::string TextInForm(std::string_view cp437, TextForm form);

// A number counted up in place in decimal: memo after memo, cheaper than writing each number
// out afresh, with no division. Its ASCII digits stand in one 16-byte word from its first
// byte on, kept in registers and written out by whole-word stores (a copy of bytes just stored
// one at a time would wait for them). Nine steps in ten only add one to the last digit, and
// most others one to the digit before it.
// Numbers of 16 digits or more are written out afresh.
class DecimalCount {
 public:
  // Now `n`: one up from before, counted in place, else set afresh.
  void To(uint64_t n) {
    if (n == value_ + 1 && n < kWide && n != 0) [[likely]] {
      Increment();
    } else {
      Set(n);
    }
  }
  uint64_t Value() const { return value_; }

 private:
  friend class TextOut;
  using Word = unsigned __int128;
  static constexpr uint64_t kWide = 9'999'999'999'999'999;
  static constexpr Word EachByte(uint8_t byte) {
    Word word = 0;
    for (int i = 0; i < 16; ++i) word = (word << 8) | byte;
    return word;
  }
  void Increment() {
    ++value_;
    if (last_ != 9) [[likely]] {
      ++last_;
      digits_ += unit_;
      return;
    }
    if (tens_ != 9) {  // ..x9 to ..(x+1)0
      last_ = 0;
      ++tens_;
      digits_ = digits_ - 9 * unit_ + (unit_ >> 8);
      return;
    }
    Carry();
  }
  // One up where the last two digits are '9's (or the one digit is).
  void Carry();
  void Set(uint64_t n);
  // The digits at `at`, 16 bytes there writable, as two stores of 8 bytes: a load of 16 bytes
  // from where the two halves were just stored would wait until they reached the cache.
  void PutAt(char* at) const {
    const auto low = static_cast<uint64_t>(digits_);
    const auto high = static_cast<uint64_t>(digits_ >> 64);
    std::memcpy(at, &low, sizeof low);
    std::memcpy(at + 8, &high, sizeof high);
  }

  Word digits_ = '0';  // from the first byte on, the last in byte length_ - 1
  Word unit_ = 1;      // one in the last digit's byte
  size_t length_ = 1;  // how many digits (0 is one)
  uint8_t last_ = 0;   // the last digit
  uint8_t tens_ = 9;   // the digit before it, 9 where there is none
  uint64_t value_ = 0;
};

class TextOut {
 public:
  TextOut(int fd, TextForm form);
  ~TextOut();  // writes out what is left, quietly
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;

  // ASCII of the program's own (numbers, tabs, line ends, JSON punctuation).
  void Plain(std::string_view ascii) { Put(ascii.data(), ascii.size()); }
  void Number(uint64_t n) {
    Reserve(20);
    used_ = static_cast<size_t>(std::to_chars(buffer_.get() + used_, buffer_.get() + size_, n).ptr -
                                buffer_.get());
  }
  // Memo text in the output's form.
  void Text(std::string_view cp437);
  // Memo text as the contents of a JSON string: UTF-8 whatever the form, every byte its own
  // character, '"', '\\' and control characters escaped.
  void JsonString(std::string_view cp437);
  // A line at once: `count`'s digits, a tab, the memo text `text` in the output's form, then a
  // line feed. The kMostLead bytes past `text` must be readable: a short line is copied a block
  // at a time, past what counts.
  static constexpr size_t kMostLead = 32;
  void CountAndLine(const DecimalCount& count, std::string_view text) {
    // A short line of printable ASCII (the common title), inline: copies of a fixed size.
    if (WritesAtOnce(count, text) && size_ - used_ > 16 + kMostLead + 2) [[likely]] {
      char* out = PutCount(buffer_.get() + used_, count);
      *out++ = '\t';
      std::memcpy(out, text.data(), kMostLead);
      out[text.size()] = '\n';
      used_ += count.length_ + text.size() + 2;
      return;
    }
    Count(count);
    Plain("\t");
    Text(text);
    Plain("\n");
  }
  // Direct writing, for a caller that makes its output in copies of a fixed size: room for
  // `count` bytes from the place returned; Wrote tells how many it wrote there.
  char* Room(size_t count) {
    Reserve(count);
    return buffer_.get() + used_;
  }
  void Wrote(size_t count) { used_ += count; }
  // Where the room Room gave ends.
  char* RoomEnd() const { return buffer_.get() + size_; }
  // `count` and `text` can be written at once, as CountAndLine writes them: the count of fewer
  // than 16 digits, the text of at most kMostLead bytes that stand for themselves, kMostLead
  // bytes past it readable.
  bool WritesAtOnce(const DecimalCount& count, std::string_view text) const {
    return PutsAtOnce(count) && text.size() <= kMostLead &&
           (form_ == TextForm::kBytes || IsShortAscii(text));
  }
  // `count` has fewer than 16 digits, as PutCount puts them.
  static bool PutsAtOnce(const DecimalCount& count) { return count.value_ < DecimalCount::kWide; }
  // `count`'s digits at `at`, 16 bytes there writable, when PutsAtOnce; returns where they
  // end.
  static char* PutCount(char* at, const DecimalCount& count) {
    count.PutAt(at);
    return at + count.length_;
  }
  // `count`'s digits.
  void Count(const DecimalCount& count) {
    if (count.value_ >= DecimalCount::kWide) {
      Number(count.value_);
      return;
    }
    Reserve(sizeof(DecimalCount::Word));
    count.PutAt(buffer_.get() + used_);
    used_ += count.length_;
  }
  // Memo text byte for byte, whatever the form.
  void Bytes(std::string_view bytes) { Put(bytes.data(), bytes.size()); }
  TextForm Form() const { return form_; }
  // Writes out what is buffered.
  void Flush();

 private:
  // Most pieces are short and fit: one copy into the buffer, inline.
  void Put(const char* bytes, size_t count) {
    if (count <= size_ - used_) [[likely]] {
      CopyBytes(buffer_.get() + used_, bytes, count);
      used_ += count;
      return;
    }
    PutLong(bytes, count);
  }
  // memcpy, with the short copies (a number, a title) made of a few fixed-size ones that come
  // inline: a call into the library costs more than they do.
  static void CopyBytes(char* to, const char* from, size_t count) {
    const auto two = [&]<size_t kSize>() {  // kSize <= count <= 2 * kSize
      char head[kSize], tail[kSize];
      std::memcpy(head, from, kSize);
      std::memcpy(tail, from + count - kSize, kSize);
      std::memcpy(to, head, kSize);
      std::memcpy(to + count - kSize, tail, kSize);
    };
    if (count > 64) {
      std::memcpy(to, from, count);
    } else if (count >= 32) {
      two.template operator()<32>();
    } else if (count >= 16) {
      two.template operator()<16>();
    } else if (count >= 8) {
      two.template operator()<8>();
    } else if (count >= 4) {
      two.template operator()<4>();
    } else if (count > 0) {
      to[0] = from[0];
      to[count / 2] = from[count / 2];
      to[count - 1] = from[count - 1];
    }
  }
  void PutLong(const char* bytes, size_t count);
  // Every byte of `text`, at most kMostLead of them with kMostLead readable, printable ASCII.
  static bool IsShortAscii(std::string_view text) {
#if defined(__SSE2__)
    uint32_t odd = 0;
    for (size_t at = 0; at < kMostLead; at += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
      // Signed compare: bytes 0x80 and up are negative, so below 0x20 too.
      const __m128i odd_bytes = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                                             _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F)));
      odd |= static_cast<uint32_t>(_mm_movemask_epi8(odd_bytes)) << at;
    }
    return (odd & ((uint64_t{1} << text.size()) - 1)) == 0;
#else
    for (const char c : text) {
      if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
#endif
  }
  // Writes out the buffer when fewer than `room` bytes are free in it.
  void Reserve(size_t room) {
    if (size_ - used_ < room) Flush();
  }
  void Unicode(std::string_view cp437, bool json);

  // All of `bytes` to the descriptor, or the failure thrown.
  void WriteAll(const char* bytes, size_t count);

  static constexpr size_t kSize = size_t{1} << 16;
  int fd_;
  TextForm form_;
  size_t used_ = 0;
  bool closed_ = false;
  size_t size_;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace zimvel
