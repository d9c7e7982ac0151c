#include "support/copy_range_switch.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> refusal{0};
std::atomic<uint64_t> bytes_copied{0};

}  // namespace

namespace zimvel::testing {

void RefuseCopyRange(int error) {
  refusal = error;
}

uint64_t BytesCopiedByRange() {
  return bytes_copied;
}

}  // namespace zimvel::testing

// A test program linking this file takes this copy_file_range() in place of the C library's:
// every copy the program makes goes through here.
extern "C" ssize_t copy_file_range(int in_fd, off64_t* in_offset, int out_fd, off64_t* out_offset,
                                   size_t length, unsigned int flags) {
  if (const int error = refusal; error != 0) {
    if (error == zimvel::testing::kCopiesNothing) return 0;
    errno = error;
    return -1;
  }
  const auto copied = static_cast<ssize_t>(
      syscall(SYS_copy_file_range, in_fd, in_offset, out_fd, out_offset, length, flags));
  if (copied > 0) bytes_copied += static_cast<uint64_t>(copied);
  return copied;
}
