// Makes allocations of this test program fail, as a system out of memory refuses them, to show
// what the program does when memory runs out part-way; and counts the allocations it refused.
// The program's code is the same either way. Only the thread that arms it may allocate
// meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zimvel::testing {

// From now on every allocation through operator new of at least `bytes` throws std::bad_alloc.
void RefuseAllocationsFrom(size_t bytes);
// The next `allowed` allocations through operator new go through, the one after them throws
// std::bad_alloc, and every later one goes through again.
void RefuseAllocationAfter(uint64_t allowed);
// Lifts both refusals.
void AllowEveryAllocation();
// The allocations refused in this program so far.
uint64_t AllocationsRefused();

// Every allocation of at least `bytes` refused while it lives.
class AllocationsRefusedFrom {
 public:
  explicit AllocationsRefusedFrom(size_t bytes) { RefuseAllocationsFrom(bytes); }
  ~AllocationsRefusedFrom() { AllowEveryAllocation(); }
  AllocationsRefusedFrom(const AllocationsRefusedFrom&) = delete;
  AllocationsRefusedFrom& operator=(const AllocationsRefusedFrom&) = delete;
};

}  // namespace zimvel::testing
