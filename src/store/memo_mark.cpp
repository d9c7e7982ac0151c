#include "store/memo_mark.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "store/end_mark.h"
#include "store/file_table.h"
#include "store/link_target.h"
#include "store/text_file.h"
#include "store/writer_lock.h"

namespace zimvel {
namespace {

// FNV-1a, 64 bits: the memo is compared by its digest, so that a long memo costs no memory.
class Digest {
 public:
  void Add(std::string_view bytes) {
    for (const char c : bytes) {
      value_ ^= static_cast<unsigned char>(c);
      value_ *= 0x100000001b3ULL;
    }
  }
  // A line's length goes in with it, so that lines cannot trade bytes unseen.
  void AddLine(std::string_view line) {
    const std::string length = std::to_string(line.size()) + ":";
    Add(length);
    Add(line);
  }
  uint64_t Value() const { return value_; }

 private:
  uint64_t value_ = 0xcbf29ce484222325ULL;
};

// Reads the memo from its title line through its end line, or to the end of the file.
uint64_t DigestOfMemo(TextFile& file) {
  Digest digest;
  std::string line;
  file.ReadLineInto(line);  // the title: never an end line
  digest.AddLine(line);
  while (!file.AtEnd()) {
    file.ReadLineInto(line);
    digest.AddLine(line);
    if (IsEndMark(line)) break;
  }
  return digest.Value();
}

}  // namespace

MemoMark MarkMemo(TextFile& file, uint64_t number) {
  MemoMark mark;
  struct stat info {};
  if (::fstat(file.Descriptor(), &info) == 0) {
    mark.device = info.st_dev;
    mark.inode = info.st_ino;
  }
  mark.start = file.LinePosition();
  mark.number = number;
  mark.copied_as_is_before = file.AsWrittenThrough() >= file.BytesConsumed();
  mark.digest = DigestOfMemo(file);
  mark.end = file.LinePosition();
  return mark;
}

bool IsMarkedFile(const TextFile& file, const MemoMark& mark) {
  struct stat info {};
  return ::fstat(file.Descriptor(), &info) == 0 && info.st_dev == mark.device &&
         info.st_ino == mark.inode;
}

bool HoldsMarkedMemo(TextFile& file, const MemoMark& mark) {
  return IsMarkedFile(file, mark) && HoldsMarkedLines(file, mark);
}

bool HoldsMarkedLines(TextFile& file, const MemoMark& mark) {
  if (file.LinePosition() != mark.start || file.AtEnd()) return false;
  const uint64_t digest = DigestOfMemo(file);
  return digest == mark.digest && file.LinePosition() == mark.end;
}

TextFile* OpenMarkedMemo(FileTable& files, const Directory& directory, std::string_view name,
                         const MemoMark& mark) {
  const std::string data_file = LinkTarget(directory, name);
  std::optional<WriterLock> lock;
  try {
    lock.emplace(directory, data_file);
  } catch (const Failure& failure) {
    if (failure.Code() != static_cast<int>(FailureCode::kFileNotFound)) throw;
    return nullptr;  // deleted since it was marked
  }
  TextFile& file = files.OpenForReading(data_file);
  file.SeekTo(mark.start);
  if (!HoldsMarkedMemo(file, mark)) {
    files.CloseAllFiles();
    return nullptr;
  }
  file.SeekTo(mark.start);
  return &file;
}

}  // namespace zimvel
