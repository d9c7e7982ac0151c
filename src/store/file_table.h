// The program's open files, at most two at once (the data file and the scratch file), all
// named relative to the program's directory, and the whole-file operations on names.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "store/operation_check.h"
#include "store/text_file.h"

namespace zimvel {

class Directory;
class WriterLock;

class FileTable {
 public:
  static constexpr size_t kMostOpen = 2;

  // `before_each` runs first in every operation here and in every open file's.
  explicit FileTable(const Directory& directory, std::function<void()> before_each = {});
  ~FileTable();
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // An existing file, read from byte 1. Missing: "File not found"; a directory:
  // "Path/File access error".
  TextFile& OpenForReading(std::string_view name);
  // The same, held by the caller rather than the table: it stays open whatever the table
  // closes meanwhile, for a reading that runs beside the table's own, and counts against no
  // limit of the table's.
  std::unique_ptr<TextFile> OpenAsideForReading(std::string_view name);
  // Created (mode 0666 less the umask) or emptied.
  TextFile& OpenForWriting(std::string_view name);
  // Created when missing; else writing goes after the last byte, or over the first Ctrl-Z
  // among the last 128 and what follows it. The new text stays in memory until flushed, then
  // goes in one write, the file cut at its end.
  TextFile& OpenForAppending(std::string_view name, bool count_memos = false);
  // A new, empty file for a rewrite that will replace `model`: whatever has the name already
  // is removed first (a symbolic link is removed, never followed), and the file is created
  // afresh with `model`'s owner, extended attributes and mode bits (see CopyFileMetadata;
  // 0666 less the umask when `model` is missing).
  TextFile& OpenScratchForWriting(std::string_view name, std::string_view model);

  // The fresh file `lock` holds (see WriterLock::FreshFile), for writing from its start. The
  // lock outlives the file: it is let go only when `lock` ends.
  TextFile& OpenLockedForWriting(const WriterLock& lock);

  // Writes out and closes one file; the reference is invalid afterwards.
  void CloseFile(TextFile& file);
  // Writes out and closes every open file. The first write failure is thrown once all are
  // closed.
  void CloseAllFiles();
  // The same without the trap check, for a restart and the end of the program, when no
  // handler may be entered any more.
  void CloseAllFilesUnchecked();

  // "File not found" when missing, "Path/File access error" when refused.
  void EraseFile(std::string_view name);
  // Removes a file this program made and still holds locked, unchecked and unreported: the
  // clearing up after a failure, which is the one to report.
  void DropFile(std::string_view name) noexcept;
  // A new name for a file; never replaces one: "File already exists".
  void RenameFile(std::string_view from, std::string_view to);
  // Fails as ReplaceFile would for `to` itself ("Path/File access error" when it is
  // protected), so that a rewrite is refused before it starts rather than after.
  void CheckReplaceable(std::string_view to);
  // `from` takes the place of `to` in one step, then the directory is made durable: `to` is
  // always either the whole old file or the whole new one. Sync `from` before.
  void ReplaceFile(std::string_view from, std::string_view to);

  // A new file, synced and closed, takes the name `to`, which must be free ("File already
  // exists" when it is not), and the directory is made durable. When that last step fails the
  // file is given its old name back, so `to` is free again as it was.
  void PlaceNewFile(std::string_view from, std::string_view to);

  // Makes the directory's entries durable (a file just created, a rename).
  void SyncDirectory();
  // The same for the folder that holds `name` (a path, when the data file is a link).
  void SyncFolderOf(std::string_view name);

  // The directory every name is taken relative to.
  const Directory& Dir() const { return directory_; }
  bool IsOpen() const { return !files_.empty(); }
  size_t OpenCount() const { return files_.size(); }

 private:
  TextFile& Open(std::string_view name, FileMode mode, bool count_memos = false);
  TextFile& Keep(std::unique_ptr<TextFile> file);
  void BeforeEach() const;
  void CloseEvery();

  const Directory& directory_;
  OperationCheck before_each_;  // every open file refers to it
  std::vector<std::unique_ptr<TextFile>> files_;
};

}  // namespace zimvel
