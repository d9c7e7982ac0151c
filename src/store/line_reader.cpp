#include "store/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/failure.h"
#include "store/end_mark.h"
#include "store/file_errors.h"

namespace zimvel {
namespace {

// The scans load 16 or 64 bytes at a time and may look past the filled part of the buffer, and
// a title handed on may be copied kTitleSlack bytes at a time;
// the slack keeps those loads inside it (a whole page, as aligned_alloc wants whole pages).
constexpr size_t kScanSlack = PageBuffer::kPage;

// The first CR, NUL or Ctrl-Z in [p, end), or end. Line feeds never stop it: whether one
// ends anything depends on the CR before it, which the caller sees. Bytes up to 16 past `end`
// must be readable.
const char* FindStop(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8(kCarriageReturn);
  const __m128i nul = _mm_setzero_si128();
  const __m128i ctrl_z = _mm_set1_epi8(kCtrlZ);
  for (; p < end; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, nul)),
                     _mm_cmpeq_epi8(bytes, ctrl_z));
    if (const int mask = _mm_movemask_epi8(hits); mask != 0) {
      const char* stop = p + __builtin_ctz(static_cast<unsigned>(mask));
      return stop < end ? stop : end;
    }
  }
  return end;
#else
  while (p < end && *p != kCarriageReturn && *p != '\0' && *p != kCtrlZ) ++p;
  return p;
#endif
}

// The first byte in [p, end) that is no NUL, or end: a run of them (the gap of a sparse file)
// is dropped at once rather than a byte a turn.
const char* SkipNuls(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i nul = _mm_setzero_si128();
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, nul));
    if (mask != 0xFFFF) return p + __builtin_ctz(static_cast<unsigned>(~mask));
  }
#endif
  while (p < end && *p == '\0') ++p;
  return p;
}

}  // namespace

void LineReader::TakeLine(std::string& line) {
  if (PeekByte() < 0) throw Failure(FailureCode::kInputPastEnd);
  {
    // Most lines lie whole in the buffer and end in CR LF: one scan, one copy.
    const char* run = buffer_.data() + next_;
    const char* filled_end = buffer_.data() + filled_;
    const char* stop = FindStop(run, filled_end);
    if (filled_end - stop >= 2 && stop[0] == kCarriageReturn && stop[1] == kLineFeed &&
        (stop == run || stop[-1] != kLineFeed)) {
      line.assign(run, stop);
      const uint64_t from = Consumed();
      next_ += static_cast<size_t>(stop - run) + 2;
      line_end_ = 2;
      TookAsWritten(from);
      return;
    }
  }
  line.clear();
  line_end_ = 0;
  const uint64_t from = Consumed();
  for (;;) {
    const char* run = buffer_.data() + next_;
    const char* filled_end = buffer_.data() + filled_;
    const char* stop = FindStop(run, filled_end);
    line.append(run, stop);
    next_ += static_cast<size_t>(stop - run);
    if (stop == filled_end) {
      if (!Refill()) return;
      continue;
    }
    if (*stop == '\0') {  // dropped, as if it were not there
      next_ = static_cast<size_t>(SkipNuls(stop, filled_end) - buffer_.data());
      continue;
    }
    if (*stop == kCtrlZ) return;  // left in place: the end for every later read
    ++next_;                      // the CR
    // A CR right after a line feed kept in the line is kept too: a lone LF never starts a
    // line end, so neither does the CR that follows it.
    if (!line.empty() && line.back() == kLineFeed) {
      line.push_back(kCarriageReturn);
      continue;
    }
    line_end_ = 1;
    if (PeekByte() == kLineFeed) {
      ++next_;
      line_end_ = 2;
      // No NUL dropped: the file holds the line as it was taken, then CR LF.
      if (Consumed() - from == line.size() + 2) TookAsWritten(from);
    }
    return;
  }
}

bool LineReader::Refill() {
  if (before_moving_on_) before_moving_on_();
  if (buffer_.empty()) buffer_.resize(kReadSize + kScanSlack);
  buffer_start_ += filled_;
  next_ = 0;
  filled_ = 0;
  if (buffer_start_ >= end_) {
    const uint64_t into = buffer_start_ - end_;
    if (into < tail_.size()) {
      filled_ = std::min(tail_.size() - static_cast<size_t>(into), kReadSize);
      std::memcpy(buffer_.data(), tail_.data() + into, filled_);
    }
    return filled_ > 0;
  }
  const auto want = static_cast<size_t>(std::min<uint64_t>(kReadSize, end_ - buffer_start_));
  ssize_t count;
  do {
    count = ::pread(fd_, buffer_.data(), want, static_cast<off_t>(buffer_start_));
  } while (count < 0 && errno == EINTR);
  if (count < 0) throw FileFailure(errno, FileOperation::kRead, name_);
  filled_ = static_cast<size_t>(count);
  return filled_ > 0;
}

}  // namespace zimvel
