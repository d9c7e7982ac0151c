#include "support/allocation_switch.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> refused_from{0};   // 0: no size refused
std::atomic<int64_t> let_through{-1};  // before the one refused; -1: none is to be
std::atomic<uint64_t> refused{0};

// Whether the allocation of `size` bytes is the one to refuse, or of a size refused.
bool Refused(size_t size) {
  const size_t from = refused_from.load(std::memory_order_relaxed);
  if (from != 0 && size >= from) return true;
  const int64_t left = let_through.load(std::memory_order_relaxed);
  if (left < 0) return false;
  let_through.store(left - 1, std::memory_order_relaxed);  // from 0 to -1: refused, then none
  return left == 0;
}

// The allocation every form of operator new below makes: refused as set, else from malloc, as
// the library's own operator new makes it.
void* Allocate(size_t size) {
  if (Refused(size)) {
    ++refused;
    throw std::bad_alloc();
  }
  for (;;) {
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

namespace zimvel::testing {

void RefuseAllocationsFrom(size_t bytes) {
  refused_from = bytes;
}

void RefuseAllocationAfter(uint64_t allowed) {
  let_through = static_cast<int64_t>(allowed);
}

void AllowEveryAllocation() {
  refused_from = 0;
  let_through = -1;
}

uint64_t AllocationsRefused() {
  return refused;
}

}  // namespace zimvel::testing

// A test program linking this file takes these in place of the library's operator new and
// delete (every form but the aligned ones, which keep theirs): every allocation of a string or
// a table goes through here, and each pair of new and delete meets the same malloc and free.
void* operator new(size_t size) {
  return Allocate(size);
}
void* operator new[](size_t size) {
  return Allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& nothrow) noexcept {
  return operator new(size, nothrow);
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, size_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
