/*
 * Holds one directory open and answers which readable regular file in it matches a name or
 * wildcard pattern. Relative names are resolved against the constructor's handle, even if the
 * process later changes its current directory. A plain name is checked directly, while a pattern
 * needs its folder listed and each match checked.
 */
#include "store/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "base/failure.h"
#include "base/text.h"

namespace zimvel {
namespace {

// A regular file that can be opened for reading: what the screens take "the file exists" for.
bool IsOrdinaryFile(int dir_fd, const std::string& name) {
  struct stat info {};
  return fstatat(dir_fd, name.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode) &&
         faccessat(dir_fd, name.c_str(), R_OK, AT_EACCESS) == 0;
}

}  // namespace

Directory::Directory(const std::string& path) {
  fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw Failure(FailureCode::kPathNotFound);
}

Directory::~Directory() {
  if (fd_ >= 0) close(fd_);
}

std::string Directory::FindFile(std::string_view pattern) const {
  const std::string text(pattern);
  const size_t slash = text.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : text.substr(0, slash + 1);
  const std::string leaf = slash == std::string::npos ? text : text.substr(slash + 1);
  if (leaf.empty() || leaf.front() == '.' || text.find('\0') != std::string::npos) return "";

  if (leaf.find_first_of("*?") == std::string::npos) {
    return IsOrdinaryFile(fd_, text) ? UpperCase(leaf) : "";
  }
  // A descriptor of its own, because closedir also closes the one fdopendir took over, and fd_
  // must stay open.
  const int folder_fd = openat(fd_, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return "";
  DIR* listing = fdopendir(folder_fd);
  if (listing == nullptr) {
    close(folder_fd);
    return "";
  }
  // "First" in name order, so the answer does not depend on the file system's order.
  std::vector<std::string> matches;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.front() == '.' || fnmatch(leaf.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
    if (IsOrdinaryFile(dirfd(listing), name)) matches.push_back(name);
  }
  closedir(listing);
  if (matches.empty()) return "";
  // The smallest is chosen by byte value before upper-casing: of "a.txt" and "B.TXT" the answer is
  // "B.TXT".
  return UpperCase(*std::min_element(matches.begin(), matches.end()));
}

}  // namespace zimvel
