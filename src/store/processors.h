// How many processors this process may run on: what the passes that run on several threads
// size themselves by.
#pragma once

#include <cstddef>

namespace zimvel {

// The processors the process may use (its affinity), or the machine's where the system does
// not tell; at least 1.
size_t AllowedProcessors();

}  // namespace zimvel
