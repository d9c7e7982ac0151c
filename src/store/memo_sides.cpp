/*
 * Turns an open memo file into a list of spans (offset, length, how it ends, identity number)
 * without keeping any memo's text. ReadMemoSide runs one SideReading over the file: the line
 * reader finds the memo boundaries while a StreamDigest takes in the raw bytes, partly through a
 * callback that fires as the buffer moves on. The finished digest goes to MemoNumbering, whose
 * table is shared by the files of a merge, so equal memos get equal numbers across them. Whatever
 * follows the last memo read is digested separately. FinishBefore then gives the bytes that must
 * separate two memos once they are written one after the other.
 */
#include "store/memo_sides.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/failure.h"
#include "store/end_mark.h"
#include "store/file_errors.h"
#include "store/line_reader.h"
#include "store/read_at.h"

namespace zimvel {
namespace {

// A 128-bit digest of bytes handed over in pieces of any size: the same bytes give the same
// digest however they are cut. Two lanes of 64 bits, each word mixed by multiply and rotate
// (after MurmurHash3's body), then both finished with the length.
class StreamDigest {
 public:
  // Carries up to seven bytes over between calls, so word boundaries depend only on the position
  // in the stream. Example: 5 bytes, then 10: the second call takes 3 to fill the held word, mixes
  // it, and holds the other 7.
  void Add(const char* bytes, size_t count) {
    if (held_ > 0) {
      const size_t take = std::min(count, sizeof(uint64_t) - held_);
      std::memcpy(word_ + held_, bytes, take);
      held_ += take;
      bytes += take;
      count -= take;
      if (held_ < sizeof(uint64_t)) return;
      MixWord(word_);
      held_ = 0;
    }
    for (; count >= sizeof(uint64_t); bytes += sizeof(uint64_t), count -= sizeof(uint64_t)) {
      MixWord(bytes);
    }
    std::memcpy(word_, bytes, count);
    held_ = count;
  }

  // Call it once, after the last Add: it mixes the held bytes in without clearing them. The zero
  // padding makes "ab" and "ab" plus a NUL the same word; the length, 2 against 3, tells them
  // apart.
  MemoNumbering::Digest Finish(uint64_t length) {
    if (held_ > 0) {
      std::memset(word_ + held_, 0, sizeof(uint64_t) - held_);
      MixWord(word_);
    }
    uint64_t a = a_ ^ length;
    uint64_t b = b_ ^ (length * kMultiplierC);
    a += b;
    b += a;
    a = Final(a);
    b = Final(b);
    a += b;
    b += a;
    return {a, b};
  }

 private:
  static constexpr uint64_t kMultiplierA = 0x87c37b91114253d5ULL;
  static constexpr uint64_t kMultiplierB = 0x4cf5ad432745937fULL;
  static constexpr uint64_t kMultiplierC = 0x9e3779b97f4a7c15ULL;

  // `by` must lie in 1 to 63: 0 would shift by 64, which is undefined.
  static uint64_t Rotate(uint64_t x, int by) { return (x << by) | (x >> (64 - by)); }
  static uint64_t Final(uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return k;
  }
  void MixWord(const char* bytes) {
    uint64_t w = 0;
    // Copied rather than cast, since `bytes` may be unaligned.
    std::memcpy(&w, bytes, sizeof w);
    a_ ^= Rotate(w * kMultiplierA, 31) * kMultiplierB;
    a_ = Rotate(a_, 27) * 5 + 0x52dce729;
    b_ ^= Rotate(w * kMultiplierB, 33) * kMultiplierA;
    b_ = Rotate(b_, 31) * 5 + 0x38495ab5;
  }

  uint64_t a_ = 0x243f6a8885a308d3ULL;
  uint64_t b_ = 0x13198a2e03707344ULL;
  char word_[sizeof(uint64_t)] = {};
  size_t held_ = 0;
};

// Reads memo after memo, digesting each memo's bytes as they pass through the buffer: the
// part of the buffer that holds the memo at hand is digested before the buffer moves on.
class SideReading {
 public:
  // The callback holds `this`, so the object must stay where it was built.
  SideReading(int fd, const std::string& name) : reader_(fd, name, [this] { BeforeMovingOn(); }) {}

  MemoSideFile Read(int fd, const std::string& name, MemoNumbering& numbering) {
    MemoSideFile side;
    side.fd = fd;
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw FileFailure(errno, FileOperation::kRead, name);
    std::string line;
    for (int first = reader_.PeekByte(); first >= 0; first = reader_.PeekByte()) {
      MemoSpan memo;
      memo.start = reader_.Consumed();
      memo.starts_with_lf = first == kLineFeed;
      digest_ = StreamDigest();
      // Set before the title is taken, since taking a line may already move the buffer on and fire
      // the callback.
      digested_to_ = memo.start;
      in_memo_ = true;
      reader_.TakeLine(line);  // the title, never an end line
      bool closed = false;
      while (!closed && reader_.PeekByte() >= 0) {
        reader_.TakeLine(line);
        closed = IsEndMark(line);
      }
      // With no body line, `line` still holds the title: a file of just "**" is an open memo, not
      // a closed one.
      memo.finish = FinishOf(closed, reader_.LineEndTaken(), line);
      // The rest of the memo must be digested before the next peek, which may replace the buffer
      // while in_memo_ is false.
      DigestTo(reader_.Consumed());
      in_memo_ = false;
      memo.length = reader_.Consumed() - memo.start;
      memo.number = numbering.NumberOf(digest_.Finish(memo.length));
      side.memos.push_back(memo);
    }
    side.tail_start = reader_.Consumed();
    const auto size = static_cast<uint64_t>(info.st_size);
    // The size was taken before the reading, so it may be smaller than what was read; the test
    // keeps the subtraction from wrapping.
    side.tail_length = size > side.tail_start ? size - side.tail_start : 0;
    side.tail_digest = TailDigest(fd, name, side.tail_start, side.tail_length);
    return side;
  }

 private:
  static MemoSpan::Finish FinishOf(bool closed, int line_end, const std::string& last_line) {
    using Finish = MemoSpan::Finish;
    if (closed) {
      return line_end == 2 ? Finish::kNothing : line_end == 1 ? Finish::kLoneCr : Finish::kBare;
    }
    if (line_end == 2) return Finish::kOpenAfterCrLf;
    if (line_end == 1) return Finish::kOpenAfterCr;
    return !last_line.empty() && last_line.back() == kLineFeed ? Finish::kOpenAfterLf
                                                               : Finish::kOpen;
  }

  void BeforeMovingOn() {
    if (in_memo_) DigestTo(reader_.BufferEnd());
  }
  void DigestTo(uint64_t end) {
    // Bytes the callback has already digested are not added twice.
    if (end <= digested_to_) return;
    digest_.Add(reader_.At(digested_to_), static_cast<size_t>(end - digested_to_));
    digested_to_ = end;
  }

  static MemoNumbering::Digest TailDigest(int fd, const std::string& name, uint64_t start,
                                          uint64_t length) {
    StreamDigest digest;
    char chunk[64 << 10];
    for (uint64_t done = 0; done < length;) {
      // A tail of 150 KiB is asked for as 64, 64 and 22 KiB; a short read just makes for more
      // rounds.
      const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, length - done));
      const ssize_t got = ReadAt(fd, chunk, want, start + done);
      if (got < 0) throw FileFailure(errno, FileOperation::kRead, name);
      if (got == 0) break;  // cut meanwhile: digested as far as it goes
      digest.Add(chunk, static_cast<size_t>(got));
      done += static_cast<uint64_t>(got);
    }
    return digest.Finish(length);
  }

  LineReader reader_;
  StreamDigest digest_;
  uint64_t digested_to_ = 0;
  bool in_memo_ = false;
};

}  // namespace

uint32_t MemoNumbering::NumberOf(const Digest& digest) {
  // Grows at half full, before the lookup, so a probe meets an empty slot and ends. The first call
  // makes 1024 slots; with 512 numbers given out, the next makes 2048. Sizes stay powers of two,
  // as the mask requires.
  if (uint64_t{count_} * 2 >= slots_.size()) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<size_t>(1024, old.size() * 2), Slot{});
    const size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.number_plus_one == 0) continue;
      // Slots are placed anew because the wider mask changes where a digest's probe starts; the
      // numbers already given out stay as they are.
      size_t at = slot.digest.low & mask;
      while (slots_[at].number_plus_one != 0) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }
  const size_t mask = slots_.size() - 1;
  for (size_t at = digest.low & mask;; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (slot.number_plus_one == 0) {
      // Stored one higher than returned: the first memo stores 1 and gets number 0.
      slot = {digest, ++count_};
      return count_ - 1;
    }
    if (slot.digest == digest) return slot.number_plus_one - 1;
  }
}

MemoSideFile ReadMemoSide(int fd, const std::string& name, MemoNumbering& numbering) {
  return SideReading(fd, name).Read(fd, name, numbering);
}

std::string_view FinishBefore(const MemoSpan& memo, bool next_starts_with_lf) {
  using Finish = MemoSpan::Finish;
  switch (memo.finish) {
    case Finish::kNothing:
      return "";
    case Finish::kLoneCr:
      // A lone CR followed by the next memo's LF would read as one CR LF and swallow that LF; the
      // extra LF completes the pair first.
      return next_starts_with_lf ? "\n" : "";
    case Finish::kBare:
      return "\r\n";
    case Finish::kOpen:
      return "\r\n**\r\n";
    case Finish::kOpenAfterLf:
      return " \r\n**\r\n";
    case Finish::kOpenAfterCr:
      // The LF joins the CR already in the file into one line end, so no empty line appears before
      // the end line.
      return "\n**\r\n";
    case Finish::kOpenAfterCrLf:
      return "**\r\n";
  }
  return "";
}

// Gives an empty title when nothing can be read at `start`.
std::string TitleAt(int fd, const std::string& name, uint64_t start) {
  LineReader reader(fd, name, {});
  reader.MoveTo(start);
  std::string title;
  if (reader.PeekByte() >= 0) reader.TakeLine(title);
  return title;
}

}  // namespace zimvel
