// Reading memo files line by line: where lines end, what is kept in them, the positions the
// memo list records and going back to one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "store/directory.h"
#include "store/file_table.h"
#include "store/text_file.h"
#include "support/files_in_temp_dir.h"

namespace zimvel {
namespace {

using namespace std::string_literals;

struct Line {
  uint64_t position;
  std::string text;
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Line& line) {
  return out << line.position << ":" << ::testing::PrintToString(line.text);
}

// Every line up to the end, each with the position it started at.
std::vector<Line> ReadAll(TextFile& file) {
  std::vector<Line> lines;
  while (!file.AtEnd()) {
    const uint64_t position = file.LinePosition();
    lines.push_back({position, file.ReadLine()});
  }
  return lines;
}

int FailureCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.Code();
  }
  return 0;
}

constexpr char kExample[] = "Shopping\r\nMilk\r\n\r\n  Bread\r\n**\r\nCall back\r\n**\r\n";

class TextFileReading : public testing::FilesInTempDir {
 protected:
  TextFile& Open(const std::string& bytes) {
    temp_.Write("Zimvel.Txt", bytes);
    return files_.OpenForReading("Zimvel.Txt");
  }
};

TEST_F(TextFileReading, LinesAndWhereTheyStart) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<Line> lines;
  };
  const Case cases[] = {
      {"memos",
       kExample,
       {{1, "Shopping"},
        {11, "Milk"},
        {17, ""},
        {19, "  Bread"},
        {28, "**"},
        {32, "Call back"},
        {43, "**"}}},
      {"empty file", "", {}},
      {"last line without line end", "T\r\n**", {{1, "T"}, {4, "**"}}},
      {"CR at the very end", "x\r", {{1, "x"}}},
      {"blanks kept", " ** \r\n\t\r\n", {{1, " ** "}, {7, "\t"}}},
      {"empty lines", "\r\n\r\n", {{1, ""}, {3, ""}}},
      {"lone CR, then another byte", "a\rb\r\n", {{1, "a"}, {3, "b"}}},
      {"lone CR, then CR LF", "\r\r\n", {{1, ""}, {2, ""}}},
      {"LF-only line ends", "one\ntwo\nthree\n", {{1, "one\ntwo\nthree\n"}}},
      {"LF inside a line", "a\nb\r\nc\r\n", {{1, "a\nb"}, {6, "c"}}},
      {"CR after a kept LF is kept", "a\n\r\nb\r\nc\r\n", {{1, "a\n\r\nb"}, {8, "c"}}},
      {"NUL dropped", "a\0b\r\n\0\r\n"s, {{1, "ab"}, {6, ""}}},
      {"NUL between LF and CR", "a\n\0\rb\r\n"s, {{1, "a\n\rb"}}},
      {"only a NUL", "\0"s, {{1, ""}}},
      {"Ctrl-Z after the end line",
       "T\r\n**\r\n\x1A"
       "Hidden\r\n**\r\n",
       {{1, "T"}, {4, "**"}}},
      {"Ctrl-Z inside a line",
       "ab\x1A"
       "cd\r\n",
       {{1, "ab"}}},
      {"Ctrl-Z after a lone CR", "x\r\x1A", {{1, "x"}}},
      {"Ctrl-Z first",
       "\x1A"
       "T\r\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TextFile& file = Open(c.bytes);
    EXPECT_EQ(ReadAll(file), c.lines);
    EXPECT_TRUE(file.AtEnd()) << "stays at the end";
    files_.CloseAllFiles();
  }
}

TEST_F(TextFileReading, ReadingAtTheEndFailsAndTakesNothing) {
  for (const std::string bytes : {"", "T\r\n",
                                  "T\r\n\x1A"
                                  "more\r\n"}) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    TextFile& file = Open(bytes);
    ReadAll(file);
    const uint64_t end = file.LinePosition();
    EXPECT_EQ(FailureCodeOf([&] { file.ReadLine(); }),
              static_cast<int>(FailureCode::kInputPastEnd));
    EXPECT_EQ(file.LinePosition(), end);
    EXPECT_TRUE(file.AtEnd());
    files_.CloseAllFiles();
  }
}

TEST_F(TextFileReading, PositionAfterTheLastLineIsPastTheLastByte) {
  TextFile& file = Open(kExample);
  EXPECT_EQ(file.LinePosition(), 1u);
  ReadAll(file);
  EXPECT_EQ(file.LinePosition(), sizeof kExample);  // 46 bytes, so 47
}

TEST_F(TextFileReading, SeekGoesBackToARecordedLine) {
  TextFile& file = Open(kExample);
  for (int i = 0; i < 6; ++i) file.ReadLine();
  file.SeekTo(32);
  EXPECT_EQ(file.LinePosition(), 32u);
  EXPECT_EQ(file.ReadLine(), "Call back");
  EXPECT_EQ(file.ReadLine(), "**");
  EXPECT_TRUE(file.AtEnd());

  file.SeekTo(1);  // the end is forgotten
  EXPECT_FALSE(file.AtEnd());
  EXPECT_EQ(file.ReadLine(), "Shopping");
  file.SeekTo(13);  // the middle of a line reads its rest
  EXPECT_EQ(file.ReadLine(), "lk");
  EXPECT_EQ(file.LinePosition(), 17u);

  file.SeekTo(sizeof kExample + 10);
  EXPECT_TRUE(file.AtEnd());
  EXPECT_EQ(FailureCodeOf([&] { file.SeekTo(0); }),
            static_cast<int>(FailureCode::kBadRecordNumber));
}

TEST_F(TextFileReading, SeekBeforeACtrlZReadsUpToItAgain) {
  TextFile& file = Open(
      "A\r\n\x1A"
      "B\r\n");
  EXPECT_EQ(file.ReadLine(), "A");
  EXPECT_TRUE(file.AtEnd());
  file.SeekTo(1);
  EXPECT_EQ(ReadAll(file), (std::vector<Line>{{1, "A"}}));
  file.SeekTo(5);  // past the Ctrl-Z, as a recorded position never is
  EXPECT_EQ(file.ReadLine(), "B");
}

TEST_F(TextFileReading, LongLinesReadWhole) {
  for (const size_t length : {300u, 1u << 20, (3u << 20) + 7}) {
    const std::string text(length, 'm');
    TextFile& file = Open(text + "\r\n**\r\n");
    EXPECT_EQ(file.ReadLine(), text) << length;
    EXPECT_EQ(file.LinePosition(), length + 3);
    EXPECT_EQ(file.ReadLine(), "**");
    files_.CloseAllFiles();
  }
}

// The file is read a block (TextFile::kReadSize) at a time; each line end and each dropped or
// stopping byte must work the same when it falls on either side of a read.
TEST_F(TextFileReading, LineEndsAcrossReads) {
  struct Case {
    const char* what;
    std::string tail;                // follows the run of 'a'
    std::vector<std::string> lines;  // after the run's line
    std::string run_suffix;          // kept at the end of the run's line
    uint32_t next_offset;            // where the second line starts, counted from the tail
  };
  const Case cases[] = {
      {"CR LF", "\r\nb\r\n", {"b"}, "", 2},
      {"lone CR", "\rb\r\n", {"b"}, "", 1},
      {"NUL", "\0\0\r\nb\r\n"s, {"b"}, "", 4},
      {"LF then CR", "\n\r\r\nb\r\n", {"b"}, "\n\r", 4},
      {"Ctrl-Z",
       "\x1A"
       "b\r\n",
       {},
       "",
       0},
  };
  constexpr size_t kRead = TextFile::kReadSize;
  for (const Case& c : cases) {
    for (size_t run = kRead - 4; run <= kRead + 1; ++run) {
      SCOPED_TRACE(::testing::Message() << c.what << " after " << run);
      TextFile& file = Open(std::string(run, 'a') + c.tail);
      EXPECT_EQ(file.ReadLine(), std::string(run, 'a') + c.run_suffix);
      if (!c.lines.empty()) {
        EXPECT_EQ(file.LinePosition(), run + c.next_offset + 1);
      }
      for (const std::string& line : c.lines) EXPECT_EQ(file.ReadLine(), line);
      EXPECT_TRUE(file.AtEnd());
      files_.CloseAllFiles();
    }
  }
}

// A last read shorter than the one before it: nothing left over from the earlier read may
// show through after the file's last byte.
TEST_F(TextFileReading, ShortLastReadAfterAFullOne) {
  constexpr size_t kRead = TextFile::kReadSize;
  const std::string last(kRead - 3, 'a');  // runs two bytes into the second read
  TextFile& file = Open("xxx\r\n" + last);
  EXPECT_EQ(file.ReadLine(), "xxx");
  EXPECT_EQ(file.ReadLine(), last);
  EXPECT_TRUE(file.AtEnd());
}

}  // namespace
}  // namespace zimvel
