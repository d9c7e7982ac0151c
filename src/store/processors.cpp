/*
 * Counts the CPUs in the calling thread's affinity mask, with fallbacks so the count is never
 * zero.
 */
#include "store/processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace zimvel {

size_t AllowedProcessors() {
  cpu_set_t allowed;
  // Fails, for one, where the kernel's mask is wider than cpu_set_t.
  const size_t cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                           ? static_cast<size_t>(CPU_COUNT(&allowed))
                           : std::thread::hardware_concurrency();
  // hardware_concurrency may return 0 for unknown.
  return std::max<size_t>(cores, 1);
}

}  // namespace zimvel
