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
  // Blocks until the lock is held on the file `name` names; a missing file is the failure
  // "File not found". A file replaced by a rename while we waited is let go and the new one
  // locked instead, so the lock always covers what the name names. `between_tries` runs while
  // waiting (the program keeps its keys noticed). Once held, an append that a rollback record
  // shows was cut short is undone (RollBackIfRecorded).
  WriterLock(const Directory& directory, std::string_view name,
             const std::function<void()>& between_tries = {});

  // A new, empty file made under `name` (0666 less the umask) and locked, for a file built
  // whole before it takes its real name. What `name` names already is left over from a
  // program that ended half-way, or another program's file in the making: a leftover is
  // removed, the other program waited for.
  struct FreshFile {};
  WriterLock(const Directory& directory, std::string_view name, FreshFile);

  ~WriterLock();
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  // The locked file, open for reading (and for writing, when fresh).
  int Descriptor() const { return fd_; }

  // The name still leads to the locked file: nothing that ignores the lock (a program of old,
  // a user's rm) has put another file there or taken it away since.
  bool StillNamed() const;

 private:
  int fd_ = -1;
  int dir_ = -1;
  std::string path_;
};

}  // namespace zimvel
