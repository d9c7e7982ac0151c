// The rewrite copies long clean spans of the data file from file to file, and the rest line by
// line: its new file is byte for byte the one a copy line by line makes, on files with every
// kind of line end and byte and with memos across the ends of the reading buffer, whether the
// system copies between the files or refuses to (the copy then goes through a buffer).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/failure.h"
#include "store/end_mark.h"
#include "store/file_table.h"
#include "store/memo_mark.h"
#include "store/memos.h"
#include "store/text_file.h"
#include "support/copy_range_switch.h"
#include "support/files_in_temp_dir.h"

namespace zimvel {
namespace {

using namespace std::string_literals;
using testing::RefuseCopyRange;

const std::string kData(kDataFileName);
const MemoText kReplacement{"Replaced", {"its new line", "", "  **"}};
const std::string kReplacementBytes = "Replaced\r\nits new line\r\n\r\n  **\r\n**\r\n";

// copy_file_range() refusing with `error` for as long as it lives (0: copying).
class CopyRangeRefusal {
 public:
  explicit CopyRangeRefusal(int error) { RefuseCopyRange(error); }
  ~CopyRangeRefusal() { RefuseCopyRange(0); }
  CopyRangeRefusal(const CopyRangeRefusal&) = delete;
  CopyRangeRefusal& operator=(const CopyRangeRefusal&) = delete;
};

struct Copied {
  uint64_t memos = 0;
  std::string title;  // of the memo chosen, when there is one
  std::string bytes;  // the new file
};

class RewriteCopy : public testing::FilesInTempDir {
 protected:
  // The rewrite as the removal's steps copy line by line: every line but those of memo
  // `chosen`, title through end line, each as WriteLine writes it (a last line ending in a LF as
  // it stands) (`replacement` where the memo was, when given), then what lies behind a Ctrl-Z that
  // ended the reading as it stands, unless it is Ctrl-Z bytes alone.
  Copied ByLines(const std::string& bytes, uint64_t chosen, const std::string* replacement) {
    temp_.Write("Model.Txt", bytes);
    TextFile& in = files_.OpenForReading("Model.Txt");
    Copied copied;
    bool starts_memo = true;
    bool left_out = false;
    while (!in.AtEnd()) {
      const std::string line = in.ReadLine();
      if (starts_memo) {
        left_out = ++copied.memos == chosen;
        starts_memo = false;
        if (left_out) {
          copied.title = line;
          if (replacement != nullptr) copied.bytes += *replacement;
        }
      } else if (IsEndMark(line)) {
        starts_memo = true;
      }
      // A line ending in a LF, the file's last, goes with no line end, as it reads back.
      if (!left_out) copied.bytes += line.ends_with('\n') ? line : line + "\r\n";
    }
    const std::string tail = bytes.substr(in.LinePosition() - 1);
    if (tail.find_first_not_of(kCtrlZ) != std::string::npos) copied.bytes += tail;
    files_.CloseAllFiles();
    return copied;
  }

  // Removes memo `chosen` and, from the same file, replaces it: each as line by line.
  void ExpectBothAsLineByLine(const std::string& bytes, uint64_t chosen) {
    SCOPED_TRACE(::testing::Message() << bytes.size() << " bytes, memo " << chosen);
    const Copied removed = ByLines(bytes, chosen, nullptr);
    const bool there = chosen <= removed.memos;
    temp_.Write(kData, bytes);
    ChangeHost host;
    ASSERT_EQ(RewriteWithout(files_, kData, MemoCounts::Just(chosen), removed.title, host), there);
    ASSERT_TRUE(temp_.Read(kData) == (there ? removed.bytes : bytes)) << "removed";
    if (!there) return;
    // As the memo screen removes it: the memos before it expected to end where it was marked.
    temp_.Write(kData, bytes);
    const MemoMark shown = MarkOf(chosen);
    ASSERT_TRUE(
        RewriteWithout(files_, kData, MemoCounts::Just(chosen), removed.title, host, &shown));
    ASSERT_TRUE(temp_.Read(kData) == removed.bytes) << "removed as shown";
    temp_.Write(kData, bytes);
    const Copied replaced = ByLines(bytes, chosen, &kReplacementBytes);
    ASSERT_TRUE(ReplaceMemo(files_, kData, chosen, MarkOf(chosen), kReplacement, host));
    ASSERT_TRUE(temp_.Read(kData) == replaced.bytes) << "replaced";
    ASSERT_FALSE(files_.IsOpen());
  }
};

// Lines drawn mostly clean, some with odd bytes and line ends.
std::string OddMemos(std::mt19937& random, size_t size) {
  const std::string lines[] = {"Title", "a line of text", "",     "**",        " **",  "** ",
                               "*",     "*\0*"s,          "x\ny", "tab\there", "\0\0"s};
  const std::string ends[] = {"\r\n", "\r\n", "\r\n", "\r", "\n", "\n\r", "\r\r\n", ""};
  std::string bytes;
  while (bytes.size() < size) {
    const bool odd = random() % 5 == 0;
    bytes += lines[odd ? random() % std::size(lines) : random() % 3];
    bytes += random() % 4 == 0 ? "\r\n**" : "";
    bytes += odd ? ends[random() % std::size(ends)] : "\r\n";
  }
  return bytes;
}

// Clean memos, about `size` bytes of them.
std::string CleanMemos(std::mt19937& random, size_t size) {
  std::string bytes;
  while (bytes.size() < size) {
    bytes += "Memo " + std::to_string(random() % 100000) + "\r\n";
    for (int line = random() % 4; line > 0; --line)
      bytes += std::string(random() % 70, 'b') + "\r\n";
    bytes += "**\r\n";
  }
  return bytes;
}

// Long clean stretches, larger than the reading buffer at times, between odd ones, and the
// tails a file may have.
std::string RandomFile(std::mt19937& random) {
  const std::string tails[] = {"", "", "\x1a", "\x1a\x1a", "\x1atext behind\r\n", "\x1a**\r\n"};
  std::string bytes;
  for (int part = 1 + random() % 4; part > 0; --part) {
    bytes += CleanMemos(random,
                        random() % 3 == 0 ? random() % (3 * TextFile::kReadSize) : random() % 2000);
    bytes += OddMemos(random, random() % 300);
  }
  if (random() % 3 == 0) bytes += "Last\r\nleft open";
  return bytes + tails[random() % std::size(tails)];
}

TEST_F(RewriteCopy, SameAsLineByLine) {
  const std::string a = "A\r\na1\r\n**\r\n";
  const std::string cases[] = {
      a + "B\r\nb\r\n**\r\n" + a,
      a + "B\rb\r**\r" + a,            // lone CRs
      a + "B\r\nx\n\r\n**\r\n" + a,    // a CR after a line's LF is kept in it
      a + "B\r\n*\0*\r\n**\r\n"s + a,  // a NUL is dropped: "**" ends the memo
      a + "B\r\nno end line",          // the last memo ends with the file
      a + "B\r\nlast\n",               // ... after a LF, which ends no line
      a + "B\r\nlast\n\x1a" + a,       // ... or before a Ctrl-Z
      a + "B\r\n**\r\n\x1a" + a,       // nothing counts after a Ctrl-Z
      a + "B\r\n**\r\n\x1a\x1a\x1a",   // a tail of Ctrl-Z bytes is no text
      "\x1a" + a,                      // no memo at all
      a + "\0\0B\r\n**\r\n"s + a,      // NULs at the start of a title
      std::string(3 * TextFile::kReadSize, 'L') + "\r\n**\r\n" + a,  // a line across buffers
  };
  for (const std::string& bytes : cases) {
    for (const uint64_t chosen : {1, 2, 3, 4}) ExpectBothAsLineByLine(bytes, chosen);
  }
}

// Memos, odd lines and end lines fall on the end of the reading buffer at every offset near it.
TEST_F(RewriteCopy, SameAsLineByLineAcrossTheBuffer) {
  std::mt19937 random(19);
  const std::string clean = "Memo title\r\nits body line\r\n**\r\n";
  const std::string across[] = {"x\r\n**\r\nT\r\n**\r\n", "x\r\ny\n\r\n**\r\n", "\0*\0*\r\n"s,
                                "x\r", "\r\n"};
  for (const std::string& middle : across) {
    for (size_t shift = 0; shift < 8; ++shift) {
      std::string bytes;
      while (bytes.size() < TextFile::kReadSize - 4 + shift) bytes += clean;
      bytes.resize(TextFile::kReadSize - 4 + shift);
      bytes += middle + CleanMemos(random, TextFile::kReadSize) + OddMemos(random, 200);
      const uint64_t memos = ByLines(bytes, 0, nullptr).memos;
      for (const uint64_t chosen : {uint64_t{1}, memos / 2, memos}) {
        ExpectBothAsLineByLine(bytes, chosen);
      }
    }
  }
}

TEST_F(RewriteCopy, SameAsLineByLineOnRandomFiles) {
  std::mt19937 random(23);
  for (int round = 0; round < 24; ++round) {
    const std::string bytes = RandomFile(random);
    const uint64_t memos = ByLines(bytes, 0, nullptr).memos;
    for (const uint64_t chosen : {uint64_t{1}, 1 + random() % (memos + 1), memos, memos + 1}) {
      ExpectBothAsLineByLine(bytes, chosen);
    }
  }
}

// The blocks the rewrite reads the memos before the chosen one in.
constexpr size_t kBlock = TextFile::kReadSize;

// A file of many read blocks, the memos before the chosen one mostly clean: about 3 MiB
// of clean memos, `odd` inserted at the line starts at or before each of `odd_at`, then
// `before_it`, the memo "Chosen", `after_it` and a few more memos.
std::string LongFileWith(std::mt19937& random, const std::vector<size_t>& odd_at,
                         const std::string& odd, const std::string& before_it,
                         const std::string& after_it = "") {
  std::string bytes = CleanMemos(random, size_t{3} << 20);
  // From the back, so that each lands where it is asked to.
  for (auto at = odd_at.rbegin(); at != odd_at.rend(); ++at) {
    const size_t line = bytes.rfind("\r\n", *at);
    bytes.insert(line == std::string::npos ? 0 : line + 2, odd);
  }
  return bytes + before_it + "Chosen\r\nits line\r\n**\r\n" + after_it + CleanMemos(random, 5000);
}

// Removing and replacing a memo far into a long file, the memos before it swept a block at a
// time and copied as they stand: the same bytes as line by line, with odd bytes, titles "**"
// and a Ctrl-Z at the blocks' edges and right before the memo, or nowhere.
TEST_F(RewriteCopy, SameAsLineByLineOnALongFile) {
  std::mt19937 random(41);
  const std::string odd_memo = "\0Odd\r\nx\ny\r\n\r\r\n**\r\n"s;
  const std::string star_title = "**\r\nunder a title of stars\r\n**\r\n";
  struct Case {
    std::vector<size_t> odd_at;
    std::string odd;
    std::string before_it;  // right before the chosen memo
    std::string after_it = "";
  };
  // A memo longer than a block after the chosen one: the copy may not go past the chosen one
  // on the block's end lines alone.
  const std::string long_memo = "Long\r\n" + std::string(2 * kBlock, 'L') + "\r\n**\r\n";
  const Case cases[] = {
      {{}, "", ""},
      {{}, "", star_title},
      {{}, "", odd_memo},
      {{}, "", "Open\r\n\x1a"},  // a Ctrl-Z hides the memo
      {{100}, odd_memo, ""},     // in the first block
      {{kBlock - 3, 5 * kBlock + 2}, odd_memo, ""},
      {{kBlock, 2 * kBlock - 1, 7 * kBlock + 1}, star_title, ""},
      {{4 * kBlock - 2},
       "\x1a"
       "a tail\r\n",
       ""},
      {{9 * kBlock + 1}, "lone\rCR\r\n", star_title},
      {{}, "", "", long_memo},
      {{}, "", "", "Short\r\n**\r\n" + long_memo},
  };
  for (const Case& c : cases) {
    // Every other case through the buffer, as where the system cannot copy between the files.
    const CopyRangeRefusal refusal((&c - cases) % 2 == 1 ? EXDEV : 0);
    const std::string bytes = LongFileWith(random, c.odd_at, c.odd, c.before_it, c.after_it);
    // The memos before "Chosen", as a reader counts them, and how far in the readers see:
    // past three blocks, whether to it or to the Ctrl-Z that hides it.
    const uint64_t memos = ByLines(bytes.substr(0, bytes.find("Chosen\r\n")), 0, nullptr).memos;
    ASSERT_GT(std::min(bytes.find('\x1a'), bytes.find("Chosen\r\n")), 3 * kBlock);
    ASSERT_GT(memos, 3 * kBlock / 100);
    ExpectBothAsLineByLine(bytes, memos + 1);
    ExpectBothAsLineByLine(bytes, memos);  // the one right before it
  }
}

// A mark of another file (a memo added or removed before the marked one since) refuses the
// rewrite of a long file, however much was copied before it: the data file stays as it is.
TEST_F(RewriteCopy, AMarkOfAnotherFileRefusesOnALongFile) {
  std::mt19937 random(43);
  const std::string bytes = LongFileWith(random, {}, "", "");
  const uint64_t chosen = ByLines(bytes.substr(0, bytes.find("Chosen\r\n")), 0, nullptr).memos + 1;
  temp_.Write(kData, bytes);
  const MemoMark shown = MarkOf(chosen);
  const size_t first_end = bytes.find("\r\n**\r\n") + 6;
  const std::string changed[] = {"Added\r\n**\r\n" + bytes, bytes.substr(first_end)};
  for (const std::string& now : changed) {
    ChangeHost host;
    temp_.Write(kData, now);
    EXPECT_FALSE(RewriteWithout(files_, kData, MemoCounts::Just(chosen), "Chosen", host, &shown));
    EXPECT_FALSE(ReplaceMemo(files_, kData, chosen, shown, kReplacement, host));
    EXPECT_TRUE(temp_.Read(kData) == now);
    EXPECT_NE(access((temp_.path() + "/" + std::string(kScratchFileName)).c_str(), F_OK), 0);
  }
}

// Where the system cannot copy between the two files, or copies nothing, the buffer copies the
// same bytes.
TEST_F(RewriteCopy, SameThroughTheBufferWhenTheSystemRefuses) {
  std::mt19937 random(29);
  for (const int error : {EXDEV, ENOSYS, EOPNOTSUPP, EINVAL, testing::kCopiesNothing}) {
    SCOPED_TRACE(error);
    const CopyRangeRefusal refusal(error);
    const uint64_t copied_before = testing::BytesCopiedByRange();
    for (int round = 0; round < 4; ++round) {
      const std::string bytes = RandomFile(random);
      const uint64_t memos = ByLines(bytes, 0, nullptr).memos;
      for (const uint64_t chosen : {uint64_t{1}, memos}) ExpectBothAsLineByLine(bytes, chosen);
    }
    EXPECT_EQ(testing::BytesCopiedByRange(), copied_before);
  }
}

// A long clean file: what comes before the memo removed lands where it stood, and goes from
// file to file, page onto page; what comes after it moves up, out of step with the pages, and
// goes from the reading buffer. What the system copies goes a block at a time, with the trap
// check between.
TEST_F(RewriteCopy, LongCleanSpansGoFromFileToFile) {
  std::mt19937 random(31);
  const std::string bytes = CleanMemos(random, 8 << 20);
  const uint64_t memos = ByLines(bytes, 0, nullptr).memos;
  const std::string scratch = temp_.path() + "/" + std::string(kScratchFileName);
  for (const uint64_t chosen : {uint64_t{1}, memos / 2, memos}) {
    SCOPED_TRACE(chosen);
    const Copied removed = ByLines(bytes, chosen, nullptr);
    temp_.Write(kData, bytes);
    const uint64_t before_it = MarkOf(chosen).start - 1;
    // The sizes the scratch file had at each check while it was written.
    std::vector<int64_t> sizes;
    FileTable watched(directory_, [&] {
      struct stat info {};
      if (::stat(scratch.c_str(), &info) == 0) sizes.push_back(info.st_size);
    });
    const uint64_t copied_before = testing::BytesCopiedByRange();
    ChangeHost host;
    ASSERT_TRUE(RewriteWithout(watched, kData, MemoCounts::Just(chosen), removed.title, host));
    ASSERT_TRUE(temp_.Read(kData) == removed.bytes);
    const uint64_t by_system = testing::BytesCopiedByRange() - copied_before;
    EXPECT_LE(by_system, before_it);
    EXPECT_GE(by_system + (128 << 10), before_it);
    const int64_t whole = static_cast<int64_t>(removed.bytes.size());
    const auto part_way = std::count_if(sizes.begin(), sizes.end(),
                                        [&](int64_t size) { return size > 0 && size < whole; });
    // A check before every mebibyte the system copies.
    EXPECT_GE(part_way, static_cast<int64_t>(by_system >> 20)) << "checks while it copied";
  }
}

// The memos before a shown one that were read as lines a copy passes on as they stand (clean
// lines, however the reading buffer cut them) go over unread, by the system, when the memo is
// removed as shown or replaced; any other line before it, or another file under the name since,
// has them counted and copied line by line (the results against the model: the tests above).
TEST_F(RewriteCopy, CleanMemosBeforeAShownOneGoOverUnread) {
  std::mt19937 random(47);
  const std::string clean = CleanMemos(random, 3 * kBlock + 17);
  const std::string chosen = "Chosen\r\nits line\r\n**\r\n";
  struct Case {
    const char* what;
    std::string before;
    bool unread;
  };
  const Case cases[] = {
      {"clean memos across read blocks", clean, true},
      {"a line longer than a block", "Long\r\n" + std::string(2 * kBlock, 'L') + "\r\n**\r\n",
       true},
      {"a line with a LF of its own, then clean memos", "A\r\nx\ny\r\n**\r\n" + clean, true},
      {"a NUL in a line", clean + "A\r\nx\0y\r\n**\r\n"s, false},
      {"a lone CR", "A\rx\r\n**\r\n" + clean, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string bytes = c.before + chosen + CleanMemos(random, 3000);
    const uint64_t number = ByLines(c.before, 0, nullptr).memos + 1;
    temp_.Write(kData, bytes);
    const MemoMark shown = MarkOf(number);
    EXPECT_EQ(shown.copied_as_is_before, c.unread);
    EXPECT_EQ(shown.number, number);
    // Unread, the memos before it are copied whole by the system: none is read to count them.
    const uint64_t copied_before = testing::BytesCopiedByRange();
    ChangeHost host;
    ASSERT_TRUE(RewriteWithout(files_, kData, MemoCounts::Just(number), "Chosen", host, &shown));
    EXPECT_TRUE(temp_.Read(kData) == ByLines(bytes, number, nullptr).bytes);
    if (c.unread) {
      EXPECT_EQ(testing::BytesCopiedByRange() - copied_before, c.before.size());
    }
    // Under the name, a file of the same bytes is another file: its memos are counted.
    temp_.Write(kData, bytes);
    const MemoMark again = MarkOf(number);
    const std::string moved = temp_.path() + "/moved";
    ASSERT_EQ(::rename((temp_.path() + "/" + kData).c_str(), moved.c_str()), 0);
    temp_.Write(kData, bytes);
    ASSERT_FALSE(RewriteWithout(files_, kData, MemoCounts::Just(number), "Chosen", host, &again));
    ASSERT_TRUE(ReplaceMemo(files_, kData, number, again, kReplacement, host));
    EXPECT_TRUE(temp_.Read(kData) == ByLines(bytes, number, &kReplacementBytes).bytes);
  }
}

// For a death-test child only: writes past `bytes` fail with EFBIG, as on a full disk.
void LimitFileSize(size_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

TEST_F(RewriteCopy, ADiskFullPartWayLeavesTheOldFileAndNoScratch) {
  std::mt19937 random(37);
  const std::string bytes = CleanMemos(random, 2 << 20);
  const std::string title = bytes.substr(0, bytes.find('\r'));
  for (const int refusal : {0, EXDEV}) {
    SCOPED_TRACE(refusal == 0 ? "copied by the system" : "copied through the buffer");
    temp_.Write(kData, bytes);
    const MemoMark shown = MarkOf(1);
    for (const bool replacing : {false, true}) {
      const auto rewrite_with_little_room = [&] {
        RefuseCopyRange(refusal);
        LimitFileSize(bytes.size() / 2);
        ChangeHost host;
        try {
          if (replacing) {
            ReplaceMemo(files_, kData, 1, shown, kReplacement, host);
          } else {
            RewriteWithout(files_, kData, MemoCounts::Just(1), title, host, &shown);
          }
        } catch (const Failure& failure) {
          std::exit(failure.Code() == static_cast<int>(FailureCode::kDiskFull) ? 0 : 2);
        }
        std::exit(1);
      };
      EXPECT_EXIT(rewrite_with_little_room(), ::testing::ExitedWithCode(0), "");
      EXPECT_TRUE(temp_.Read(kData) == bytes);
      EXPECT_NE(access((temp_.path() + "/" + std::string(kScratchFileName)).c_str(), F_OK), 0);
    }
  }
}

}  // namespace
}  // namespace zimvel
