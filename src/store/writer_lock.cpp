#include "store/writer_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/failure.h"
#include "store/directory.h"
#include "store/file_errors.h"
#include "store/rollback_record.h"

namespace zimvel {
namespace {

// How long to sleep between two tries for a held lock: short enough to feel instant, long
// enough to cost no processor.
constexpr long kRetryNanoseconds = 20'000'000;

// Waits for the exclusive lock on `fd`; the descriptor is closed when that fails.
void LockExclusive(int fd, const std::function<void()>& between_tries) {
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

WriterLock::WriterLock(const Directory& directory, std::string_view name,
                       const std::function<void()>& between_tries)
    : dir_(directory.Handle()), path_(name) {
  const std::string& path = path_;
  const int dir = dir_;
  for (;;) {
    // Without waiting: a pipe under the name would block the open.
    const int fd = ::openat(dir, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) throw NamedFailure(errno, FileOperation::kOpen, dir, name);
    RefuseAllButPlainFiles(fd, name);
    LockExclusive(fd, between_tries);
    if (NameLeadsTo(fd, dir, path)) {
      try {
        RollBackIfRecorded(directory, path, fd);  // an append cut short comes undone first
      } catch (...) {
        ::close(fd);
        throw;
      }
      fd_ = fd;
      return;
    }
    ::close(fd);
  }
}

WriterLock::WriterLock(const Directory& directory, std::string_view name, FreshFile)
    : dir_(directory.Handle()), path_(name) {
  const std::string& path = path_;
  const int dir = dir_;
  for (;;) {
    // Made here, the file is open for writing whatever mode the umask gives it.
    int fd = ::openat(dir, path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    const bool made = fd >= 0;
    if (!made && errno == EEXIST) {
      // Only a plain file can be another program's file in the making; anything else (a
      // link, a pipe, a folder) is a leftover and goes, never opened.
      struct stat there {};
      if (::fstatat(dir, path.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
          !S_ISREG(there.st_mode)) {
        if (::unlinkat(dir, path.c_str(), 0) != 0 && errno != ENOENT) {
          throw NamedFailure(errno, FileOperation::kErase, dir, name);
        }
        continue;
      }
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

bool WriterLock::StillNamed() const {
  return NameLeadsTo(fd_, dir_, path_);
}

WriterLock::~WriterLock() {
  if (fd_ >= 0) ::close(fd_);  // closing lets the lock go
}

}  // namespace zimvel
