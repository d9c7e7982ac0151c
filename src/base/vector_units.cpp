#include "base/vector_units.h"

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace zimvel {
namespace {

VectorUnits AskTheProcessor() {
  VectorUnits units;
#if defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return units;
  if ((ecx & bit_OSXSAVE) == 0 || (ecx & bit_AVX) == 0) return units;
  // Which registers the system saves on a switch: SSE and AVX state, then the opmask and both
  // halves of the 512-bit ones.
  unsigned saved = 0, saved_high = 0;
  __asm__("xgetbv" : "=a"(saved), "=d"(saved_high) : "c"(0));
  const bool ymm = (saved & 0x6) == 0x6;
  const bool zmm = (saved & 0xE6) == 0xE6;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return units;
  units.avx2 = ymm && (ebx & bit_AVX2) != 0;
  units.avx512bw = zmm && (ebx & bit_AVX512F) != 0 && (ebx & bit_AVX512BW) != 0;
#endif
  return units;
}

}  // namespace

const VectorUnits& ProcessorVectors() {
  static const VectorUnits units = AskTheProcessor();
  return units;
}

}  // namespace zimvel
