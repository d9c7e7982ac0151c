#include "store/file_table.h"
#include "store/memos.h"

namespace zimvel {

std::string NewFileNameFor(std::string_view data_file) {
  std::string name = ".";
  name.append(data_file).append(".new");
  return name;
}

uint64_t ReadTitles(FileTable& files, std::string_view data_file,
                    const std::function<void(std::string_view)>& on_title) {
  files.CloseAllFiles();
  TextFile& file = files.OpenForReading(data_file);
  const uint64_t count = file.PassMemos(UINT64_MAX, on_title);
  files.CloseAllFiles();
  return count;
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
