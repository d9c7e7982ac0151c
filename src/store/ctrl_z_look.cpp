#include "store/ctrl_z_look.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/failure.h"
#include "store/end_mark.h"
#include "store/file_errors.h"
#include "store/page_buffer.h"
#include "store/read_at.h"
#include "store/text_file.h"

namespace zimvel {

uint64_t FirstCtrlZ(int fd, uint64_t size) {
  // The passes' block: the bytes just read are still in the cache when memchr looks at them.
  constexpr size_t kBlock = TextFile::kReadSize;
  PageBuffer block;
  // Bytes past `size` (written since it was taken) are not looked at.
  for (uint64_t at = 0; at < size;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, size - at));
    if (block.empty()) block.resize(want);
    const ssize_t got = ReadAt(fd, block.data(), want, at);
    if (got < 0) throw Failure(FailureForError(errno, FileOperation::kRead));
    if (got == 0) return at;  // cut meanwhile
    if (const void* ctrl_z = std::memchr(block.data(), kCtrlZ, static_cast<size_t>(got))) {
      return at + static_cast<uint64_t>(static_cast<const char*>(ctrl_z) - block.data());
    }
    at += static_cast<uint64_t>(got);
  }
  return size;
}

}  // namespace zimvel
