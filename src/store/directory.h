// The directory the program keeps its files in, held open as a handle: the current directory
// in the program, a temporary one in tests. Every file name is taken relative to it.
#pragma once

#include <string>
#include <string_view>

namespace zimvel {

class Directory {
 public:
  // Opens `path` as the program's directory; throws Failure("Path not found") when it can't.
  explicit Directory(const std::string& path = ".");
  ~Directory();
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;

  int Handle() const { return fd_; }

  // The first ordinary file whose name matches `pattern` (* and ? allowed in its last
  // component; a leading directory part is taken relative to this directory), upper-cased;
  // empty when none matches or the name is not valid. Directories, hidden files and files that
  // cannot be read never match, so a file is found exactly when it can be opened for reading.
  std::string FindFile(std::string_view pattern) const;

 private:
  int fd_ = -1;
};

}  // namespace zimvel
