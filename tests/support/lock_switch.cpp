#include "support/lock_switch.h"

#include <sys/file.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<bool> locks_disabled{false};

}  // namespace

namespace zimvel::testing {

void DisableWriterLocks(bool disabled) {
  locks_disabled = disabled;
}

}  // namespace zimvel::testing

// A test program linking this file takes this flock() in place of the C library's: every lock
// the program takes goes through here.
extern "C" int flock(int fd, int operation) noexcept {
  if (locks_disabled) return 0;
  return static_cast<int>(syscall(SYS_flock, fd, operation));
}
