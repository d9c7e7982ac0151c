// The commands from the shell over arbitrary data files, against the model in memo_model.h:
// list gives every memo's number and title, show N memo N's title and lines, find the memos
// with a line that holds a text, and the text export the memos' lines, each memo closed by
// "**", which the model reads back as the same memos. All in bytes, as under a locale that is
// not UTF-8; the JSON export runs too, and import's reading of it gives back every memo's very
// bytes, or refuses one only for what the file cannot take back (a blank title, a CR in a line,
// a line ending in a line feed). The data file's bytes are also read as JSON, which must never
// fault.
//
// Input: byte 0 picks the memo to show, byte 1 and 2 the text to find (a piece of a line),
// byte 3 bit 0 whether case is ignored; the rest is the data file.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "commands/json_in.h"
#include "commands/memo_commands.h"
#include "commands/memo_text.h"
#include "store/directory.h"
#include "store/file_table.h"
#include "support/memo_model.h"
#include "support/temp_dir.h"

namespace {

using zimvel::TextFile;
using zimvel::TextForm;
using zimvel::TextOut;
using zimvel::model::ModelMemo;
using zimvel::model::ModelMemos;

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "commands fault: %s\n", what.c_str());
  std::abort();
}

std::string Captured(const std::function<void(TextOut&)>& write) {
  const int fd = memfd_create("out", MFD_CLOEXEC);
  if (fd < 0) Fault("no memfd");
  {
    TextOut out(fd, TextForm::kBytes);
    write(out);
    out.Flush();
  }
  std::string bytes(static_cast<size_t>(lseek(fd, 0, SEEK_END)), '\0');
  if (pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    Fault("cannot read the output back");
  }
  close(fd);
  return bytes;
}

// A memo's lines as the screens show them: the title and the lines before its end line.
std::vector<std::string> Shown(const ModelMemo& memo) {
  std::vector<std::string> lines = memo.lines;
  if (memo.ended) lines.pop_back();
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::vector<ModelMemo> memos = ModelMemos(bytes);

  const zimvel::testing::TempDir dir;
  dir.Write("Zimvel.Txt", bytes);
  const zimvel::Directory directory(dir.path());
  zimvel::FileTable files(directory);
  const auto open = [&]() -> TextFile& {
    files.CloseAllFiles();
    return files.OpenForReading("Zimvel.Txt");
  };

  std::string listed;
  for (size_t n = 0; n < memos.size(); ++n) {
    listed += std::to_string(n + 1) + "\t" + memos[n].lines[0] + "\n";
  }
  if (Captured([&](TextOut& out) { ListMemos(files, out); }) != listed) Fault("list");

  const uint64_t chosen = 1 + data[0] % (memos.size() + 1);
  std::string shown;
  if (chosen <= memos.size()) {
    for (const std::string& line : Shown(memos[chosen - 1])) shown += line + "\n";
  }
  // The commands tell an empty file apart before they show a memo of it, as the memo list does.
  bool found = false;
  if (!memos.empty() &&
      (Captured([&](TextOut& out) { found = ShowMemo(files, chosen, out); }) != shown ||
       found != (chosen <= memos.size()))) {
    Fault("show " + std::to_string(chosen));
  }

  // A piece of some line, or of nothing.
  std::string text;
  if (!memos.empty()) {
    const std::vector<std::string> lines = Shown(memos[data[1] % memos.size()]);
    const std::string& line = lines[data[2] % lines.size()];
    text = line.substr(data[2] % (line.size() + 1), 1 + data[1] % 4);
  }
  const bool ignore_case = (data[3] & 1) != 0;
  zimvel::Search search;
  zimvel::SearchFor(text, TextForm::kBytes, ignore_case, false, search);
  std::string matching;
  for (size_t n = 0; n < memos.size(); ++n) {
    for (const std::string& line : Shown(memos[n])) {
      const std::string looked_at = ignore_case ? zimvel::UpperCase(line) : line;
      if (looked_at.find(search.text) == std::string::npos) continue;
      matching += std::to_string(n + 1) + "\t" + memos[n].lines[0] + "\n";
      break;
    }
  }
  if (Captured([&](TextOut& out) { FindMemos(open(), search, out); }) != matching) Fault("find");

  const std::string copy =
      Captured([&](TextOut& out) { ExportMemos(open(), zimvel::ExportFormat::kText, out); });
  const std::vector<ModelMemo> read_back = ModelMemos(copy);
  if (read_back.size() != memos.size()) Fault("the text copy holds another number of memos");
  for (size_t n = 0; n < memos.size(); ++n) {
    if (Shown(read_back[n]) != Shown(memos[n]))
      Fault("the text copy of memo " + std::to_string(n + 1));
  }

  const std::string json =
      Captured([&](TextOut& out) { ExportMemos(open(), zimvel::ExportFormat::kJson, out); });
  if (json.empty() || json.front() != '[' || json.substr(json.size() - 2) != "]\n") Fault("json");
  std::vector<zimvel::JsonMemo> imported;
  std::string why;
  if (!zimvel::ReadMemosJson(json, imported, why)) Fault("the export's JSON read back: " + why);
  if (imported.size() != memos.size()) Fault("the JSON read back holds another number of memos");
  for (size_t n = 0; n < memos.size(); ++n) {
    std::vector<std::string_view> typed(1, imported[n].title);
    typed.insert(typed.end(), imported[n].lines.begin(), imported[n].lines.end());
    zimvel::MemoText memo;
    const std::vector<std::string> shown = Shown(memos[n]);
    if (zimvel::TakeMemo(typed, TextForm::kUnicode, memo)) {
      bool unwritable = shown[0].find_first_not_of(' ') == std::string::npos;
      for (const std::string& line : shown) {
        unwritable |= line.find('\r') != std::string::npos || line.ends_with('\n');
      }
      if (!unwritable) Fault("import refused memo " + std::to_string(n + 1));
      continue;
    }
    std::vector<std::string> taken(1, memo.title);
    taken.insert(taken.end(), memo.lines.begin(), memo.lines.end());
    if (taken != shown) Fault("the JSON of memo " + std::to_string(n + 1) + " read back");
  }
  // Any text: refused or read, never a fault; and read a few bytes at a time, as import reads
  // it, the same memos or the same fault.
  const bool whole = zimvel::ReadMemosJson(bytes, imported, why);
  const size_t block = data[3] >> 1 & 7;
  size_t at = 0;
  const zimvel::JsonBlocks blocks = [&](char* into, size_t room) -> ssize_t {
    const size_t count = std::min({room, block + 1, bytes.size() - at});
    std::memcpy(into, bytes.data() + at, count);
    at += count;
    return static_cast<ssize_t>(count);
  };
  size_t same = 0;
  const zimvel::JsonOutcome outcome =
      zimvel::ReadMemosJson(blocks, [&](const zimvel::JsonMemo& memo, uint64_t number) {
        if (whole && (number != same + 1 || number > imported.size() ||
                      memo.title != imported[number - 1].title ||
                      memo.lines != imported[number - 1].lines)) {
          Fault("memo " + std::to_string(number) + " read block by block");
        }
        ++same;
      });
  if (whole ? outcome.read != zimvel::JsonRead::kMemos || same != imported.size()
            : outcome.read != zimvel::JsonRead::kNotMemos || outcome.why != why) {
    Fault("the text read block by block: " + outcome.why + " against " + why);
  }
  return 0;
}
