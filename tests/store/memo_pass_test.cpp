// Passing memos in one operation gives what reading them line by line gives: the same count,
// titles, copied text and position after, for files with every kind of line end and byte,
// and across the boundaries of the reading buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "store/directory.h"
#include "store/end_mark.h"
#include "store/file_table.h"
#include "store/text_file.h"
#include "support/files_in_temp_dir.h"

namespace zimvel {
namespace {

using namespace std::string_literals;

struct Passed {
  uint64_t count = 0;
  std::vector<std::string> titles;
  uint32_t position = 0;  // where the next line starts
  std::string copy;       // what the copy holds
  bool operator==(const Passed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Passed& p) {
  return out << p.count << " memos, " << p.titles.size() << " titles, next at " << p.position
             << ", " << p.copy.size() << " bytes copied";
}

// A line as a copy writes it: then CR LF, but for a last line ending in a LF, which a CR LF
// after it would lengthen when read back, and which goes as it stands.
void WriteAsCopied(TextFile& out, const std::string& line) {
  if (line.ends_with('\n')) {
    out.WriteFirst(line);
  } else {
    out.WriteLine(line);
  }
}

class MemoPass : public testing::FilesInTempDir {
 protected:
  // The memos as a pass reading line by line takes them: a title, then lines through "**".
  Passed ByLines(const std::string& bytes, uint64_t most) {
    temp_.Write("Zimvel.Txt", bytes);
    TextFile& in = files_.OpenForReading("Zimvel.Txt");
    TextFile& out = files_.OpenForWriting("Memox.Bak");
    Passed passed;
    while (passed.count < most && !in.AtEnd()) {
      ++passed.count;
      passed.titles.push_back(in.ReadLine());
      WriteAsCopied(out, passed.titles.back());
      while (!in.AtEnd()) {
        const std::string line = in.ReadLine();
        WriteAsCopied(out, line);
        if (IsEndMark(line)) break;
      }
    }
    return Finish(in, passed);
  }

  Passed InOnePass(const std::string& bytes, uint64_t most) {
    temp_.Write("Zimvel.Txt", bytes);
    TextFile& in = files_.OpenForReading("Zimvel.Txt");
    TextFile& out = files_.OpenForWriting("Memox.Bak");
    Passed passed;
    passed.count = in.PassMemos(
        most, [&passed](std::string_view title) { passed.titles.emplace_back(title); }, &out);
    return Finish(in, passed);
  }

  // After `skip` memos passed line by line, every line left copied line by line, or at once.
  Passed RestCopied(const std::string& bytes, uint64_t skip, bool at_once) {
    temp_.Write("Zimvel.Txt", bytes);
    TextFile& in = files_.OpenForReading("Zimvel.Txt");
    TextFile& out = files_.OpenForWriting("Memox.Bak");
    Passed passed;
    passed.count = in.PassMemos(skip);
    if (at_once) {
      in.CopyRest(out);
    } else {
      while (!in.AtEnd()) WriteAsCopied(out, in.ReadLine());
    }
    return Finish(in, passed);
  }

  Passed Finish(TextFile& in, Passed& passed) {
    passed.position = in.LinePosition();
    files_.CloseAllFiles();
    passed.copy = temp_.Read("Memox.Bak");
    return passed;
  }
};

// Memos of lines drawn from `lines`, each ended by one of `ends` (mostly CR LF).
std::string RandomMemos(std::mt19937& random, size_t size) {
  const std::string lines[] = {"Title", "a line of text", "",     "**",        " **", "** ",
                               "*",     "*\0*"s,          "x\ny", "tab\there", "\x1A"};
  const std::string ends[] = {"\r\n", "\r\n", "\r\n", "\r\n", "\r\n",
                              "\r\n", "\r",   "\n",   "\n\r", ""};
  std::string bytes;
  while (bytes.size() < size) {
    const bool unusual = random() % 6 == 0;
    const std::string& line = lines[unusual ? random() % std::size(lines) : random() % 3];
    bytes += line;
    bytes += random() % 5 == 0 ? "\r\n**" : "";
    bytes += unusual ? ends[random() % std::size(ends)] : "\r\n";
  }
  return bytes;
}

TEST_F(MemoPass, SameAsLineByLine) {
  const std::string cases[] = {
      "",
      "T\r\nbody\r\n**\r\nT2\r\n**\r\n",
      "**\r\n**\r\n**\r\n",  // a title "**", then its end line, then a third memo
      "T\r\nno end line",    // the last memo ends with the file
      "T\r\n**\r\n\x1A"
      "after\r\n**\r\n",                   // nothing counts after a Ctrl-Z
      "T\r\n*\0*\r\nU\r\n**\r\n"s,         // a NUL is dropped: "**" ends the memo
      "T\rbody\r**\rU\r**\r",              // lone CRs end lines too
      "T\r\nx\n\r\n**\r\nbody\r\n**\r\n",  // a CR after a line's LF is kept in the line
  };
  for (const std::string& bytes : cases) {
    for (uint64_t most : {uint64_t{0}, uint64_t{1}, uint64_t{2}, UINT64_MAX}) {
      EXPECT_EQ(InOnePass(bytes, most), ByLines(bytes, most))
          << ::testing::PrintToString(bytes) << " at most " << most;
    }
  }
}

TEST_F(MemoPass, SameAsLineByLineOnRandomFiles) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    const std::string bytes = RandomMemos(random, random() % 400);
    const uint64_t most = random() % 4 == 0 ? random() % 5 : UINT64_MAX;
    ASSERT_EQ(InOnePass(bytes, most), ByLines(bytes, most)) << ::testing::PrintToString(bytes);
  }
}

TEST_F(MemoPass, RestCopiedAtOnceAsLineByLine) {
  std::mt19937 random(5);
  for (int round = 0; round < 300; ++round) {
    const std::string bytes = RandomMemos(random, random() % 400);
    const uint64_t skip = random() % 3;
    ASSERT_EQ(RestCopied(bytes, skip, true), RestCopied(bytes, skip, false))
        << ::testing::PrintToString(bytes);
  }
}

// Memos, faults and end lines fall across the ends of the reading buffer at every offset
// near them, the first and the later ones.
TEST_F(MemoPass, SameAsLineByLineAcrossTheBuffer) {
  std::mt19937 random(3);
  const std::string clean = "Memo title\r\nits body line\r\n**\r\n";
  const std::string tails[] = {"x\r\n**\r\nT\r\n**\r\n", "x\r\ny\n\r\n**\r\n", "\0*\0*\r\n"s};
  for (const size_t edge : {TextFile::kReadSize, 3 * TextFile::kReadSize}) {
    for (const std::string& tail : tails) {
      for (size_t shift = 0; shift < 12; ++shift) {
        std::string bytes;
        while (bytes.size() < edge - 8 + shift) bytes += clean;
        bytes.resize(edge - 8 + shift);
        bytes += tail + RandomMemos(random, 300);
        SCOPED_TRACE(::testing::Message() << "edge " << edge << " shift " << shift);
        ASSERT_EQ(InOnePass(bytes, UINT64_MAX), ByLines(bytes, UINT64_MAX));
        ASSERT_EQ(RestCopied(bytes, 1, true), RestCopied(bytes, 1, false));
      }
    }
  }
}

// A pass that starts where a memo starts but not where a read block would (a position the
// list recorded, say): every later read is out of step with the blocks of the file.
TEST_F(MemoPass, SameAsLineByLineFromAnUnalignedStart) {
  std::mt19937 random(11);
  for (const size_t prefix : {size_t{1}, size_t{16}, size_t{4095}, TextFile::kReadSize - 5}) {
    const std::string head = std::string(prefix - 1, 'h') + "\r\n**\r\n";
    std::string memos;
    while (memos.size() < 2 * TextFile::kReadSize) {
      memos += "Title " + std::to_string(memos.size()) + "\r\nline\r\n**\r\n";
      if (random() % 500 == 0) memos += RandomMemos(random, 40) + "\r\n**\r\n";
    }
    const auto pass = [&](bool at_once) {
      temp_.Write("Zimvel.Txt", head + memos);
      TextFile& in = files_.OpenForReading("Zimvel.Txt");
      TextFile& out = files_.OpenForWriting("Memox.Bak");
      in.SeekTo(head.size() + 1);
      Passed passed;
      if (at_once) {
        passed.count = in.PassMemos(UINT64_MAX, {}, &out);
      } else {
        while (!in.AtEnd()) {
          ++passed.count;
          WriteAsCopied(out, in.ReadLine());  // the title, never an end line
          while (!in.AtEnd()) {
            const std::string line = in.ReadLine();
            WriteAsCopied(out, line);
            if (IsEndMark(line)) break;
          }
        }
      }
      return Finish(in, passed);
    };
    const Passed by_lines = pass(false);
    ASSERT_EQ(pass(true), by_lines) << "prefix " << prefix;
  }
}

// A pass that only counts, over a file of many read blocks: the same count, position after and
// last memo's start as reading line by line, whatever stands where (a fault, a title "**"
// after an end line, a Ctrl-Z, a last memo cut short), from the start or from a memo further
// on, and for any number of memos wanted.
TEST_F(MemoPass, CountedOverManyBlocksAsLineByLine) {
  std::mt19937 random(23);
  const auto by_lines = [&](uint64_t from, uint64_t most) {
    TextFile& in = files_.OpenForReading("Zimvel.Txt");
    in.SeekTo(from + 1);
    uint64_t count = 0, last_start = 0;
    for (; count < most && !in.AtEnd(); ++count) {
      last_start = in.BytesConsumed();
      in.ReadLine();
      while (!in.AtEnd() && !IsEndMark(in.ReadLine())) {
      }
    }
    const uint64_t position = in.LinePosition();
    files_.CloseAllFiles();
    return std::vector<uint64_t>{count, position, count > 0 ? last_start : 0};
  };
  const auto in_one_pass = [&](uint64_t from, uint64_t most) {
    TextFile& in = files_.OpenForReading("Zimvel.Txt");
    in.SeekTo(from + 1);
    const uint64_t count = in.PassMemos(most);
    const uint64_t position = in.LinePosition();
    const uint64_t last_start = count > 0 ? in.LastMemoStart() : 0;
    files_.CloseAllFiles();
    return std::vector<uint64_t>{count, position, last_start};
  };
  const std::string odd[] = {"x\r\n\0\r\n"s, "x\r\ny\n\r\n", "\r\n**\r\n**\r\n",
                             "**\r\n",       "\x1A",         "T\r\nno end"};
  for (int round = 0; round < 12; ++round) {
    std::string bytes;
    constexpr size_t kLong = size_t{2} << 20;
    const size_t size = kLong + random() % (kLong * 2);
    // Where the odd text goes: nowhere, or somewhere in the file, near a block's edge or not.
    const size_t odd_at = round % 4 == 0 ? SIZE_MAX
                          : round % 4 == 1
                              ? (random() % 12 + 1) * TextFile::kReadSize - random() % 16
                              : random() % size;
    bool odd_placed = false;
    for (int n = 0; bytes.size() < size; ++n) {
      if (!odd_placed && bytes.size() >= odd_at) {
        bytes += odd[random() % std::size(odd)];
        odd_placed = true;
      }
      bytes += (n % 29989 == 29000 ? "**"s : "Title " + std::to_string(n)) + "\r\n" +
               std::string(random() % 120, 'b') + "\r\n**\r\n";
    }
    if (round % 3 == 2) bytes += "Last memo\r\ncut short";
    temp_.Write("Zimvel.Txt", bytes);
    const uint64_t first_memo = bytes.find("\r\n**\r\n") + 6;
    for (const uint64_t from : {uint64_t{0}, first_memo}) {
      for (const uint64_t most : {UINT64_MAX, uint64_t{5}, uint64_t{20000}}) {
        ASSERT_EQ(in_one_pass(from, most), by_lines(from, most))
            << "round " << round << " from " << from << " most " << most;
      }
    }
  }
}

// Clean memos are copied as they stand, however the copy's writes fall.
TEST_F(MemoPass, CleanMemosAreCopiedByteForByte) {
  std::string bytes;
  for (int n = 0; bytes.size() < (size_t{3} << 19); ++n) {
    bytes += "Title " + std::to_string(n) + "\r\n" + std::string(n % 97, 'b') + "\r\n**\r\n";
  }
  EXPECT_TRUE(InOnePass(bytes, UINT64_MAX).copy == bytes);
  EXPECT_TRUE(RestCopied(bytes, 0, true).copy == bytes);
}

// Each memo as ReadMemos hands it on: its lines, and whether its end line closed it. A reader
// that takes only `most_lines` lines of each leaves the rest to be passed over.
struct ReadMemo {
  std::vector<std::string> lines;
  bool closed = false;
  bool operator==(const ReadMemo&) const = default;
};

class MemoReading : public testing::FilesInTempDir {
 protected:
  std::vector<ReadMemo> ByLines(const std::string& bytes, size_t most_lines) {
    temp_.Write("Zimvel.Txt", bytes);
    TextFile& in = files_.OpenForReading("Zimvel.Txt");
    std::vector<ReadMemo> memos;
    while (!in.AtEnd()) {
      ReadMemo memo;
      memo.lines.push_back(in.ReadLine());
      while (!in.AtEnd()) {
        std::string line = in.ReadLine();
        if (IsEndMark(line)) {
          memo.closed = true;
          break;
        }
        memo.lines.push_back(std::move(line));
      }
      if (memo.lines.size() >= most_lines)
        memo = {{memo.lines.begin(), memo.lines.begin() + most_lines}, false};
      memos.push_back(memo);
    }
    files_.CloseAllFiles();
    return memos;
  }

  std::vector<ReadMemo> ByMemos(const std::string& bytes, size_t most_lines, bool& plain_agrees) {
    temp_.Write("Zimvel.Txt", bytes);
    TextFile& in = files_.OpenForReading("Zimvel.Txt");
    std::vector<ReadMemo> memos;
    plain_agrees = true;
    const uint64_t count = in.ReadMemos([&](MemoLines& lines) {
      ReadMemo memo;
      std::string joined;
      for (std::string_view line; memo.lines.size() < most_lines && lines.Next(line);) {
        memo.lines.emplace_back(line);
        joined += std::string(line) + "\r\n";
      }
      memo.closed = memo.lines.size() < most_lines && lines.Closed();
      // The plain form is the lines as they stand, when it is given.
      if (lines.IsPlain() && memo.closed && lines.Plain() != joined) plain_agrees = false;
      memos.push_back(memo);
    });
    EXPECT_EQ(count, memos.size());
    files_.CloseAllFiles();
    return memos;
  }
};

TEST_F(MemoReading, SameAsLineByLine) {
  std::mt19937 random(11);
  const std::string cases[] = {
      "",
      "T\r\nbody\r\n**\r\nT2\r\n**\r\n",
      "**\r\n**\r\n**\r\n",
      "T\r\nno end line",
      "T\r\n*\0*\r\nU\r\n**\r\n"s,
      "T\r\nx\n\r\n**\r\nbody\r\n**\r\n",
      "a\nb\n",
  };
  std::vector<std::string> files(std::begin(cases), std::end(cases));
  for (int round = 0; round < 300; ++round) files.push_back(RandomMemos(random, random() % 400));
  for (const std::string& bytes : files) {
    for (const size_t most : {size_t{0}, size_t{1}, size_t{2}, SIZE_MAX}) {
      bool plain_agrees = false;
      ASSERT_EQ(ByMemos(bytes, most, plain_agrees), ByLines(bytes, most))
          << ::testing::PrintToString(bytes) << " at most " << most << " lines";
      EXPECT_TRUE(plain_agrees) << ::testing::PrintToString(bytes);
    }
  }
}

TEST_F(MemoReading, SameAsLineByLineAcrossTheBuffer) {
  std::mt19937 random(13);
  const std::string clean = "Memo title\r\nits body line\r\n**\r\n";
  for (size_t shift = 0; shift < 12; ++shift) {
    std::string bytes;
    while (bytes.size() < (size_t{1} << 20) - 8 + shift) bytes += clean;
    bytes.resize((size_t{1} << 20) - 8 + shift);
    bytes += "x\r\ny\n\r\n**\r\n" + RandomMemos(random, 300);
    bool plain_agrees = false;
    ASSERT_EQ(ByMemos(bytes, SIZE_MAX, plain_agrees), ByLines(bytes, SIZE_MAX))
        << "shift " << shift;
    EXPECT_TRUE(plain_agrees);
  }
}

// Passing over the plain memos that do not hold a text hands on the same memos, by the same
// numbers, as looking at every memo: each memo some line of which holds it, and maybe others.
TEST_F(MemoReading, MemosThatMayHoldATextAreHandedOnByNumber) {
  std::mt19937 random(19);
  std::vector<std::string> files;
  for (int round = 0; round < 300; ++round) files.push_back(RandomMemos(random, random() % 400));
  std::string large;  // across the buffer's end
  while (large.size() < (size_t{1} << 20) + 300) large += RandomMemos(random, 1000);
  files.push_back(large);
  for (const std::string& bytes : files) {
    for (const char* text : {"Title", "line", "**", "*", "x", "tab\there", "no such"}) {
      const std::vector<ReadMemo> memos = ByLines(bytes, SIZE_MAX);
      temp_.Write("Zimvel.Txt", bytes);
      TextFile& in = files_.OpenForReading("Zimvel.Txt");
      std::vector<uint64_t> handed_on;
      const uint64_t count = in.ReadMemosHolding(text, [&](uint64_t number, MemoLines& lines) {
        handed_on.push_back(number);
        std::string_view line;
        ASSERT_TRUE(lines.Next(line)) << "a memo has its title";
        ASSERT_EQ(line, memos[number - 1].lines[0]) << "memo " << number;
      });
      files_.CloseAllFiles();
      EXPECT_EQ(count, memos.size());
      for (size_t n = 0; n < memos.size(); ++n) {
        bool holds = false;
        for (const std::string& line : memos[n].lines)
          holds |= line.find(text) != std::string::npos;
        const bool handed = std::find(handed_on.begin(), handed_on.end(), n + 1) != handed_on.end();
        EXPECT_TRUE(handed || !holds) << "memo " << n + 1 << " holds " << text;
      }
      EXPECT_TRUE(std::is_sorted(handed_on.begin(), handed_on.end()));
    }
  }
}

// Wherever the text stands in a plain memo (its title's first or last bytes, right before its
// end line, a memo of a title alone), that memo is handed on, and the plain memos that do not
// hold it are passed over, over files of many read blocks.
TEST_F(MemoReading, APlainMemoIsHandedOnWhereverItHoldsTheText) {
  const std::string text = "needle";
  const std::vector<std::string> holders = {
      "needle title\r\nbody\r\n**\r\n",
      "title needle\r\nbody\r\n**\r\n",
      "title\r\nbody needle\r\n**\r\n",
      "title\r\nneedle\r\n**\r\n",
      "needle\r\n**\r\n",
      "t\r\nx\r\nneedlex\r\n**\r\n",
      "t\r\nneedl\r\ne\r\n**\r\n",  // held by none of its lines
  };
  std::mt19937 random(31);
  std::string bytes;
  std::vector<uint64_t> want;
  for (uint64_t memo = 1; bytes.size() < 3 * TextFile::kReadSize; ++memo) {
    if (random() % 50 == 0) {
      const size_t which = random() % holders.size();
      bytes += holders[which];
      if (which + 1 < holders.size()) want.push_back(memo);
    } else {
      bytes += "Memo " + std::to_string(memo) + "\r\n" + std::string(random() % 90, 'n') +
               "eedl\r\n**\r\n";
    }
  }
  temp_.Write("Zimvel.Txt", bytes);
  TextFile& in = files_.OpenForReading("Zimvel.Txt");
  std::vector<uint64_t> handed_on;
  in.ReadMemosHolding(text, [&](uint64_t number, MemoLines&) { handed_on.push_back(number); });
  files_.CloseAllFiles();
  // Every memo that holds it, and no other but one across a block's end (read line by line).
  EXPECT_TRUE(std::includes(handed_on.begin(), handed_on.end(), want.begin(), want.end()));
  EXPECT_LE(handed_on.size(), want.size() + bytes.size() / TextFile::kReadSize);
}

TEST_F(MemoPass, RestOfAMemoIsSkippedFromAfterItsTitle) {
  temp_.Write("Zimvel.Txt", "**\r\nbody\r\n**\r\nNext\r\n**\r\n");
  TextFile& in = files_.OpenForReading("Zimvel.Txt");
  EXPECT_EQ(in.ReadLine(), "**");
  in.SkipRestOfMemo();  // the title "**" is behind it: the end line is the one after the body
  EXPECT_EQ(in.ReadLine(), "Next");
  in.SkipRestOfMemo();
  EXPECT_TRUE(in.AtEnd());
}

}  // namespace
}  // namespace zimvel
