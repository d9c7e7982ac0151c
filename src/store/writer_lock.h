// The lock a pass that changes the data file holds, so that two programs in one directory
// never interleave their changes: an exclusive advisory lock on the file the name names now.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace zimvel {

class Directory;

class WriterLock {
 public:
  // Blocks until the lock is held. A missing file is created (empty, 0666 less the umask) when
  // `create_missing`, else it is the failure "File not found"; Created() tells whether this
  // lock made it. A file replaced by a rename
  // while we waited is let go and the new one locked instead, so the lock always covers what
  // the name names. `between_tries` runs while waiting (the program keeps its keys noticed).
  WriterLock(const Directory& directory, std::string_view name, bool create_missing,
             const std::function<void()>& between_tries = {});
  ~WriterLock();
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  bool Created() const { return created_; }

  // For tests of what the lock prevents: every lock taken after this call is a no-op.
  static void DisableForTests(bool disabled);

 private:
  int fd_ = -1;
  bool created_ = false;
};

}  // namespace zimvel
