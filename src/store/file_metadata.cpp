#include "store/file_metadata.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "store/file_errors.h"

namespace zimvel {
namespace {

[[noreturn]] void Refused(int error) {
  throw Failure(FailureForError(error, FileOperation::kWrite));
}

// The owner when the system lets us, else the group alone, else neither: a file may be
// rewritten by anyone the directory lets in, and it then belongs to them.
void CopyOwner(const struct stat& from, int to) {
  if (::fchown(to, from.st_uid, from.st_gid) == 0) return;
  if (errno != EPERM) Refused(errno);
  if (::fchown(to, static_cast<uid_t>(-1), from.st_gid) == 0) return;
  if (errno != EPERM) Refused(errno);
}

// Attributes a process other than root may be refused without losing the user anything.
bool SystemsOwn(std::string_view name) {
  return name.starts_with("security.") || name.starts_with("trusted.");
}

// Reads into `bytes` with the size the system asks for; the attributes may change meanwhile.
template <typename Read>
ssize_t ReadSized(std::vector<char>& bytes, Read read) {
  for (;;) {
    const ssize_t size = read(nullptr, 0);
    if (size <= 0) return size;
    bytes.resize(static_cast<size_t>(size));
    const ssize_t got = read(bytes.data(), bytes.size());
    if (got >= 0 || errno != ERANGE) return got;
  }
}

void CopyAttributes(int from, int to) {
  std::vector<char> names;
  const ssize_t listed =
      ReadSized(names, [from](char* list, size_t size) { return ::flistxattr(from, list, size); });
  if (listed < 0) {
    if (errno == ENOTSUP) return;
    Refused(errno);
  }
  std::vector<char> value;
  for (size_t at = 0; at < static_cast<size_t>(listed);) {
    const std::string name(names.data() + at);
    at += name.size() + 1;
    const ssize_t size = ReadSized(value, [from, &name](char* bytes, size_t length) {
      return ::fgetxattr(from, name.c_str(), bytes, length);
    });
    if (size < 0) {
      if (errno == ENODATA) continue;  // gone since it was listed
      Refused(errno);
    }
    if (::fsetxattr(to, name.c_str(), value.data(), static_cast<size_t>(size), 0) == 0) continue;
    if ((errno == EPERM || errno == ENOTSUP) && SystemsOwn(name)) continue;
    Refused(errno);
  }
}

}  // namespace

void CopyFileMetadata(int from, int to) {
  struct stat info {};
  if (::fstat(from, &info) != 0) Refused(errno);
  CopyOwner(info, to);  // first: a change of owner clears the setuid and setgid bits
  CopyAttributes(from, to);
  if (::fchmod(to, info.st_mode & 07777) != 0) Refused(errno);
}

}  // namespace zimvel
