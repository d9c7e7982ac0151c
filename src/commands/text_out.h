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
  // Lines that each end CR LF (and hold no CR or LF of their own) as JSON strings, each but
  // the last followed by `", "`, without the first opening and the last closing quote.
  void JsonStringsOfLines(std::string_view lines_cr_lf);
  // A line at once: `lead`, ASCII of the program's own of at most kMostLead bytes, then the
  // memo text `text` in the output's form, then a line feed. The kMostLead bytes from `lead` on
  // and kMostLead past `text` must be readable: they are copied a block at a time, past what
  // counts.
  static constexpr size_t kMostLead = 32;
  void LeadAndLine(std::string_view lead, std::string_view text);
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
  // Writes out the buffer when fewer than `room` bytes are free in it.
  void Reserve(size_t room) {
    if (size_ - used_ < room) Flush();
  }
  // With `lines` the CR LF ends are JSON's separators, as JsonStringsOfLines writes them.
  void Unicode(std::string_view cp437, bool json, bool lines = false);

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
