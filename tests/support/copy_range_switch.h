// Makes copy_file_range() refuse in this test program, as a kernel or file system that cannot
// copy from file to file does, to show the copy that goes through a buffer instead; and counts
// the bytes it copied. The program's code is the same either way.
#pragma once

#include <cstdint>

namespace zimvel::testing {

// From now on copy_file_range() fails with `error` (kCopiesNothing: says it copied nothing, as
// at the end of the file); 0 lets it copy again.
inline constexpr int kCopiesNothing = -1;
void RefuseCopyRange(int error);
// The bytes copy_file_range() has copied in this program so far.
uint64_t BytesCopiedByRange();

}  // namespace zimvel::testing
