#include "store/file_table.h"
#include "store/link_target.h"
#include "store/memos.h"

namespace zimvel {

std::string NewFileNameFor(std::string_view data_file) {
  // Beside the file, in its folder, when it is named by a path (a link's target).
  const size_t slash = data_file.rfind('/');
  const std::string_view leaf =
      slash == std::string_view::npos ? data_file : data_file.substr(slash + 1);
  std::string name = ".";
  name.append(leaf).append(".new");
  return Beside(std::string(data_file), name);
}

uint64_t ReadTitles(FileTable& files, std::string_view data_file,
                    const std::function<void(std::string_view)>& on_title) {
  files.CloseAllFiles();
  TextFile& file = files.OpenForReading(data_file);
  const uint64_t count = file.PassMemos(UINT64_MAX, on_title);
  files.CloseAllFiles();
  return count;
}

MemoTitles::MemoTitles(FileTable& files, std::string_view data_file) {
  files.CloseAllFiles();
  file_ = files.OpenAsideForReading(data_file);
  count_ = file_->PassMemos(UINT64_MAX);
  file_->SeekTo(1);
}

MemoTitles::~MemoTitles() = default;

std::string_view MemoTitles::Next() {
  // Each title as the count's pass took it: the memo before passed through its end line.
  if (read_++ > 0) file_->SkipRestOfMemo();
  file_->ReadLineInto(title_);
  return title_;
}

TextFile* OpenMemo(FileTable& files, std::string_view data_file, MemoCounts chosen,
                   MemoStart& start) {
  files.CloseAllFiles();
  TextFile& file = files.OpenForReading(data_file);
  const auto none = [&files]() -> TextFile* {
    files.CloseAllFiles();
    return nullptr;
  };
  start.title_position = file.LinePosition();
  file.ReadLineInto(start.title);  // memo 1, there or not: "Input past end of file"
  if (chosen.first == 1) return &file;
  file.SkipRestOfMemo();
  if (file.AtEnd()) return none();
  // Memos 2 up to the chosen one in one pass; with none chosen it runs to the end.
  const uint64_t between = chosen.Empty() ? UINT64_MAX : chosen.first - 2;
  if (file.PassMemos(between) < between || file.AtEnd()) return none();
  start.title_position = file.LinePosition();
  file.ReadLineInto(start.title);
  return &file;
}

}  // namespace zimvel
