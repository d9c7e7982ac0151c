#include "store/rollback_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/failure.h"
#include "store/directory.h"
#include "store/file_errors.h"
#include "store/link_target.h"
#include "store/read_at.h"

namespace zimvel {
namespace {

// The record: this magic, then the data file's device, inode, old size, where the append
// starts, the length of the bytes put aside, the checksum of the bytes just before them, where
// the appended text ends and its checksum (each 8 bytes, little-endian), the bytes, and a
// checksum of everything before it. Only a record whose checksum holds counts, and only for a
// file whose identity and bytes before the append's start are the same: a file made later may
// reuse a deleted one's inode.
constexpr char kMagic[8] = {'Z', 'V', 'U', 'N', 'D', 'O', '0', '2'};
constexpr size_t kHeaderSize = sizeof kMagic + 8 * 8;
constexpr uint64_t kLeadSize = 64;

[[noreturn]] void Refused(int error) {
  throw Failure(FailureForError(error, FileOperation::kWrite));
}

constexpr uint64_t kChecksumStart = 0xcbf29ce484222325ULL;  // FNV-1a

uint64_t Checksum(std::string_view bytes, uint64_t value = kChecksumStart) {
  for (const char c : bytes) {
    value ^= static_cast<unsigned char>(c);
    value *= 0x100000001b3ULL;
  }
  return value;
}

void PutNumber(std::string& out, uint64_t number) {
  for (int byte = 0; byte < 8; ++byte) out.push_back(static_cast<char>(number >> (8 * byte)));
}

uint64_t GetNumber(std::string_view in, size_t at) {
  uint64_t number = 0;
  for (int byte = 7; byte >= 0; --byte) {
    number = number << 8 | static_cast<unsigned char>(in[at + static_cast<size_t>(byte)]);
  }
  return number;
}

void WriteAll(int fd, std::string_view bytes, uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0) {
      if (errno == EINTR) continue;
      Refused(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(written));
    offset += static_cast<uint64_t>(written);
  }
}

// The checksum of the (at most kLeadSize) bytes before `write_start`.
uint64_t LeadChecksum(int fd, uint64_t write_start) {
  const uint64_t from = write_start > kLeadSize ? write_start - kLeadSize : 0;
  char lead[kLeadSize];
  const ssize_t have = ReadAt(fd, lead, static_cast<size_t>(write_start - from), from);
  if (have < 0) Refused(errno);
  return Checksum(std::string_view(lead, static_cast<size_t>(have)));
}

// The checksum of bytes `from` up to `to` of the file.
uint64_t RangeChecksum(int fd, uint64_t from, uint64_t to) {
  uint64_t value = kChecksumStart;
  char chunk[65536];
  while (from < to) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof chunk, to - from));
    const ssize_t got = ::pread(fd, chunk, want, static_cast<off_t>(from));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Refused(errno);
    if (got == 0) break;
    value = Checksum(std::string_view(chunk, static_cast<size_t>(got)), value);
    from += static_cast<uint64_t>(got);
  }
  return value;
}

void SyncFolderOf(const Directory& directory, const std::string& path) {
  const std::string folder = Beside(path, ".");
  const int fd = ::openat(directory.Handle(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Refused(errno);
  const int synced = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (synced != 0) Refused(error);
}

// Records hold at most a Ctrl-Z tail of 128 bytes: a file far longer is none.
constexpr size_t kMostRecordBytes = 4096;

// What stands under the record's name.
struct Found {
  enum Kind {
    kNothing,
    kDirectory,
    kOther,    // a link, a pipe, a socket, a device: never opened
    kForeign,  // a plain file of a user whose record is not to be believed: never read
    kRecord,   // a plain file to read as a record
  };
  Kind kind = kNothing;
  uid_t owner = 0;
  std::string bytes;  // kRecord: at most kMostRecordBytes + 1 of them
};

// May this user's program believe a record that `owner` made for a file of `data_owner`'s?
// Only its own, or the file owner's: anyone may make a file in a folder shared with others.
bool Believed(uid_t owner, uid_t data_owner) {
  return owner == ::geteuid() || owner == data_owner;
}

// Looks at the record's name once (nothing more when there is none); opens only a plain file
// that may be believed, without following a link, and reads at most a record's length of it.
Found LookAt(int dir, const std::string& name, uid_t data_owner) {
  Found found;
  struct stat there {};
  if (::fstatat(dir, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return found;
    Refused(errno);
  }
  found.owner = there.st_uid;
  if (S_ISDIR(there.st_mode)) {
    found.kind = Found::kDirectory;
    return found;
  }
  found.kind = !S_ISREG(there.st_mode)               ? Found::kOther
               : !Believed(there.st_uid, data_owner) ? Found::kForeign
                                                     : Found::kRecord;
  if (found.kind != Found::kRecord) return found;
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return Found{};
    // Replaced by a link meanwhile, or unreadable: no record to believe either way.
    if (errno != ELOOP && errno != EACCES) Refused(errno);
    found.kind = Found::kOther;
    return found;
  }
  // What was opened is what was looked at: nothing swapped in between.
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || opened.st_dev != there.st_dev || opened.st_ino != there.st_ino) {
    ::close(fd);
    found.kind = Found::kOther;
    return found;
  }
  char chunk[kMostRecordBytes + 1];
  const ssize_t got = ReadAt(fd, chunk, sizeof chunk, 0);
  const int error = errno;
  ::close(fd);
  if (got < 0) Refused(error);
  found.bytes.assign(chunk, static_cast<size_t>(got));
  return found;
}

// Removes what stands under the record's name where this user may; left otherwise, for no
// reader believes it and nothing is written from it.
void RemoveIfAllowed(int dir, const std::string& name) {
  if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT && errno != EACCES &&
      errno != EPERM && errno != EROFS) {
    Refused(errno);
  }
}

// Could this user remove `name`, owned by `owner`, from its folder? Write and search permission
// on the folder, and in a sticky one (a shared /tmp) ownership of the file or the folder.
bool MayRemove(int dir, const std::string& name, uid_t owner) {
  const std::string folder = Beside(name, ".");
  struct stat info {};
  if (::fstatat(dir, folder.c_str(), &info, 0) != 0 ||
      ::faccessat(dir, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return false;
  }
  const uid_t me = ::geteuid();
  return (info.st_mode & S_ISVTX) == 0 || me == 0 || owner == me || info.st_uid == me;
}

struct Record {
  dev_t device;
  ino_t inode;
  uint64_t old_size;
  uint64_t write_start;
  uint64_t lead;
  uint64_t appended_end;
  uint64_t appended_checksum;
  std::string_view overwritten;
};

bool Parse(std::string_view bytes, Record& record) {
  if (bytes.size() < kHeaderSize + 8 || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
    return false;
  }
  const uint64_t length = GetNumber(bytes, sizeof kMagic + 32);
  if (length != bytes.size() - kHeaderSize - 8) return false;
  if (GetNumber(bytes, bytes.size() - 8) != Checksum(bytes.substr(0, bytes.size() - 8))) {
    return false;
  }
  record.device = static_cast<dev_t>(GetNumber(bytes, sizeof kMagic));
  record.inode = static_cast<ino_t>(GetNumber(bytes, sizeof kMagic + 8));
  record.old_size = GetNumber(bytes, sizeof kMagic + 16);
  record.write_start = GetNumber(bytes, sizeof kMagic + 24);
  record.lead = GetNumber(bytes, sizeof kMagic + 40);
  record.appended_end = GetNumber(bytes, sizeof kMagic + 48);
  record.appended_checksum = GetNumber(bytes, sizeof kMagic + 56);
  record.overwritten = bytes.substr(kHeaderSize, length);
  return record.write_start + length == record.old_size &&
         record.appended_end >= record.write_start;
}

// `bytes` hold whole and name the open file `fd` (`info` its fstat) as it stands: the same
// device and inode, as long as the write start at least, and the same bytes before it (a
// file made later may reuse a deleted one's inode).
bool NamesThisFile(std::string_view bytes, int fd, const struct stat& info, Record& record) {
  return Parse(bytes, record) && record.device == info.st_dev && record.inode == info.st_ino &&
         static_cast<uint64_t>(info.st_size) >= record.write_start &&
         LeadChecksum(fd, record.write_start) == record.lead;
}

// The file ends with exactly the appended text the record names.
bool LandedWhole(const Record& record, int fd, const struct stat& info) {
  return static_cast<uint64_t>(info.st_size) == record.appended_end &&
         RangeChecksum(fd, record.write_start, record.appended_end) == record.appended_checksum;
}

}  // namespace

std::string RollbackRecordName(const std::string& data_path) {
  const size_t slash = data_path.rfind('/');
  const std::string leaf = slash == std::string::npos ? data_path : data_path.substr(slash + 1);
  return Beside(data_path, "." + leaf + ".undo");
}

RollbackRecord WriteRollbackRecord(const Directory& directory, const std::string& data_path,
                                   int data_fd, uint64_t old_size, uint64_t write_start,
                                   std::string_view overwritten, std::string_view appended) {
  struct stat info {};
  if (::fstat(data_fd, &info) != 0) Refused(errno);
  RollbackRecord record;
  std::string& bytes = record.bytes;
  bytes.assign(kMagic, sizeof kMagic);
  PutNumber(bytes, info.st_dev);
  PutNumber(bytes, info.st_ino);
  PutNumber(bytes, old_size);
  PutNumber(bytes, write_start);
  PutNumber(bytes, overwritten.size());
  PutNumber(bytes, LeadChecksum(data_fd, write_start));
  PutNumber(bytes, write_start + appended.size());
  PutNumber(bytes, Checksum(appended));
  bytes.append(overwritten);
  PutNumber(bytes, Checksum(bytes));

  const std::string name = RollbackRecordName(data_path);
  const int dir = directory.Handle();
  // What the lock left under the name is no record of this file's: it goes where it may. A
  // directory is reported here, where the name is needed.
  if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT && errno != EACCES &&
      errno != EPERM && errno != EROFS) {
    if (errno == EISDIR) {
      throw Failure(FailureCode::kPathFileAccessError,
                    name +
                        ": Is a directory, where a save keeps its rollback record; "
                        "nothing was written");
    }
    Refused(errno);
  }
  const int fd =
      ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // A folder that takes no new file, or another user's file in the way that stays: the
    // save goes on without the record rather than not at all (Append I11, store/memos.h).
    if (errno == EACCES || errno == EPERM || errno == EROFS || errno == EEXIST) {
      record.beside = false;
      return record;
    }
    Refused(errno);
  }
  try {
    // Readable by whoever may read the data file: another user's program recovers from it.
    if (::fchmod(fd, info.st_mode & 0666) != 0) Refused(errno);
    WriteAll(fd, bytes, 0);
    if (::fsync(fd) != 0) Refused(errno);
    if (::close(fd) != 0) Refused(errno);
  } catch (...) {
    ::close(fd);
    ::unlinkat(dir, name.c_str(), 0);
    throw;
  }
  try {
    SyncFolderOf(directory, data_path);
  } catch (...) {
    ::unlinkat(dir, name.c_str(), 0);  // not known to last: the append is not to begin
    throw;
  }
  return record;
}

void DropRollbackRecord(const Directory& directory, const std::string& data_path) {
  const std::string name = RollbackRecordName(data_path);
  if (::unlinkat(directory.Handle(), name.c_str(), 0) != 0) {
    if (errno == ENOENT) return;
    Refused(errno);
  }
  SyncFolderOf(directory, data_path);
}

void RollBack(const Directory& directory, const std::string& data_path, int locked_fd,
              const RollbackRecord& record_kept, WholeAppend whole) {
  Record record{};
  struct stat locked {};
  if (::fstat(locked_fd, &locked) != 0) Refused(errno);
  if (NamesThisFile(record_kept.bytes, locked_fd, locked, record)) {
    const bool keep = whole == WholeAppend::kKept && LandedWhole(record, locked_fd, locked);
    const int fd = ::openat(directory.Handle(), data_path.c_str(),
                            O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) Refused(errno);
    try {
      // Opened by its name for writing: only while the name still leads to the locked file is
      // it the file to put back (a program that ignores the lock may have put another there).
      struct stat named {};
      if (::fstat(fd, &named) != 0) Refused(errno);
      const bool same = named.st_dev == locked.st_dev && named.st_ino == locked.st_ino;
      if (same && !keep) {
        WriteAll(fd, record.overwritten, record.write_start);
        if (::ftruncate(fd, static_cast<off_t>(record.old_size)) != 0) Refused(errno);
      }
      if (same && ::fsync(fd) != 0) Refused(errno);
    } catch (...) {
      ::close(fd);
      throw;
    }
    ::close(fd);
  }
  if (record_kept.beside) DropRollbackRecord(directory, data_path);
}

void RollBackIfRecorded(const Directory& directory, const std::string& data_path, int locked_fd) {
  const std::string name = RollbackRecordName(data_path);
  const int dir = directory.Handle();
  struct stat locked {};
  if (::fstat(locked_fd, &locked) != 0) Refused(errno);
  const Found found = LookAt(dir, name, locked.st_uid);
  Record record{};
  switch (found.kind) {
    case Found::kNothing:
    case Found::kDirectory:  // no record, and in no change's way but an append's
      return;
    case Found::kOther:
    case Found::kForeign:
      return RemoveIfAllowed(dir, name);
    case Found::kRecord:
      if (!NamesThisFile(found.bytes, locked_fd, locked, record)) {
        return RemoveIfAllowed(dir, name);
      }
      break;
  }
  // Applied only when it can then be removed: a record left after the file was put back would
  // take back the next save too.
  if (!MayRemove(dir, name, found.owner)) {
    throw Failure(FailureCode::kPathFileAccessError,
                  name +
                      ": the rollback record of a save cut short, which this user may not "
                      "remove; nothing was written");
  }
  RollBack(directory, data_path, locked_fd, RollbackRecord{found.bytes, true}, WholeAppend::kKept);
}

ReaderView ViewForReaders(const Directory& directory, const std::string& data_path, int data_fd,
                          const struct stat& opened) {
  const std::string name = RollbackRecordName(LinkTarget(directory, data_path));
  struct stat before = opened;
  // Looked at again only while the file changes under the look; after that, as it stands.
  for (int looks = 1;; ++looks) {
    try {
      const Found found = LookAt(directory.Handle(), name, before.st_uid);
      Record record{};
      if (found.kind == Found::kRecord && NamesThisFile(found.bytes, data_fd, before, record)) {
        struct stat now {};
        if (::fstat(data_fd, &now) == 0 && LandedWhole(record, data_fd, now)) {
          return ReaderView{record.appended_end, {}};
        }
        return ReaderView{record.write_start, std::string(record.overwritten)};
      }
    } catch (const Failure&) {
      // No record to be read here: the file as it stands.
    }
    // No append was under way at the look: the file was whole then, at the size it had before
    // it, unless it changed meanwhile.
    struct stat after {};
    if (::fstat(data_fd, &after) != 0) return ReaderView{static_cast<uint64_t>(before.st_size), {}};
    const bool same = after.st_size == before.st_size &&
                      after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
                      after.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
    if (same || looks == 3) return ReaderView{static_cast<uint64_t>(after.st_size), {}};
    before = after;
  }
}

}  // namespace zimvel
