/*
 * Finds the first place of a text in a run of bytes by testing two of its bytes at many starting
 * places at once. SoughtText picks those two places beforehand, by the rank Rarity gives each
 * byte. FindText settles once on the widest way the processor can run, and FindTextBy sends the
 * search there. The vector searches turn each block into a mask of possible starts, which Confirm
 * compares whole, lowest first; FindFrom takes the starts left over at the end.
 */
#include "store/text_search.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "base/vector_units.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zimvel {
namespace {

// The bytes from `at` on, the simple way: for the last bytes, too few for a block.
const char* FindFrom(const char* at, const char* end, std::string_view text) {
  const std::string_view rest(at, static_cast<size_t>(end - at));
  const size_t found = rest.find(text);
  return found == std::string_view::npos ? nullptr : at + found;
}

// How common a byte is in memo text, from 0 (a blank) up.
constexpr int Rarity(unsigned char c) {
  if (c == ' ') return 0;
  if (c == 'e' || c == 't' || c == 'a' || c == 'o' || c == 'i' || c == 'n' || c == 's' ||
      c == 'h' || c == 'r') {
    return 1;
  }
  if (c >= 'a' && c <= 'z') return 2;
  if (c >= 0x21 && c <= 0x7E) return 3;  // capitals, digits, punctuation
  return 4;                              // controls and bytes of 0x80 and up
}

// Each set bit of `mask` (from the lowest) a place in the block at `block` where the probed
// bytes stand: the first where the whole text does.
inline const char* Confirm(uint32_t mask, const char* block, std::string_view text) {
  // Clearing the lowest set bit each round keeps the places in order: a mask of binary 10100 tries
  // block + 2, then block + 4.
  for (; mask != 0; mask &= mask - 1) {
    const char* at = block + __builtin_ctz(mask);
    if (std::memcmp(at, text.data(), text.size()) == 0) return at;
  }
  return nullptr;
}

#if defined(__x86_64__)

// The attribute allows AVX2 instructions in this function alone, so the rest still runs on
// processors without them.
__attribute__((target("avx2"))) const char* FindAvx2(const char* begin, const char* end,
                                                     const SoughtText& sought) {
  const std::string_view text = sought.Text();
  const size_t last = text.size() - 1;
  const size_t first = sought.First(), second = sought.Second();
  const __m256i first_byte = _mm256_set1_epi8(text[first]);
  const __m256i second_byte = _mm256_set1_epi8(text[second]);
  const char* p = begin;
  // The last start in a block is p + 31, whose text ends at p + 31 + last, so this bound keeps
  // both loads and Confirm's compare inside the run. Blocks step by starts, so a text reaching
  // into the next block is still found.
  for (; end - p >= static_cast<std::ptrdiff_t>(last + 32); p += 32) {
    const __m256i firsts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + first));
    const __m256i seconds = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + second));
    // Bit i is set when both bytes match for a text starting at p + i.
    const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(
        _mm256_cmpeq_epi8(firsts, first_byte), _mm256_cmpeq_epi8(seconds, second_byte))));
    if (mask != 0) {
      if (const char* found = Confirm(mask, p, text)) return found;
    }
  }
  // Every start before p has been ruled out, so the search goes on from p.
  return FindFrom(p, end, text);
}

const char* FindSse2(const char* begin, const char* end, const SoughtText& sought) {
  const std::string_view text = sought.Text();
  const size_t last = text.size() - 1;
  const size_t first = sought.First(), second = sought.Second();
  const __m128i first_byte = _mm_set1_epi8(text[first]);
  const __m128i second_byte = _mm_set1_epi8(text[second]);
  const char* p = begin;
  // The same bound for 16 starts: the text at p + 15 ends within last + 16 bytes.
  for (; end - p >= static_cast<std::ptrdiff_t>(last + 16); p += 16) {
    const __m128i firsts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + first));
    const __m128i seconds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + second));
    const auto mask = static_cast<uint32_t>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpeq_epi8(firsts, first_byte), _mm_cmpeq_epi8(seconds, second_byte))));
    if (mask != 0) {
      if (const char* found = Confirm(mask, p, text)) return found;
    }
  }
  return FindFrom(p, end, text);
}

#endif

}  // namespace

bool CanSearch(SearchWay way) {
  switch (way) {
    case SearchWay::kBytes:
#if defined(__x86_64__)
    case SearchWay::kSse2:
#endif
      return true;
#if defined(__x86_64__)
    // Unlike SSE2, which every x86-64 processor has, AVX2 must be asked for.
    case SearchWay::kAvx2:
      return ProcessorVectors().avx2;
#else
    default:
      return false;
#endif
  }
  return false;
}

SoughtText::SoughtText(std::string_view text) : text_(text) {
  const auto rarer = [&](size_t i, size_t j) {
    return Rarity(static_cast<unsigned char>(text[i])) >
           Rarity(static_cast<unsigned char>(text[j]));
  };
  if (text.size() < 2) return;
  if (rarer(1, 0)) std::swap(first_, second_);
  // Only a strictly rarer byte displaces another, so ties keep the earlier choice. For "the Zoo"
  // the places begin as 0 and 1; the Z moves them to 4 and 0, and the last letters change nothing.
  for (size_t i = 2; i < text.size(); ++i) {
    if (rarer(i, first_)) {
      second_ = first_;
      first_ = i;
    } else if (rarer(i, second_)) {
      second_ = i;
    }
  }
}

const char* FindTextBy(SearchWay way, const char* begin, const char* end, const SoughtText& text) {
  // The vector searches also rely on this: with one byte Second() is past the text, and with none
  // its size less one wraps round.
  if (text.Text().size() < 2) return FindFrom(begin, end, text.Text());  // memchr is as fast
  switch (way) {
#if defined(__x86_64__)
    // The caller must know from CanSearch that the processor can run this.
    case SearchWay::kAvx2:
      return FindAvx2(begin, end, text);
    case SearchWay::kSse2:
      return FindSse2(begin, end, text);
#endif
    default:
      return FindFrom(begin, end, text.Text());
  }
}

const char* FindText(const char* begin, const char* end, const SoughtText& text) {
  static const SearchWay best = CanSearch(SearchWay::kAvx2)   ? SearchWay::kAvx2
                                : CanSearch(SearchWay::kSse2) ? SearchWay::kSse2
                                                              : SearchWay::kBytes;
  return FindTextBy(best, begin, end, text);
}

}  // namespace zimvel
