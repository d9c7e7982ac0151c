#include "store/writer_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "shell/failure.h"
#include "store/directory.h"
#include "store/file_errors.h"

namespace zimvel {
namespace {

std::atomic<bool> locks_disabled{false};

// How long to sleep between two tries for a held lock: short enough to feel instant, long
// enough to cost no processor.
constexpr long kRetryNanoseconds = 20'000'000;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

void WriterLock::DisableForTests(bool disabled) { locks_disabled = disabled; }

WriterLock::WriterLock(const Directory& directory, std::string_view name, bool create_missing,
                       const std::function<void()>& between_tries) {
  if (locks_disabled) return;
  const std::string path(name);
  const int dir = directory.Handle();
  for (;;) {
    int fd = ::openat(dir, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    bool made = false;
    if (fd < 0 && errno == ENOENT && create_missing) {
      fd = ::openat(dir, path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      made = fd >= 0;
      if (fd < 0 && errno == EEXIST) continue;  // another program made it just now
    }
    if (fd < 0) throw Failure(FailureForName(errno, FileOperation::kOpen, dir, name));
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        const int error = errno;
        ::close(fd);
        throw Failure(FailureForError(error, FileOperation::kOpen));
      }
      if (between_tries) between_tries();
      const timespec pause{0, kRetryNanoseconds};
      nanosleep(&pause, nullptr);
    }
    // The lock counts only if the name still leads to the file we locked.
    struct stat locked {}, named {};
    if (::fstat(fd, &locked) == 0 && ::fstatat(dir, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(locked, named)) {
      fd_ = fd;
      created_ = made;
      return;
    }
    ::close(fd);
  }
}

WriterLock::~WriterLock() {
  if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
}

}  // namespace zimvel
