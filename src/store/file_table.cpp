#include "store/file_table.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

#include "base/failure.h"
#include "store/append_completion.h"
#include "store/directory.h"
#include "store/end_mark.h"
#include "store/file_errors.h"
#include "store/file_metadata.h"
#include "store/read_at.h"
#include "store/rollback_record.h"
#include "store/writer_lock.h"

namespace zimvel {
namespace {

// Writing to a file ends at most this far before its end, over a Ctrl-Z left there.
constexpr uint64_t kEndMarkerReach = 128;

std::string FileName(std::string_view name) {
  if (name.empty() || name.find('\0') != std::string_view::npos) {
    throw Failure(FailureCode::kBadFileName);
  }
  return std::string(name);
}

// Closes a descriptor unless it was handed on.
class DescriptorGuard {
 public:
  explicit DescriptorGuard(int fd) : fd_(fd) {}
  ~DescriptorGuard() {
    if (fd_ >= 0) ::close(fd_);
  }
  DescriptorGuard(const DescriptorGuard&) = delete;
  DescriptorGuard& operator=(const DescriptorGuard&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Where appending starts in a file of `size` bytes: over the first Ctrl-Z among its last
// bytes, else after its last byte. `cut_off` receives the bytes from there to the end.
uint64_t AppendStart(int fd, uint64_t size, std::string& cut_off) {
  const uint64_t from = size > kEndMarkerReach ? size - kEndMarkerReach : 0;
  char tail[kEndMarkerReach];
  const ssize_t got = ReadAt(fd, tail, static_cast<size_t>(size - from), from);
  if (got < 0) throw Failure(FailureForError(errno, FileOperation::kRead));
  const size_t have = static_cast<size_t>(got);
  const char* ctrl_z = std::find(tail, tail + have, kCtrlZ);
  cut_off.assign(ctrl_z, static_cast<const char*>(tail + have));
  return ctrl_z == tail + have ? from + have : from + static_cast<uint64_t>(ctrl_z - tail);
}

// A file whose readers stop at a Ctrl-Z well before its end: whatever is appended would lie
// behind it, unseen. Nothing is written into such a file.
Failure HiddenEndFailure(std::string_view name, uint64_t readable_end, uint64_t size) {
  return Failure(FailureCode::kPathFileAccessError,
                 std::string(name) + ": every reader stops at the Ctrl-Z at byte " +
                     std::to_string(readable_end + 1) + " of " + std::to_string(size) +
                     ", so a memo added at its end could never be shown; nothing was written");
}

// The failure for a refused rename of `from`: a missing name is the old one when it is
// gone, else a missing directory on the new one's side.
Failure RenameFailure(int error, int dir, const std::string& from) {
  if (error == ENOENT) {
    struct stat info {};
    if (::fstatat(dir, from.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      return Failure(FailureCode::kPathNotFound, from + ": " + std::strerror(error));
    }
    return NamedFailure(error, FileOperation::kRename, dir, from);
  }
  return FileFailure(error, FileOperation::kRename, from);
}

// What the file `model` has beside its bytes, given to `fd`; only its mode bits when it cannot
// be opened to read the rest.
void TakeMetadata(int dir, const std::string& model, const struct stat& model_info, int fd) {
  const int model_fd = ::openat(dir, model.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (model_fd < 0) {
    if (::fchmod(fd, model_info.st_mode & 07777) != 0) {
      throw Failure(FailureForError(errno, FileOperation::kWrite));
    }
    return;
  }
  const DescriptorGuard model_guard(model_fd);
  CopyFileMetadata(model_fd, fd);
}

}  // namespace

FileTable::FileTable(const Directory& directory, std::function<void()> before_each)
    : directory_(directory), before_each_(std::move(before_each)) {
  files_.reserve(kMostOpen);
}

FileTable::~FileTable() = default;

void FileTable::BeforeEach() const {
  before_each_();
}

TextFile& FileTable::OpenForReading(std::string_view name) {
  return Open(name, FileMode::kReading);
}

TextFile& FileTable::OpenForWriting(std::string_view name) {
  return Open(name, FileMode::kWriting);
}

TextFile& FileTable::OpenForAppending(std::string_view name, bool count_memos) {
  return Open(name, FileMode::kAppending, count_memos);
}

TextFile& FileTable::Open(std::string_view name, FileMode mode, bool count_memos) {
  BeforeEach();
  const std::string path = FileName(name);
  if (files_.size() >= kMostOpen) throw Failure(FailureCode::kTooManyFiles);

  const int dir = directory_.Handle();
  // Never waits in the open: a pipe under the name would block it until another program came
  // to its other end. Only plain files are taken (below).
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case FileMode::kReading:
      flags |= O_RDONLY;
      break;
    case FileMode::kWriting:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    // Appending reads the file's tail for a Ctrl-Z first.
    case FileMode::kAppending:
      flags |= O_RDWR | O_CREAT;
      break;
  }
  bool tail_readable = true;
  int fd = ::openat(dir, path.c_str(), flags, 0666);
  if (fd < 0 && errno == EACCES && mode == FileMode::kAppending) {
    // A file we may write but not read: append after its last byte.
    tail_readable = false;
    fd = ::openat(dir, path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0666);
  }
  // A pipe nobody reads, a socket or a device without its hardware: no plain file either.
  if (fd < 0 && errno == ENXIO) throw NotAPlainFile(S_IFIFO, name);
  if (fd < 0) throw NamedFailure(errno, FileOperation::kOpen, dir, name);
  DescriptorGuard guard(fd);

  struct stat info {};
  if (::fstat(fd, &info) != 0) throw Failure(FailureForError(errno, FileOperation::kOpen));
  // Opening a directory for reading succeeds; reading it never would. A pipe, a device or a
  // socket holds no memos either.
  if (!S_ISREG(info.st_mode)) throw NotAPlainFile(info.st_mode, name);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);  // a plain file reads as always
  const uint64_t size = static_cast<uint64_t>(info.st_size);

  uint64_t write_start = 0;
  std::string cut_off;  // the old tail the new text goes over, kept to undo a save
  AppendCompletion completion;
  if (mode == FileMode::kAppending) {
    // The Ctrl-Z and whatever followed it go only when the new text is written: readers never
    // saw them, and left in place after a shorter new memo they would show through.
    write_start = tail_readable ? AppendStart(fd, size, cut_off) : size;
    if (tail_readable) {
      completion = CompletionBeforeAppending(fd, size, count_memos);
      // Text behind an earlier Ctrl-Z is text no reader ever sees.
      if (completion.readable_end < write_start) {
        throw HiddenEndFailure(name, completion.readable_end, size);
      }
    }
  }
  // Readers take no lock: an append under way, or cut short, is not met half-way.
  ReaderView view;
  if (mode == FileMode::kReading) view = ViewForReaders(directory_, path, fd, info);
  auto file = std::make_unique<TextFile>(guard.release(), mode, size, write_start, before_each_);
  file->SetName(path);
  if (mode == FileMode::kReading) file->BoundReading(view.end, std::move(view.tail));
  file->KeepCutOff(std::move(cut_off));
  if (mode == FileMode::kAppending && tail_readable && count_memos) {
    file->KeepMemosBefore(completion.memos);
  }
  file->WriteFirst(completion.bytes);
  return Keep(std::move(file));
}

std::unique_ptr<TextFile> FileTable::OpenAsideForReading(std::string_view name) {
  Open(name, FileMode::kReading);
  std::unique_ptr<TextFile> file = std::move(files_.back());
  files_.pop_back();
  return file;
}

TextFile& FileTable::OpenScratchForWriting(std::string_view name, std::string_view model) {
  BeforeEach();
  const std::string path = FileName(name);
  const std::string model_path = FileName(model);
  if (files_.size() >= kMostOpen) throw Failure(FailureCode::kTooManyFiles);

  const int dir = directory_.Handle();
  // A leftover goes, whatever it is: writing through it could reach a file elsewhere.
  if (::unlinkat(dir, path.c_str(), 0) != 0 && errno != ENOENT) {
    throw NamedFailure(errno, FileOperation::kErase, dir, name);
  }
  struct stat model_info {};
  const bool has_model = ::fstatat(dir, model_path.c_str(), &model_info, 0) == 0;
  // Private until it has the model's owner, attributes and bits; fchmod is not narrowed by the
  // umask.
  const int fd = ::openat(dir, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          has_model ? 0600 : 0666);
  if (fd < 0) throw NamedFailure(errno, FileOperation::kOpen, dir, name);
  DescriptorGuard guard(fd);
  if (has_model) {
    try {
      TakeMetadata(dir, model_path, model_info, fd);
    } catch (...) {
      ::unlinkat(dir, path.c_str(), 0);
      throw;
    }
  }
  auto file = std::make_unique<TextFile>(guard.release(), FileMode::kWriting, 0, 0, before_each_);
  file->SetName(path);
  return Keep(std::move(file));
}

TextFile& FileTable::OpenLockedForWriting(const WriterLock& lock) {
  BeforeEach();
  if (files_.size() >= kMostOpen) throw Failure(FailureCode::kTooManyFiles);
  // A second descriptor of the same open file: closing it keeps the lock, which is the
  // file's own, not the descriptor's.
  const int fd = ::fcntl(lock.Descriptor(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) throw Failure(FailureForError(errno, FileOperation::kOpen));
  return Keep(std::make_unique<TextFile>(fd, FileMode::kWriting, 0, 0, before_each_));
}

TextFile& FileTable::Keep(std::unique_ptr<TextFile> file) {
  files_.push_back(std::move(file));
  return *files_.back();
}

void FileTable::CloseFile(TextFile& file) {
  BeforeEach();
  const auto found = std::find_if(files_.begin(), files_.end(),
                                  [&file](const auto& open) { return open.get() == &file; });
  if (found == files_.end()) return;
  const std::unique_ptr<TextFile> closing = std::move(*found);
  files_.erase(found);
  closing->Close();
}

void FileTable::CloseAllFiles() {
  BeforeEach();
  CloseEvery();
}

void FileTable::CloseAllFilesUnchecked() {
  before_each_.PassOver(true);
  try {
    CloseEvery();
  } catch (...) {
    before_each_.PassOver(false);
    throw;
  }
  before_each_.PassOver(false);
}

void FileTable::CloseEvery() {
  std::exception_ptr first_failure;
  for (const std::unique_ptr<TextFile>& file : files_) {
    try {
      file->Close();
    } catch (...) {
      if (!first_failure) first_failure = std::current_exception();
    }
  }
  files_.clear();
  if (first_failure) std::rethrow_exception(first_failure);
}

// A file its owner made read-only is not to be erased or replaced, though the directory would
// let us: that is how a user protects a file. The owner's write bit decides, so that the rule
// holds for root too, whom no permission check stops; a file this user may not write stays
// as well.
void RefuseReadOnly(int dir, const std::string& path) {
  struct stat info {};
  // The reason goes with the failure, for the line on standard error.
  if (::fstatat(dir, path.c_str(), &info, 0) == 0 && (info.st_mode & S_IWUSR) == 0) {
    throw Failure(FailureCode::kPathFileAccessError,
                  path + ": read-only (its owner has no write permission)");
  }
  if (::faccessat(dir, path.c_str(), W_OK, AT_EACCESS) != 0 &&
      (errno == EACCES || errno == EROFS)) {
    throw Failure(FailureCode::kPathFileAccessError, path + ": " + std::strerror(errno));
  }
}

void FileTable::EraseFile(std::string_view name) {
  BeforeEach();
  const std::string path = FileName(name);
  const int dir = directory_.Handle();
  RefuseReadOnly(dir, path);
  if (::unlinkat(dir, path.c_str(), 0) != 0) {
    throw NamedFailure(errno, FileOperation::kErase, dir, name);
  }
}

void FileTable::DropFile(std::string_view name) noexcept {
  // Named without allocating: it clears up after failures, memory refused among them.
  char path[PATH_MAX];
  if (name.empty() || name.size() >= sizeof path || name.find('\0') != std::string_view::npos) {
    return;
  }
  name.copy(path, name.size());
  path[name.size()] = '\0';
  ::unlinkat(directory_.Handle(), path, 0);
}

void FileTable::RenameFile(std::string_view from, std::string_view to) {
  BeforeEach();
  const std::string old_name = FileName(from);
  const std::string new_name = FileName(to);
  const int dir = directory_.Handle();
  if (::renameat2(dir, old_name.c_str(), dir, new_name.c_str(), RENAME_NOREPLACE) == 0) return;
  int error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // A file system that cannot refuse to replace: look first (not atomic, but only this
    // program works in its directory).
    struct stat info {};
    if (::fstatat(dir, old_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::fstatat(dir, new_name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      throw Failure(FailureCode::kFileAlreadyExists);
    }
    if (::renameat(dir, old_name.c_str(), dir, new_name.c_str()) == 0) return;
    error = errno;
  }
  throw RenameFailure(error, dir, old_name);
}

void FileTable::CheckReplaceable(std::string_view to) {
  BeforeEach();
  RefuseReadOnly(directory_.Handle(), FileName(to));
}

void FileTable::ReplaceFile(std::string_view from, std::string_view to) {
  BeforeEach();
  const std::string old_name = FileName(from);
  const std::string new_name = FileName(to);
  const int dir = directory_.Handle();
  RefuseReadOnly(dir, new_name);
  if (::renameat(dir, old_name.c_str(), dir, new_name.c_str()) != 0) {
    throw RenameFailure(errno, dir, old_name);
  }
  SyncFolderOf(new_name);
}

void FileTable::SyncFolderOf(std::string_view name) {
  const size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return SyncDirectory();
  BeforeEach();
  const std::string folder(name.substr(0, slash + 1));
  const int fd = ::openat(directory_.Handle(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw Failure(FailureForError(errno, FileOperation::kWrite));
  const int synced = ::fsync(fd);
  const int error = errno;
  ::close(fd);
  if (synced != 0) throw Failure(FailureForError(error, FileOperation::kWrite));
}

void FileTable::PlaceNewFile(std::string_view from, std::string_view to) {
  RenameFile(from, to);
  try {
    SyncFolderOf(to);
  } catch (const Failure&) {
    // Not known to last: taken back, so that a failure always means nothing changed.
    ::renameat(directory_.Handle(), std::string(to).c_str(), directory_.Handle(),
               std::string(from).c_str());
    throw;
  }
}

void FileTable::SyncDirectory() {
  BeforeEach();
  if (::fsync(directory_.Handle()) != 0) {
    throw Failure(FailureForError(errno, FileOperation::kWrite));
  }
}

}  // namespace zimvel
