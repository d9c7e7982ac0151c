// The fast scan over clean lines: where it must stop and where it may go on, and every way it
// can run on this machine agreeing with the plain byte-by-byte one on random text.
#include "store/clean_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zimvel {
namespace {

using namespace std::string_literals;

std::vector<ScanWay> Ways() {
  std::vector<ScanWay> ways;
  for (ScanWay way : {ScanWay::kBytes, ScanWay::kSse2, ScanWay::kAvx2, ScanWay::kAvx512}) {
    if (CanScan(way)) ways.push_back(way);
  }
  return ways;
}

// The text with 64 bytes after it that must not count: they look like the end of a line.
CleanLines Scan(ScanWay way, const std::string& text, StopAt stop) {
  std::string buffer = text + std::string(64, '\n');
  return ScanCleanLinesBy(way, buffer.data(), buffer.data() + text.size(), stop);
}

// The memos swept, and (when `titles` is given) the title of each as the sweep tells it and
// (when `marks` is given too) the marks of the blocks, the bits of the bytes before the last
// end line alone, then the empty entry after them.
CleanMemos ScanMemos(ScanWay way, const std::string& text, uint64_t most,
                     std::vector<std::string>* titles = nullptr,
                     std::vector<BlockMarks>* marks = nullptr) {
  std::string buffer = text + std::string(64, '\n');
  std::vector<MemoAt> memos_at(MemosAtRoom(text.size()));
  std::vector<BlockMarks> room(BlockMarksRoom(text.size()), {~uint64_t{0}, ~uint64_t{0}});
  const CleanMemos memos =
      ScanCleanMemosBy(way, buffer.data(), buffer.data() + text.size(), most,
                       titles != nullptr ? memos_at.data() : nullptr,
                       titles != nullptr && marks != nullptr ? room.data() : nullptr);
  for (uint64_t m = 0; titles != nullptr && m < memos.memos; ++m) {
    titles->push_back(buffer.substr(memos_at[m].start, memos_at[m].title_length));
  }
  if (marks != nullptr) {
    const size_t counted = memos.length >= 4 ? memos.length - 4 : 0;
    for (size_t block = 0; block < counted; block += 64) {
      const uint64_t in =
          counted - block >= 64 ? ~uint64_t{0} : (uint64_t{1} << (counted - block)) - 1;
      marks->push_back({room[block / 64].crs & in, room[block / 64].odd & in});
    }
    marks->push_back(room[(memos.length + 63) / 64]);
  }
  return memos;
}

TEST(CleanLines, StopsAfterTheEndLineOrBeforeWhatNeedsCare) {
  struct Case {
    const char* what;
    std::string text;
    StopAt stop;
    size_t length;
    bool end_line;
  };
  const Case cases[] = {
      {"an end line", "a\r\n**\r\nb\r\n", StopAt::kEndLine, 7, true},
      {"an end line first", "**\r\nb\r\n", StopAt::kEndLine, 4, true},
      {"a title is never one", "**\r\nx\r\n**\r\n", StopAt::kEndLinePastTitle, 11, true},
      {"nor when passing end lines", "a\r\n**\r\nb\r\n", StopAt::kNothing, 10, false},
      {"nothing", "", StopAt::kEndLine, 0, false},
      {"clean lines, no end line", "a\r\nb**\r\n** \r\n", StopAt::kEndLine, 13, false},
      {"a part line is left", "a\r\nbc", StopAt::kEndLine, 3, false},
      {"the end line's CR without its LF", "a\r\n**\r", StopAt::kEndLine, 3, false},
      {"a lone LF before the end line", "a\r\n\n**\r\n", StopAt::kEndLine, 3, false},
      {"a lone LF first", "\n**\r\n", StopAt::kEndLine, 0, false},
      {"a lone CR", "a\r\nb\rc\r\n**\r\n", StopAt::kEndLine, 3, false},
      {"a CR after a line's LF", "a\r\nb\n\r\n**\r\n", StopAt::kEndLine, 3, false},
      {"a NUL", "a\r\n*\0*\r\n"s, StopAt::kEndLine, 3, false},
      {"a Ctrl-Z", "a\r\n\x1A**\r\n", StopAt::kEndLine, 3, false},
      {"the end line past 64 bytes", std::string(70, 'x') + "\r\n**\r\n", StopAt::kEndLine, 76,
       true},
      {"a fault past 64 bytes", std::string(70, 'x') + "\r\ny\r\r\n", StopAt::kEndLine, 72, false},
      {"a CR LF across 64 bytes", std::string(63, 'x') + "\r\n**\r\n", StopAt::kEndLine, 69, true},
  };
  for (ScanWay way : Ways()) {
    for (const Case& c : cases) {
      const CleanLines got = Scan(way, c.text, c.stop);
      EXPECT_EQ(got.length, c.length) << c.what << ", way " << static_cast<int>(way);
      EXPECT_EQ(got.end_line, c.end_line) << c.what << ", way " << static_cast<int>(way);
    }
  }
}

TEST(CleanLines, EveryWayAgreesWithTheByteScan) {
  // Mostly clean lines, with every byte that matters now and then.
  const std::string pieces[] = {"ab",
                                "**",
                                "*",
                                " ",
                                "\r\n",
                                "\r\n",
                                "\r\n**\r\n",
                                "\r",
                                "\n",
                                "\0"s,
                                "\x1A",
                                "x\r\n",
                                "longer text of a line"};
  std::mt19937 random(12);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      // The bytes that stop the scan come seldom, so that it often runs far.
      const size_t piece = random() % 8 == 0 ? random() % std::size(pieces) : random() % 3 + 10;
      text += pieces[piece];
    }
    const StopAt stop = static_cast<StopAt>(random() % 3);
    const CleanLines want = Scan(ScanWay::kBytes, text, stop);
    for (ScanWay way : Ways()) {
      const CleanLines got = Scan(way, text, stop);
      ASSERT_EQ(got.length, want.length)
          << ::testing::PrintToString(text) << " way " << static_cast<int>(way);
      ASSERT_EQ(got.end_line, want.end_line) << ::testing::PrintToString(text);
    }
  }
}

// The sweep over many memos: a title is never an end line, a memo cut short or a byte that
// needs care ends the sweep after the last whole memo, and it stops after `most`.
TEST(CleanLines, MemosSweptWholeOrNotAtAll) {
  struct Case {
    const char* what;
    std::string text;
    uint64_t most;
    CleanMemos want;  // length, memos, last start
  };
  const Case cases[] = {
      {"two memos", "T\r\nb\r\n**\r\nU\r\n**\r\n", UINT64_MAX, {17, 2, 10}},
      {"at most one", "T\r\nb\r\n**\r\nU\r\n**\r\n", 1, {10, 1, 0}},
      {"none wanted", "T\r\n**\r\n", 0, {0, 0, 0}},
      {"titles \"**\"", "**\r\n**\r\n**\r\n**\r\n", UINT64_MAX, {16, 2, 8}},
      {"the last cut short", "T\r\n**\r\nU\r\nbody", UINT64_MAX, {7, 1, 0}},
      // The bytes past the end are line feeds: the last end line's would be one.
      {"the last end line's LF past the end", "T\r\n**\r\nU\r\n**\r", UINT64_MAX, {7, 1, 0}},
      {"an end line at a block's last bytes",
       std::string(60, 't') + "\r\n**\r\nU\r\n**\r\n",
       UINT64_MAX,
       {73, 2, 66}},
      {"a lone LF in the second", "T\r\n**\r\nU\nx\r\n**\r\n", UINT64_MAX, {7, 1, 0}},
      {"a NUL in the first", "T\r\n*\0*\r\n**\r\n"s, UINT64_MAX, {0, 0, 0}},
      {"a Ctrl-Z after the first", "T\r\n**\r\n\x1A", UINT64_MAX, {7, 1, 0}},
      {"a line feed first", "\nT\r\n**\r\n", UINT64_MAX, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    for (ScanWay way : Ways()) {
      const CleanMemos got = ScanMemos(way, c.text, c.most);
      EXPECT_EQ(got.length, c.want.length) << c.what << ", way " << static_cast<int>(way);
      EXPECT_EQ(got.memos, c.want.memos) << c.what << ", way " << static_cast<int>(way);
      if (got.memos > 0) {
        EXPECT_EQ(got.last_start, c.want.last_start) << c.what;
      }
    }
  }
}

// The marks of each byte: a CR where it stands, and every byte but printable ASCII, CR and LF
// (and the quote and backslash among them) odd, at the edges of each range.
TEST(CleanLines, MarksTellTheCrsAndTheBytesThatAreNotPlain) {
  // Title bytes 0..9 plain or not as `odd` says; its CR at 10; a body line of 60 bytes so
  // that the end line lies in the second block.
  const std::string title = " ~\x1f\x7f\x80\xff\"\\\ta"s;
  const uint64_t odd = 0b0111111100;
  const std::string text = title + "\r\n" + std::string(60, 'b') + "\r\n**\r\n";
  for (ScanWay way : Ways()) {
    std::vector<std::string> titles;
    std::vector<BlockMarks> marks;
    ScanMemos(way, text, UINT64_MAX, &titles, &marks);
    ASSERT_EQ(marks.size(), 3u) << "way " << static_cast<int>(way);
    EXPECT_EQ(marks[0].crs, uint64_t{1} << 10) << "way " << static_cast<int>(way);
    EXPECT_EQ(marks[0].odd, odd) << "way " << static_cast<int>(way);
    EXPECT_EQ(marks[1].crs, uint64_t{1} << (72 - 64)) << "way " << static_cast<int>(way);
    EXPECT_EQ(marks[1].odd, 0u) << "way " << static_cast<int>(way);
    EXPECT_EQ(marks[2].crs | marks[2].odd, 0u) << "the entry after them";
  }
}

TEST(CleanLines, EveryWayOfTheMemoSweepAgreesWithTheByteScan) {
  // The last: a line ending "**" that is no end line, the line feed before it missing.
  const std::string pieces[] = {"ab",      "**",   "*",   "\r\n", "\r\n**\r\n", "\r\n**\r\n**\r\n",
                                "\r",      "\n",   "\0"s, "\x1A", "title\r\n",  "a body line",
                                "x**\r\n", "\"",   "\\",  "\t",   "\x1f",       "\x7f",
                                "\x80",    "\xff", " ~"};
  std::mt19937 random(21);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 80);
    for (int i = 0; i < count; ++i) {
      const size_t piece = random() % 10 == 0 ? random() % std::size(pieces) : random() % 3 + 3;
      text += pieces[piece];
      // Now and then a long title or line, across a block or several.
      if (random() % 20 == 0) text += std::string(random() % 150, 't');
    }
    const uint64_t most = random() % 3 == 0 ? random() % 6 : UINT64_MAX;
    std::vector<std::string> want_titles;
    const CleanMemos want = ScanMemos(ScanWay::kBytes, text, most, &want_titles);
    ASSERT_EQ(want_titles.size(), want.memos);
    std::vector<std::string> model_titles;
    std::vector<BlockMarks> want_marks;
    ScanMemos(ScanWay::kBytes, text, most, &model_titles, &want_marks);
    for (ScanWay way : Ways()) {
      // Told the titles or not, the sweep passes the same memos.
      std::vector<std::string> titles;
      ASSERT_EQ(ScanMemos(way, text, most, &titles).length, want.length);
      ASSERT_EQ(titles, want_titles) << ::testing::PrintToString(text);
      // And its marks, when asked for, are the byte model's.
      titles.clear();
      std::vector<BlockMarks> marks;
      ScanMemos(way, text, most, &titles, &marks);
      ASSERT_EQ(marks.size(), want_marks.size());
      for (size_t b = 0; b < marks.size(); ++b) {
        ASSERT_EQ(marks[b].crs, want_marks[b].crs)
            << ::testing::PrintToString(text) << " way " << static_cast<int>(way) << " block " << b;
        ASSERT_EQ(marks[b].odd, want_marks[b].odd)
            << ::testing::PrintToString(text) << " way " << static_cast<int>(way) << " block " << b;
      }
      const CleanMemos got = ScanMemos(way, text, most);
      ASSERT_EQ(got.length, want.length)
          << ::testing::PrintToString(text) << " way " << static_cast<int>(way);
      ASSERT_EQ(got.memos, want.memos) << ::testing::PrintToString(text);
      if (want.memos > 0) {
        ASSERT_EQ(got.last_start, want.last_start);
      }
    }
  }
}

}  // namespace
}  // namespace zimvel
