// The file reader over arbitrary bytes: ReadLine, AtEnd, LinePosition and SeekTo against the
// plain model in memo_model.h. Every line and every position agree with the model (so
// positions only grow and no line holds a NUL or a Ctrl-Z), reading past the end fails with
// "Input past end of file", and a seek to any byte reads on from there as the model does. One
// input in eight is placed just before the reader's block boundary, behind lines of
// filler, so that lines and line ends straddle it.
//
// Then a memo is appended as a save appends it: it is listed last under its own title after
// the memos that were listed before, unchanged but for a blank that may end the last one's
// title, or the file is refused, unchanged, exactly when a Ctrl-Z lies more than 128 bytes
// before its end.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "store/directory.h"
#include "store/file_table.h"
#include "support/memo_model.h"
#include "support/temp_dir.h"

namespace {

using zimvel::Failure;
using zimvel::FailureCode;
using zimvel::TextFile;
using zimvel::model::ModelLine;
using zimvel::model::ModelLines;

constexpr size_t kBlock = TextFile::kReadSize;

[[noreturn]] void Fault(const char* what, uint64_t position, const std::string& got,
                        const std::string& expected) {
  std::fprintf(stderr,
               "reader fault: %s at byte %llu\n  read:     %zu bytes\n  expected: %zu bytes\n",
               what, static_cast<unsigned long long>(position), got.size(), expected.size());
  std::abort();
}

// Reads the lines `expected` from where the file stands; `limit` of them were asked of the
// model, so fewer mean the end of the file.
void CheckLines(TextFile& file, const std::vector<ModelLine>& expected, size_t limit) {
  std::string line;
  for (const ModelLine& model : expected) {
    if (file.AtEnd()) Fault("AtEnd before a line", model.position, "", model.text);
    if (file.LinePosition() != model.position) {
      Fault("LinePosition", model.position, std::to_string(file.LinePosition()), "");
    }
    file.ReadLineInto(line);
    if (line != model.text) Fault("ReadLine", model.position, line, model.text);
  }
  if (expected.size() < limit && !file.AtEnd()) Fault("AtEnd after the last line", 0, "", "");
}

// The titles, as the memo list reads them.
std::vector<std::string> Titles(zimvel::FileTable& files) {
  std::vector<std::string> titles;
  files.OpenForReading("Zimvel.Txt").PassMemos(UINT64_MAX, [&](std::string_view title) {
    titles.emplace_back(title);
  });
  files.CloseAllFiles();
  return titles;
}

std::string FileBytes(const std::string& path) {
  std::string bytes;
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) std::abort();
  char chunk[1 << 16];
  for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, in)) > 0;) bytes.append(chunk, got);
  std::fclose(in);
  return bytes;
}

void CheckAppend(zimvel::FileTable& files, const std::string& path, const std::string& bytes) {
  const std::vector<std::string> before = Titles(files);
  const size_t first_ctrl_z = bytes.find('\x1A');
  const bool hidden =
      first_ctrl_z != std::string::npos && bytes.size() > 128 && first_ctrl_z < bytes.size() - 128;
  try {
    TextFile& out = files.OpenForAppending("Zimvel.Txt");
    out.WriteLine("T");
    out.WriteLine("**");
    files.CloseAllFiles();
  } catch (const Failure& failure) {
    files.CloseAllFilesUnchecked();
    if (!hidden) Fault("an append was refused", 0, failure.Message(), "");
    if (FileBytes(path) != bytes) Fault("a refused append changed the file", 0, "", "");
    return;
  }
  if (hidden) Fault("an append behind a Ctrl-Z far from the end", first_ctrl_z, "", "");
  const std::vector<std::string> after = Titles(files);
  if (after.size() != before.size() + 1 || after.back() != "T") {
    Fault("the appended memo is not listed last", 0, after.empty() ? "" : after.back(), "T");
  }
  for (size_t i = 0; i < before.size(); ++i) {
    const bool same = after[i] == before[i];
    const bool blank_added = i + 1 == before.size() && after[i] == before[i] + " ";
    if (!same && !blank_added) Fault("an append changed a title", i, after[i], before[i]);
  }
}

struct Reader {
  zimvel::testing::TempDir dir;
  zimvel::Directory directory{dir.path()};
  zimvel::FileTable files{directory};
  std::string path = dir.path() + "/Zimvel.Txt";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Destroyed when the fuzzer exits, taking its temporary folder with it.
  static Reader reader;
  if (size < 3) return 0;
  const bool at_boundary = (data[0] & 7) == 1;
  const size_t seek_seed = data[1] | (size_t{data[2]} << 8);
  std::string bytes;
  if (at_boundary) {
    // Filler lines up to a few bytes (data[1]) before the block boundary.
    const size_t filler = kBlock - (data[1] % 64);
    std::string line(4094, 'f');
    line += "\r\n";
    while (bytes.size() + line.size() <= filler) bytes += line;
    bytes.append(filler - bytes.size(), 'g');
  }
  bytes.append(reinterpret_cast<const char*>(data) + 3, size - 3);

  FILE* out = std::fopen(reader.path.c_str(), "wb");
  if (out == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);

  zimvel::FileTable& files = reader.files;
  files.CloseAllFiles();
  TextFile& file = files.OpenForReading("Zimvel.Txt");
  const std::vector<ModelLine> lines = ModelLines(bytes);
  CheckLines(file, lines, SIZE_MAX);
  try {
    file.ReadLine();
    Fault("ReadLine past the end did not fail", bytes.size(), "", "");
  } catch (const Failure& failure) {
    if (failure.Code() != static_cast<int>(FailureCode::kInputPastEnd)) {
      Fault("ReadLine past the end failed with another failure", bytes.size(), failure.Message(),
            "");
    }
  }
  // Seeks back to the start of a line, and to any byte at all (past the end too), read on as
  // the model does from there.
  if (!lines.empty()) {
    const uint64_t line_start = lines[seek_seed % lines.size()].position;
    file.SeekTo(line_start);
    CheckLines(file, ModelLines(bytes, line_start, 3), 3);
  }
  const uint64_t any = 1 + seek_seed % (bytes.size() + 2);
  file.SeekTo(any);
  CheckLines(file, ModelLines(bytes, any, 3), 3);
  files.CloseAllFiles();
  CheckAppend(files, reader.path, bytes);
  return 0;
}
