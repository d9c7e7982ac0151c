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

// How common a byte is in memo text, from 0 (a blank) up: the two bytes of the text a block is
// first looked at for are the least common, so that few places hold both (a text's first and
// last byte are often a capital and a blank, which stand together in every title).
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

// The two places in `text` (of two bytes or more) looked at first, the rarer byte's first
// (the earlier on a tie).
struct Probe {
  size_t first = 0, second = 1;
};
Probe ProbeOf(std::string_view text) {
  const auto rarer = [&](size_t i, size_t j) {
    return Rarity(static_cast<unsigned char>(text[i])) >
           Rarity(static_cast<unsigned char>(text[j]));
  };
  Probe probe;
  if (rarer(1, 0)) std::swap(probe.first, probe.second);
  for (size_t i = 2; i < text.size(); ++i) {
    if (rarer(i, probe.first)) {
      probe.second = probe.first;
      probe.first = i;
    } else if (rarer(i, probe.second)) {
      probe.second = i;
    }
  }
  return probe;
}

// The same, kept from the call before for the same text: a search that looks again after each
// memo asks for it once a memo. Any two places of the text find the same, so one kept for a
// text of the same size standing where this one stands only ever costs time.
Probe ProbeFor(std::string_view text) {
  thread_local std::string_view last;
  thread_local Probe probe;
  if (text.data() != last.data() || text.size() != last.size()) {
    probe = ProbeOf(text);
    last = text;
  }
  return probe;
}

// Each set bit of `mask` (from the lowest) a place in the block at `block` where the probed
// bytes stand: the first where the whole text does.
inline const char* Confirm(uint32_t mask, const char* block, std::string_view text) {
  for (; mask != 0; mask &= mask - 1) {
    const char* at = block + __builtin_ctz(mask);
    if (std::memcmp(at, text.data(), text.size()) == 0) return at;
  }
  return nullptr;
}

#if defined(__x86_64__)

__attribute__((target("avx2"))) const char* FindAvx2(const char* begin, const char* end,
                                                     std::string_view text) {
  const size_t last = text.size() - 1;
  const Probe probe = ProbeFor(text);
  const __m256i first_byte = _mm256_set1_epi8(text[probe.first]);
  const __m256i second_byte = _mm256_set1_epi8(text[probe.second]);
  const char* p = begin;
  for (; end - p >= static_cast<std::ptrdiff_t>(last + 32); p += 32) {
    const __m256i firsts = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + probe.first));
    const __m256i seconds = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + probe.second));
    const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_and_si256(
        _mm256_cmpeq_epi8(firsts, first_byte), _mm256_cmpeq_epi8(seconds, second_byte))));
    if (mask != 0) {
      if (const char* found = Confirm(mask, p, text)) return found;
    }
  }
  return FindFrom(p, end, text);
}

const char* FindSse2(const char* begin, const char* end, std::string_view text) {
  const size_t last = text.size() - 1;
  const Probe probe = ProbeFor(text);
  const __m128i first_byte = _mm_set1_epi8(text[probe.first]);
  const __m128i second_byte = _mm_set1_epi8(text[probe.second]);
  const char* p = begin;
  for (; end - p >= static_cast<std::ptrdiff_t>(last + 16); p += 16) {
    const __m128i firsts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + probe.first));
    const __m128i seconds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + probe.second));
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
    case SearchWay::kAvx2:
      return ProcessorVectors().avx2;
#else
    default:
      return false;
#endif
  }
  return false;
}

const char* FindTextBy(SearchWay way, const char* begin, const char* end, std::string_view text) {
  if (text.size() < 2) return FindFrom(begin, end, text);  // memchr is as fast
  switch (way) {
#if defined(__x86_64__)
    case SearchWay::kAvx2:
      return FindAvx2(begin, end, text);
    case SearchWay::kSse2:
      return FindSse2(begin, end, text);
#endif
    default:
      return FindFrom(begin, end, text);
  }
}

const char* FindText(const char* begin, const char* end, std::string_view text) {
  static const SearchWay best = CanSearch(SearchWay::kAvx2)   ? SearchWay::kAvx2
                                : CanSearch(SearchWay::kSse2) ? SearchWay::kSse2
                                                              : SearchWay::kBytes;
  return FindTextBy(best, begin, end, text);
}

}  // namespace zimvel
