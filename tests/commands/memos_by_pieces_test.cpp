// list and export by pieces on worker threads against the same commands read memo by memo and
// against the memo list's own pass: random files of many small pieces, every odd byte of the
// file format put at the pieces' edges, each command in each of its forms.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "commands/captured.h"
#include "commands/memo_commands.h"
#include "store/memos.h"

namespace zimvel {
namespace {

using testing::Captured;
using testing::DataFile;

// Pieces of 512 bytes, read on past them by 256 at most: memos longer than that cross whole
// pieces, and a file of a few dozen KiB is hundreds of pieces.
constexpr PieceSizes kSmall{512, 256, 0};
// No pieces at all: memo by memo.
constexpr PieceSizes kNone{512, 256, UINT64_MAX};

// Memos of random lines: mostly ASCII, some bytes of code page 437's upper half, quotes,
// backslashes, tabs and other control bytes a clean line may hold, now and then a line of
// stars, a long memo, an empty title.
std::string RandomMemos(std::mt19937& random, int memos) {
  static const std::string kOdd = "\x82\x90\xe1\xb3\xff\"\\\t\x01\x1b\x7f*";
  std::string file;
  const auto line = [&](size_t most) {
    std::string text;
    const size_t length = random() % (most + 1);
    for (size_t i = 0; i < length; ++i) {
      text +=
          random() % 8 == 0 ? kOdd[random() % kOdd.size()] : static_cast<char>('a' + random() % 26);
    }
    if (random() % 40 == 0) text = random() % 2 == 0 ? " **" : "***";
    return text + "\r\n";
  };
  for (int m = 0; m < memos; ++m) {
    file += line(30);
    const size_t lines = random() % 30 == 0 ? 40 + random() % 40 : random() % 6;
    for (size_t n = 0; n < lines; ++n) file += line(random() % 20 == 0 ? 300 : 60);
    file += "**\r\n";
  }
  return file;
}

// Where an end line's line feed lies nearest each piece edge: the spots the quirks go to.
std::vector<size_t> EndsNearEdges(const std::string& file, size_t piece) {
  std::vector<size_t> ends;
  for (size_t edge = piece; edge < file.size(); edge += piece * 7) {
    const size_t at = file.rfind("\n**\r\n", edge + 3);
    if (at != std::string::npos && at > 0) ends.push_back(at + 4);
  }
  return ends;
}

struct Quirk {
  const char* name;
  std::function<void(std::string&, std::mt19937&)> apply;
};

// `bytes` put in just before, at, and just after several piece edges.
Quirk AtEdges(const char* name, std::string bytes) {
  return {name, [bytes](std::string& file, std::mt19937& random) {
            for (size_t edge = kSmall.piece * 3; edge + 8 < file.size();
                 edge += kSmall.piece * (5 + random() % 20)) {
              file.insert(edge - 2 + random() % 5, bytes);
            }
          }};
}

const std::vector<Quirk>& Quirks() {
  static const std::vector<Quirk> quirks = {
      {"clean", [](std::string&, std::mt19937&) {}},
      AtEdges("nul", std::string(1, '\0')),
      AtEdges("bare CR", "\r"),
      AtEdges("bare LF", "\n"),
      AtEdges("LF CR", "\n\r"),
      {"title ** after an end line at an edge",
       [](std::string& file, std::mt19937&) {
         const std::vector<size_t> ends = EndsNearEdges(file, kSmall.piece);
         for (auto at = ends.rbegin(); at != ends.rend(); ++at) file.insert(*at + 1, "**\r\n");
       }},
      {"end line right on an edge",
       [](std::string& file, std::mt19937&) {
         // Padding in the memo before, so that an end line's line feed is a piece's last byte.
         const size_t edge = kSmall.piece * 9;
         const size_t at = file.rfind("\n**\r\n", edge - 8) + 4;
         file.insert(file.rfind("\r\n", at - 5), std::string(edge - 1 - at, 'p'));
       }},
      {"Ctrl-Z in the middle",
       [](std::string& file, std::mt19937&) { file.insert(file.size() / 2, "\x1a more\r\n"); }},
      {"title ** first", [](std::string& file, std::mt19937&) { file.insert(0, "**\r\n"); }},
      {"last memo without end line",
       [](std::string& file, std::mt19937&) { file.resize(file.size() - 4); }},
      {"last line without line end",
       [](std::string& file, std::mt19937&) { file.resize(file.size() - 6); }},
  };
  return quirks;
}

// The memo list's own pass, numbered as list numbers it.
std::string ListedByTitles(DataFile& data, TextForm form) {
  std::string out;
  uint64_t memo = 0;
  ReadTitles(data.Files(), "Zimvel.Txt", [&](std::string_view title) {
    out += std::to_string(++memo) + "\t" + TextInForm(title, form) + "\n";
  });
  return out;
}

TEST(MemosByPieces, AgreeWithMemoByMemoOnEveryQuirk) {
  std::mt19937 random(19);
  for (const Quirk& quirk : Quirks()) {
    for (int round = 0; round < 3; ++round) {
      std::string file = RandomMemos(random, 300 + round * 200);
      quirk.apply(file, random);
      DataFile data(file);
      SCOPED_TRACE(std::string(quirk.name) + ", round " + std::to_string(round));
      for (const TextForm form : {TextForm::kUnicode, TextForm::kBytes}) {
        const std::string listed =
            Captured(form, [&](TextOut& out) { ListMemos(data.Files(), out, kSmall); });
        EXPECT_EQ(listed, ListedByTitles(data, form));
        EXPECT_EQ(listed,
                  Captured(form, [&](TextOut& out) { ListMemos(data.Files(), out, kNone); }));
        for (const ExportFormat format :
             {ExportFormat::kJson, ExportFormat::kText, ExportFormat::kMarkdown}) {
          const auto exported = [&](const PieceSizes& sizes) {
            return Captured(form,
                            [&](TextOut& out) { ExportMemos(data.Open(), format, out, sizes); });
          };
          EXPECT_EQ(exported(kSmall), exported(kNone)) << "format " << static_cast<int>(format);
        }
      }
    }
  }
}

TEST(MemosByPieces, RefusedOutputEndsTheCommand) {
  std::mt19937 random(7);
  DataFile data(RandomMemos(random, 8000));
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  {
    TextOut out(full, TextForm::kBytes);
    EXPECT_THROW(ExportMemos(data.Open(), ExportFormat::kJson, out, kSmall), OutputRefused);
    TextOut list(full, TextForm::kUnicode);
    EXPECT_THROW(ListMemos(data.Files(), list, kSmall), OutputRefused);
  }
  ::close(full);
}

}  // namespace
}  // namespace zimvel
