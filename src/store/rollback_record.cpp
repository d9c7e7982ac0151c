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

// The record's bytes, or empty when there is none; a record too large to be one reads as
// none too (it is then removed like any record that does not hold).
std::string ReadRecord(int dir, const std::string& name) {
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    Refused(errno);
  }
  std::string bytes;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
  }
  ::close(fd);
  return bytes;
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

}  // namespace

std::string RollbackRecordName(const std::string& data_path) {
  const size_t slash = data_path.rfind('/');
  const std::string leaf = slash == std::string::npos ? data_path : data_path.substr(slash + 1);
  return Beside(data_path, "." + leaf + ".undo");
}

std::string WriteRollbackRecord(const Directory& directory, const std::string& data_path,
                                int data_fd, uint64_t old_size, uint64_t write_start,
                                std::string_view overwritten, std::string_view appended) {
  struct stat info {};
  if (::fstat(data_fd, &info) != 0) Refused(errno);
  std::string bytes(kMagic, sizeof kMagic);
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
  // A record left from before was dealt with under this lock: whatever has the name now goes.
  if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) Refused(errno);
  const int fd =
      ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) Refused(errno);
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
  return bytes;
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
              std::string_view record_bytes, WholeAppend whole) {
  Record record{};
  struct stat locked {};
  if (::fstat(locked_fd, &locked) != 0) Refused(errno);
  if (Parse(record_bytes, record) && record.device == locked.st_dev &&
      record.inode == locked.st_ino &&
      static_cast<uint64_t>(locked.st_size) >= record.write_start &&
      LeadChecksum(locked_fd, record.write_start) == record.lead) {
    const bool keep = whole == WholeAppend::kKept &&
                      static_cast<uint64_t>(locked.st_size) == record.appended_end &&
                      RangeChecksum(locked_fd, record.write_start, record.appended_end) ==
                          record.appended_checksum;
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
  DropRollbackRecord(directory, data_path);
}

void RollBackIfRecorded(const Directory& directory, const std::string& data_path, int locked_fd) {
  const std::string name = RollbackRecordName(data_path);
  const std::string bytes = ReadRecord(directory.Handle(), name);
  struct stat there {};
  if (bytes.empty() &&
      ::fstatat(directory.Handle(), name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
    return;
  }
  RollBack(directory, data_path, locked_fd, bytes, WholeAppend::kKept);
}

}  // namespace zimvel
