// The vector instructions this processor and its system offer, asked of the processor once,
// when first wanted. The compiler's own check (__builtin_cpu_supports) asks a dozen questions
// at the start of every run, whatever the run does, and under a hypervisor each question
// costs microseconds.
#pragma once

namespace zimvel {

struct VectorUnits {
  bool avx2 = false;      // and the system saves the 256-bit registers
  bool avx512bw = false;  // with AVX-512F, and the system saves the 512-bit registers
};

const VectorUnits& ProcessorVectors();

}  // namespace zimvel
