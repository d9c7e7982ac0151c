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

// Waits for the exclusive lock on `fd`; the descriptor is closed when that fails.
void LockExclusive(int fd, const std::function<void()>& between_tries) {
  if (locks_disabled) return;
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
}

// A data file is a plain file: a pipe, a device or a directory under its name is refused (and
// the descriptor closed).
void RefuseAllButPlainFiles(int fd, std::string_view name) {
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) return;
  ::close(fd);
  throw NotAPlainFile(info.st_mode, name);
}

// The lock counts only if the name still leads to the file we locked.
bool NameLeadsTo(int fd, int dir, const std::string& path) {
  struct stat locked {
  }, named{};
  return ::fstat(fd, &locked) == 0 &&
         ::fstatat(dir, path.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
}

}  // namespace

void WriterLock::DisableForTests(bool disabled) {
  locks_disabled = disabled;
}

WriterLock::WriterLock(const Directory& directory, std::string_view name,
                       const std::function<void()>& between_tries) {
  const std::string path(name);
  const int dir = directory.Handle();
  for (;;) {
    // Without waiting: a pipe under the name would block the open.
    const int fd = ::openat(dir, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) throw NamedFailure(errno, FileOperation::kOpen, dir, name);
    RefuseAllButPlainFiles(fd, name);
    LockExclusive(fd, between_tries);
    if (NameLeadsTo(fd, dir, path)) {
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

WriterLock::WriterLock(const Directory& directory, std::string_view name, FreshFile) {
  const std::string path(name);
  const int dir = directory.Handle();
  for (;;) {
    // Made here, the file is open for writing whatever mode the umask gives it.
    int fd = ::openat(dir, path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    const bool made = fd >= 0;
    if (!made && errno == EEXIST) {
      fd = ::openat(dir, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
      if (fd < 0 && errno == ENOENT) continue;  // its maker just gave it its real name
    }
    if (fd < 0) throw NamedFailure(errno, FileOperation::kOpen, dir, name);
    LockExclusive(fd, {});
    const bool still_named = NameLeadsTo(fd, dir, path);
    if (made && still_named) {
      fd_ = fd;
      return;
    }
    // Held by us and still named, a file we did not make is a leftover: nobody works on it.
    if (!made && still_named && ::unlinkat(dir, path.c_str(), 0) != 0) {
      const int error = errno;
      ::close(fd);
      throw NamedFailure(error, FileOperation::kErase, dir, name);
    }
    ::close(fd);
  }
}

WriterLock::~WriterLock() {
  if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
}

}  // namespace zimvel
