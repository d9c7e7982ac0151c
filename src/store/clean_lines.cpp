#include "store/clean_lines.h"

#include <string.h>

#include <cstdint>
#include <cstring>

#include "base/vector_units.h"
#include "store/end_mark.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zimvel {
namespace {

// "**" CR LF from `line`, with all four bytes before `end`.
bool IsEndLineAt(const char* line, const char* end) {
  return end - line >= 4 && line[0] == '*' && line[1] == '*' && line[2] == kCarriageReturn &&
         line[3] == kLineFeed;
}

// The length of the whole lines in [begin, stop): up to the last line feed.
size_t WholeLines(const char* begin, const char* stop) {
  const void* last = memrchr(begin, kLineFeed, static_cast<size_t>(stop - begin));
  return last == nullptr ? 0 : static_cast<size_t>(static_cast<const char*>(last) + 1 - begin);
}

CleanLines ScanBytes(const char* begin, const char* end, StopAt stop) {
  const char* line = begin;
  for (const char* p = begin; p < end; ++p) {
    const char c = *p;
    if (c == '\0' || c == kCtrlZ || c == kLineFeed) break;  // a line feed of its own
    if (c != kCarriageReturn) continue;
    if (end - p < 2 || p[1] != kLineFeed) break;
    const bool may_end =
        stop == StopAt::kEndLine || (stop == StopAt::kEndLinePastTitle && line != begin);
    if (may_end && IsEndLineAt(line, end)) {
      return {static_cast<size_t>(p + 2 - begin), true};
    }
    line = ++p + 1;
  }
  return {static_cast<size_t>(line - begin), false};
}

// The byte is not plain, as BlockMarks tells.
bool IsOddByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  const bool plain = byte >= 0x20 && byte < 0x7F && c != '"' && c != '\\';
  return !plain && c != kCarriageReturn && c != kLineFeed;
}

// Memo by memo, each a scan of its own: the plain way, and the model the sweep must match.
CleanMemos ScanMemosBytes(const char* begin, const char* end, uint64_t most, MemoAt* memos_at,
                          BlockMarks* marks) {
  CleanMemos done;
  while (done.memos < most) {
    const CleanLines memo = ScanBytes(begin + done.length, end, StopAt::kEndLinePastTitle);
    if (!memo.end_line) break;
    done.last_start = done.length;
    done.length += memo.length;
    ++done.memos;
    if (memos_at != nullptr) {
      const char* title = begin + done.last_start;
      const auto* cr = static_cast<const char*>(std::memchr(title, '\r', memo.length));
      *memos_at++ = {static_cast<uint32_t>(done.last_start), static_cast<uint32_t>(cr - title)};
    }
  }
  // Each block's marks, byte by byte, its bytes past the memos too.
  for (size_t block = 0; marks != nullptr && block < done.length; block += 64) {
    BlockMarks& mark = *marks++;
    mark = {0, 0};
    for (size_t i = 0; i < 64; ++i) {
      const char c = begin[block + i];
      mark.crs |= static_cast<uint64_t>(c == kCarriageReturn) << i;
      mark.odd |= static_cast<uint64_t>(IsOddByte(c)) << i;
    }
  }
  return done;
}

#if defined(__x86_64__)

// What a 64-byte block holds, a bit per byte: `wrong` where byte i and the next break the
// pairing of CR with LF or byte i is a NUL or Ctrl-Z, `pairs` where "**" starts, and (when
// asked for) `crs` where a CR stands and `odd` where a byte is not plain (BlockMarks).
struct Block {
  uint64_t wrong;
  uint64_t pairs;
  uint64_t crs;
  uint64_t odd;
};

// The scan over blocks of 64 bytes, the same for either width of vector. Only a block holding
// an end line or a fault gets a closer look; in clean text that is once a memo.
template <typename Vectors>
CleanLines ScanBlocks(const char* begin, const char* end, StopAt stop) {
  if (begin >= end) return {};
  if (*begin == kLineFeed) return {};  // a line feed with no CR before it
  for (const char* p = begin; p < end; p += 64) {
    Block block = Vectors::template Look<>(p);
    if (stop == StopAt::kNothing) block.pairs = 0;
    if ((block.wrong | block.pairs) == 0) continue;
    // Bytes past `end` are not the file's: neither a pair reaching past the last byte nor a
    // byte past it counts.
    if (const size_t left = static_cast<size_t>(end - p); left <= 64) {
      const uint64_t pairs_in = (uint64_t{1} << (left - 1)) - 1;
      const uint64_t bytes_in = ~uint64_t{0} >> (64 - left);
      block.wrong &= pairs_in | (Vectors::Bad(p) & bytes_in);
      block.pairs &= pairs_in;
    }
    const int first_wrong = block.wrong != 0 ? __builtin_ctzll(block.wrong) : 64;
    for (uint64_t at = block.pairs; at != 0; at &= at - 1) {
      const int bit = __builtin_ctzll(at);
      if (bit >= first_wrong) break;
      // Where a line starts: the byte before is a line feed checked with its CR (or the
      // scan's start, unless a title starts there), and the end line's own four bytes are
      // right by themselves.
      const char* line = p + bit;
      if ((line == begin ? stop == StopAt::kEndLine : line[-1] == kLineFeed) &&
          IsEndLineAt(line, end)) {
        return {static_cast<size_t>(line + 4 - begin), true};
      }
    }
    // The byte where it goes wrong may itself be a good line feed (a lone one follows it).
    if (block.wrong != 0) return {WholeLines(begin, p + first_wrong + 1), false};
  }
  return {WholeLines(begin, end), false};
}

// Every end line of [begin, end) in one sweep over blocks of 64 bytes, the title of each memo
// (the line after an end line) passed over; with `kTitles`, each title's CR found in the same
// blocks' marks, and with `kMarks` each block's marks noted too.
template <typename Vectors, bool kTitles, bool kMarks = false>
CleanMemos ScanMemoBlocks(const char* begin, const char* end, uint64_t most, MemoAt* memos_at,
                          BlockMarks* marks = nullptr) {
  static_assert(kTitles || !kMarks);
  CleanMemos done;
  if (most == 0 || begin >= end || *begin == kLineFeed) return done;
  const char* title = begin;       // the memo's title, never its end line
  const char* title_cr = nullptr;  // where its CR stands, once found
  for (const char* p = begin; p < end; p += 64) {
    Block block = Vectors::template Look<kTitles, kMarks>(p);
    if constexpr (kMarks) *marks++ = {block.crs, block.odd};
    if constexpr (kTitles) {
      // The title's CR: the first at or after its start, which is never past this block.
      if (title_cr == nullptr) {
        uint64_t crs = block.crs;
        if (title >= p) crs &= ~uint64_t{0} << (title - p);
        if (crs != 0) title_cr = p + __builtin_ctzll(crs);
      }
    }
    if ((block.wrong | block.pairs) == 0) continue;
    if (const size_t left = static_cast<size_t>(end - p); left <= 64) {
      const uint64_t pairs_in = (uint64_t{1} << (left - 1)) - 1;
      const uint64_t bytes_in = ~uint64_t{0} >> (64 - left);
      block.wrong &= pairs_in | (Vectors::Bad(p) & bytes_in);
      block.pairs &= pairs_in;
    }
    const int first_wrong = block.wrong != 0 ? __builtin_ctzll(block.wrong) : 64;
    for (uint64_t at = block.pairs; at != 0; at &= at - 1) {
      const int bit = __builtin_ctzll(at);
      if (bit >= first_wrong) break;
      const char* line = p + bit;
      if (line != title && line[-1] == kLineFeed && IsEndLineAt(line, end)) {
        done.last_start = static_cast<size_t>(title - begin);
        if constexpr (kTitles) {
          *memos_at++ = {static_cast<uint32_t>(done.last_start),
                         static_cast<uint32_t>(title_cr - title)};
        }
        title = line + 4;
        done.length = static_cast<size_t>(title - begin);
        if (++done.memos == most) return done;
        if constexpr (kTitles) {
          // The next title's CR, when it is in this block.
          const uint64_t from = bit + 4 < 64 ? ~uint64_t{0} << (bit + 4) : 0;
          title_cr = (block.crs & from) != 0 ? p + __builtin_ctzll(block.crs & from) : nullptr;
        }
      }
    }
    if (block.wrong != 0) return done;
  }
  return done;
}

struct Sse2 {
  static uint64_t Bits(__m128i v, int at) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))) << at;
  }
  template <bool kCrs = false, bool kOdd = false>
  static Block Look(const char* p) {
    Block block{0, 0, 0, 0};
    const __m128i star = _mm_set1_epi8('*');
    for (int i = 0; i < 64; i += 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
      const __m128i cr = _mm_cmpeq_epi8(here, _mm_set1_epi8(kCarriageReturn));
      if constexpr (kCrs) block.crs |= Bits(cr, i);
      if constexpr (kOdd) {
        // Printable: one up from 0x20..0x7E is 0x21..0x7F, the bytes above 0x20 compared
        // signed (0x7F and up become 0x80..0x00, not above it).
        const __m128i printable =
            _mm_cmpgt_epi8(_mm_add_epi8(here, _mm_set1_epi8(1)), _mm_set1_epi8(0x20));
        const __m128i escaped = _mm_or_si128(_mm_cmpeq_epi8(here, _mm_set1_epi8('"')),
                                             _mm_cmpeq_epi8(here, _mm_set1_epi8('\\')));
        const __m128i plain =
            _mm_or_si128(_mm_andnot_si128(escaped, printable),
                         _mm_or_si128(cr, _mm_cmpeq_epi8(here, _mm_set1_epi8(kLineFeed))));
        block.odd |= Bits(plain, i);
      }
      const __m128i unpaired = _mm_xor_si128(cr, _mm_cmpeq_epi8(next, _mm_set1_epi8(kLineFeed)));
      const __m128i bad = _mm_or_si128(_mm_cmpeq_epi8(here, _mm_setzero_si128()),
                                       _mm_cmpeq_epi8(here, _mm_set1_epi8(kCtrlZ)));
      block.wrong |= Bits(_mm_or_si128(unpaired, bad), i);
      block.pairs |= Bits(_mm_and_si128(_mm_cmpeq_epi8(here, star), _mm_cmpeq_epi8(next, star)), i);
    }
    if constexpr (kOdd) block.odd = ~block.odd;  // the plain bytes were gathered
    return block;
  }
  // NUL and Ctrl-Z alone, for the last block.
  static uint64_t Bad(const char* p) {
    uint64_t bad = 0;
    for (int i = 0; i < 64; i += 16) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      bad |= Bits(_mm_or_si128(_mm_cmpeq_epi8(here, _mm_setzero_si128()),
                               _mm_cmpeq_epi8(here, _mm_set1_epi8(kCtrlZ))),
                  i);
    }
    return bad;
  }
};

struct Avx2 {
  __attribute__((target("avx2"))) static uint64_t Bits(__m256i v, int at) {
    return static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(v))) << at;
  }
  template <bool kCrs = false, bool kOdd = false>
  __attribute__((target("avx2"))) static Block Look(const char* p) {
    Block block{0, 0, 0, 0};
    const __m256i star = _mm256_set1_epi8('*');
    for (int i = 0; i < 64; i += 32) {
      const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i + 1));
      const __m256i cr = _mm256_cmpeq_epi8(here, _mm256_set1_epi8(kCarriageReturn));
      if constexpr (kCrs) block.crs |= Bits(cr, i);
      if constexpr (kOdd) {
        const __m256i printable =
            _mm256_cmpgt_epi8(_mm256_add_epi8(here, _mm256_set1_epi8(1)), _mm256_set1_epi8(0x20));
        const __m256i escaped = _mm256_or_si256(_mm256_cmpeq_epi8(here, _mm256_set1_epi8('"')),
                                                _mm256_cmpeq_epi8(here, _mm256_set1_epi8('\\')));
        const __m256i plain = _mm256_or_si256(
            _mm256_andnot_si256(escaped, printable),
            _mm256_or_si256(cr, _mm256_cmpeq_epi8(here, _mm256_set1_epi8(kLineFeed))));
        block.odd |= Bits(plain, i);
      }
      const __m256i unpaired =
          _mm256_xor_si256(cr, _mm256_cmpeq_epi8(next, _mm256_set1_epi8(kLineFeed)));
      const __m256i bad = _mm256_or_si256(_mm256_cmpeq_epi8(here, _mm256_setzero_si256()),
                                          _mm256_cmpeq_epi8(here, _mm256_set1_epi8(kCtrlZ)));
      block.wrong |= Bits(_mm256_or_si256(unpaired, bad), i);
      block.pairs |=
          Bits(_mm256_and_si256(_mm256_cmpeq_epi8(here, star), _mm256_cmpeq_epi8(next, star)), i);
    }
    if constexpr (kOdd) block.odd = ~block.odd;  // the plain bytes were gathered
    return block;
  }
  __attribute__((target("avx2"))) static uint64_t Bad(const char* p) {
    uint64_t bad = 0;
    for (int i = 0; i < 64; i += 32) {
      const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i));
      bad |= Bits(_mm256_or_si256(_mm256_cmpeq_epi8(here, _mm256_setzero_si256()),
                                  _mm256_cmpeq_epi8(here, _mm256_set1_epi8(kCtrlZ))),
                  i);
    }
    return bad;
  }
};

// As Avx2's, the 64 bytes in one register, each compare a mask of its own.
struct Avx512 {
  template <bool kCrs = false, bool kOdd = false>
  __attribute__((target("avx512bw"))) static Block Look(const char* p) {
    const __m512i here = _mm512_loadu_si512(p);
    const __m512i next = _mm512_loadu_si512(p + 1);
    const uint64_t cr = _mm512_cmpeq_epi8_mask(here, _mm512_set1_epi8(kCarriageReturn));
    const uint64_t pairs = _mm512_cmpeq_epi8_mask(here, _mm512_set1_epi8('*')) &
                           _mm512_cmpeq_epi8_mask(next, _mm512_set1_epi8('*'));
    const uint64_t unpaired = cr ^ _mm512_cmpeq_epi8_mask(next, _mm512_set1_epi8(kLineFeed));
    uint64_t odd = 0;
    if constexpr (kOdd) {
      const uint64_t printable = _mm512_cmpgt_epi8_mask(_mm512_add_epi8(here, _mm512_set1_epi8(1)),
                                                        _mm512_set1_epi8(0x20));
      const uint64_t escaped = _mm512_cmpeq_epi8_mask(here, _mm512_set1_epi8('"')) |
                               _mm512_cmpeq_epi8_mask(here, _mm512_set1_epi8('\\'));
      const uint64_t lf = _mm512_cmpeq_epi8_mask(here, _mm512_set1_epi8(kLineFeed));
      odd = ~((printable & ~escaped) | cr | lf);
    }
    return {unpaired | Bad(p), pairs, kCrs ? cr : 0, odd};
  }
  __attribute__((target("avx512bw"))) static uint64_t Bad(const char* p) {
    const __m512i here = _mm512_loadu_si512(p);
    return _mm512_cmpeq_epi8_mask(here, _mm512_setzero_si512()) |
           _mm512_cmpeq_epi8_mask(here, _mm512_set1_epi8(kCtrlZ));
  }
};

__attribute__((target("avx512bw"), flatten)) CleanLines ScanAvx512(const char* begin,
                                                                   const char* end, StopAt stop) {
  return ScanBlocks<Avx512>(begin, end, stop);
}

// The sweep as its caller asks for it: the memos alone, their titles too, or the marks also.
template <typename Vectors>
CleanMemos SweepAsAsked(const char* begin, const char* end, uint64_t most, MemoAt* memos_at,
                        BlockMarks* marks) {
  if (marks != nullptr)
    return ScanMemoBlocks<Vectors, true, true>(begin, end, most, memos_at, marks);
  return memos_at != nullptr ? ScanMemoBlocks<Vectors, true>(begin, end, most, memos_at)
                             : ScanMemoBlocks<Vectors, false>(begin, end, most, nullptr);
}

__attribute__((target("avx512bw"), flatten)) CleanMemos ScanMemosAvx512(
    const char* begin, const char* end, uint64_t most, MemoAt* memos_at, BlockMarks* marks) {
  return SweepAsAsked<Avx512>(begin, end, most, memos_at, marks);
}

// Flattened: the template itself is not built for AVX2, so only this way does every call
// of Avx2's below come inline.
__attribute__((target("avx2"), flatten)) CleanLines ScanAvx2(const char* begin, const char* end,
                                                             StopAt stop) {
  return ScanBlocks<Avx2>(begin, end, stop);
}

__attribute__((target("avx2"), flatten)) CleanMemos ScanMemosAvx2(const char* begin,
                                                                  const char* end, uint64_t most,
                                                                  MemoAt* memos_at,
                                                                  BlockMarks* marks) {
  return SweepAsAsked<Avx2>(begin, end, most, memos_at, marks);
}

// The widest way this processor has: the blocks' marks are the same either way, but fewer
// instructions make them.
ScanWay BestWay() {
  static const ScanWay best = ProcessorVectors().avx512bw ? ScanWay::kAvx512
                              : ProcessorVectors().avx2   ? ScanWay::kAvx2
                                                          : ScanWay::kSse2;
  return best;
}

#endif

}  // namespace

bool CanScan(ScanWay way) {
#if defined(__x86_64__)
  return way <= BestWay();
#else
  return way == ScanWay::kBytes;
#endif
}

CleanLines ScanCleanLinesBy(ScanWay way, const char* begin, const char* end, StopAt stop) {
#if defined(__x86_64__)
  switch (way) {
    case ScanWay::kAvx512:
      return ScanAvx512(begin, end, stop);
    case ScanWay::kAvx2:
      return ScanAvx2(begin, end, stop);
    case ScanWay::kSse2:
      return ScanBlocks<Sse2>(begin, end, stop);
    case ScanWay::kBytes:
      break;
  }
#endif
  (void)way;
  return ScanBytes(begin, end, stop);
}

CleanLines ScanCleanLines(const char* begin, const char* end, StopAt stop) {
#if defined(__x86_64__)
  return ScanCleanLinesBy(BestWay(), begin, end, stop);
#else
  return ScanBytes(begin, end, stop);
#endif
}

namespace {

CleanMemos SweepBy(ScanWay way, const char* begin, const char* end, uint64_t most, MemoAt* memos_at,
                   BlockMarks* marks) {
#if defined(__x86_64__)
  switch (way) {
    case ScanWay::kAvx512:
      return ScanMemosAvx512(begin, end, most, memos_at, marks);
    case ScanWay::kAvx2:
      return ScanMemosAvx2(begin, end, most, memos_at, marks);
    case ScanWay::kSse2:
      return SweepAsAsked<Sse2>(begin, end, most, memos_at, marks);
    case ScanWay::kBytes:
      break;
  }
#endif
  (void)way;
  return ScanMemosBytes(begin, end, most, memos_at, marks);
}

}  // namespace

CleanMemos ScanCleanMemosBy(ScanWay way, const char* begin, const char* end, uint64_t most,
                            MemoAt* memos_at, BlockMarks* marks) {
  const CleanMemos done = SweepBy(way, begin, end, most, memos_at, marks);
  if (marks != nullptr) marks[(done.length + 63) / 64] = {0, 0};
  return done;
}

CleanMemos ScanCleanMemos(const char* begin, const char* end, uint64_t most, MemoAt* memos_at,
                          BlockMarks* marks) {
#if defined(__x86_64__)
  return ScanCleanMemosBy(BestWay(), begin, end, most, memos_at, marks);
#else
  return ScanCleanMemosBy(ScanWay::kBytes, begin, end, most, memos_at, marks);
#endif
}

}  // namespace zimvel
