// list and export, which take a clean memo whole from the read buffer, against the byte model
// of the file format (support/memo_model.h) written out line by line: random files of many read
// blocks, every odd byte of the file format put at the blocks' edges and elsewhere, each
// command in each of its forms.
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
#include "store/text_file.h"
#include "support/memo_model.h"

namespace zimvel {
namespace {

using model::ModelMemo;
using model::ModelMemos;
using testing::Captured;
using testing::DataFile;

constexpr size_t kBlock = TextFile::kReadSize;

// Memos of random lines: mostly ASCII, some bytes of code page 437's upper half, quotes,
// backslashes, tabs and other control bytes a clean line may hold, now and then a line of
// stars, a long memo, an empty title. Half the memos hold printable ASCII alone but for a
// byte or two now and then, the common case that export writes at once.
std::string RandomMemos(std::mt19937& random, int memos) {
  static const std::string kOdd = "\x82\x90\xe1\xb3\xff\"\\\t\x01\x1b\x7f*";
  std::string file;
  unsigned odd_in = 8;  // one byte in so many is odd
  const auto line = [&](size_t most) {
    std::string text;
    const size_t length = random() % (most + 1);
    for (size_t i = 0; i < length; ++i) {
      text += random() % odd_in == 0 ? kOdd[random() % kOdd.size()]
                                     : static_cast<char>('a' + random() % 26);
    }
    if (random() % 40 == 0) text = random() % 2 == 0 ? " **" : "***";
    return text + "\r\n";
  };
  for (int m = 0; m < memos; ++m) {
    odd_in = random() % 2 == 0 ? 8 : 2000;
    file += line(40);  // titles on both sides of the lengths made at once
    const size_t lines = random() % 30 == 0 ? 40 + random() % 40 : random() % 6;
    for (size_t n = 0; n < lines; ++n) file += line(random() % 20 == 0 ? 300 : 60);
    file += "**\r\n";
  }
  return file;
}

// Where an end line's line feed lies nearest each block edge: the spots the quirks go to.
std::vector<size_t> EndsNearEdges(const std::string& file) {
  std::vector<size_t> ends;
  for (size_t edge = kBlock; edge < file.size(); edge += kBlock) {
    const size_t at = file.rfind("\n**\r\n", edge + 3);
    if (at != std::string::npos && at > 0) ends.push_back(at + 4);
  }
  return ends;
}

struct Quirk {
  const char* name;
  std::function<void(std::string&, std::mt19937&)> apply;
};

// `bytes` put in just before, at, and just after every block edge, and at a few random places.
Quirk AtEdges(const char* name, std::string bytes) {
  return {name, [bytes](std::string& file, std::mt19937& random) {
            for (size_t edge = kBlock; edge + 8 < file.size(); edge += kBlock) {
              file.insert(edge - 2 + random() % 5, bytes);
            }
            for (int n = 0; n < 5; ++n) file.insert(random() % file.size(), bytes);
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
         const std::vector<size_t> ends = EndsNearEdges(file);
         for (auto at = ends.rbegin(); at != ends.rend(); ++at) file.insert(*at + 1, "**\r\n");
       }},
      {"end line right on an edge",
       [](std::string& file, std::mt19937&) {
         // Padding in the memo before, so that an end line's line feed is a block's last byte.
         const size_t edge = kBlock * 2;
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

// What list writes for the model's memos: each number, a tab and the title.
std::string ListedByModel(const std::vector<ModelMemo>& memos, TextForm form) {
  std::string out;
  for (size_t n = 0; n < memos.size(); ++n) {
    out += std::to_string(n + 1) + "\t" + TextInForm(memos[n].lines[0], form) + "\n";
  }
  return out;
}

// What export writes for the model's memos, a string and a line at a time.
std::string ExportedByModel(const std::vector<ModelMemo>& memos, ExportFormat format,
                            TextForm form) {
  return Captured(form, [&](TextOut& out) {
    if (format == ExportFormat::kJson) out.Plain("[");
    for (size_t n = 0; n < memos.size(); ++n) {
      const std::vector<std::string>& lines = memos[n].lines;
      // The lines before the end line; a line ending in a line feed was the file's last.
      const size_t body_end = lines.size() - (memos[n].ended ? 1 : 0);
      switch (format) {
        case ExportFormat::kJson:
          out.Plain(n == 0 ? "\n  {\"number\": " : ",\n  {\"number\": ");
          out.Plain(std::to_string(n + 1));
          out.Plain(", \"title\": \"");
          out.JsonString(lines[0]);
          out.Plain("\", \"lines\": [");
          for (size_t i = 1; i < body_end; ++i) {
            out.Plain(i == 1 ? "\"" : ", \"");
            out.JsonString(lines[i]);
            out.Plain("\"");
          }
          out.Plain("]}");
          break;
        case ExportFormat::kMarkdown:
          out.Plain(n == 0 ? "## " : "\n## ");
          out.Text(lines[0]);
          out.Plain("\n");
          for (size_t i = 1; i < body_end; ++i) {
            if (i == 1) out.Plain("\n");
            out.Text(lines[i]);
            out.Plain("\n");
          }
          break;
        case ExportFormat::kText: {
          bool more = true;
          for (size_t i = 0; more && i < body_end; ++i) {
            out.Bytes(lines[i]);
            more = lines[i].empty() || lines[i].back() != '\n';
            if (more) out.Plain("\r\n");
          }
          if (more) out.Plain("**\r\n");
          break;
        }
      }
    }
    if (format == ExportFormat::kJson) out.Plain(memos.empty() ? "]\n" : "\n]\n");
  });
}

TEST(MemosAgainstModel, ListAndExportAsTheModelOnEveryQuirk) {
  std::mt19937 random(19);
  for (const Quirk& quirk : Quirks()) {
    for (int round = 0; round < 3; ++round) {
      std::string file = RandomMemos(random, 3000 + round * 2000);
      quirk.apply(file, random);
      DataFile data(file);
      const std::vector<ModelMemo> memos = ModelMemos(file);
      SCOPED_TRACE(std::string(quirk.name) + ", round " + std::to_string(round));
      for (const TextForm form : {TextForm::kUnicode, TextForm::kBytes}) {
        EXPECT_EQ(Captured(form, [&](TextOut& out) { ListMemos(data.Files(), out); }),
                  ListedByModel(memos, form));
        for (const ExportFormat format :
             {ExportFormat::kJson, ExportFormat::kText, ExportFormat::kMarkdown}) {
          EXPECT_EQ(Captured(form, [&](TextOut& out) { ExportMemos(data.Open(), format, out); }),
                    ExportedByModel(memos, format, form))
              << "format " << static_cast<int>(format);
        }
      }
    }
  }
}

TEST(MemosAgainstModel, RefusedOutputEndsTheCommand) {
  std::mt19937 random(7);
  DataFile data(RandomMemos(random, 8000));
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  {
    TextOut out(full, TextForm::kBytes);
    EXPECT_THROW(ExportMemos(data.Open(), ExportFormat::kJson, out), OutputRefused);
    TextOut list(full, TextForm::kUnicode);
    EXPECT_THROW(ListMemos(data.Files(), list), OutputRefused);
  }
  ::close(full);
}

}  // namespace
}  // namespace zimvel
