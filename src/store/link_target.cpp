#include "store/link_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "store/directory.h"

namespace zimvel {
namespace {

// As many links as the system itself follows in one path.
constexpr int kMostLinks = 40;

// The folder part of `path`, with its slash; empty for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

std::string LinkTarget(const Directory& directory, std::string_view name) {
  const int dir = directory.Handle();
  std::string path(name);
  for (int hops = 0; hops < kMostLinks; ++hops) {
    struct stat info {};
    if (::fstatat(dir, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
      return path;
    }
    std::vector<char> target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t length = ::readlinkat(dir, path.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<size_t>(length) >= target.size()) return path;
    const std::string leads_to(target.data(), static_cast<size_t>(length));
    // A relative link is taken from the folder that holds it, as the system takes it.
    path = leads_to.front() == '/' ? leads_to : FolderOf(path) + leads_to;
  }
  return std::string(name);
}

std::string Beside(const std::string& path, std::string_view leaf) {
  return FolderOf(path) + std::string(leaf);
}

}  // namespace zimvel
