// What an append writes first to complete the file's last memo, decided from the file's last
// lines, is what reading every memo from the first byte decides: on files with every kind of
// line end and byte, long runs of "**" lines, and lines longer than the part of the file looked at.
// Where the readers stop is where one memchr finds the first Ctrl-Z, wherever it falls among
// the blocks read, and the memos before it are the byte model's.
#include "store/append_completion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/failure.h"
#include "store/file_errors.h"
#include "store/text_file.h"
#include "support/memo_model.h"
#include "support/temp_dir.h"

namespace zimvel {
namespace {

using namespace std::string_literals;

struct Decided {
  std::string bytes;
  uint64_t readable_end = 0;
  uint64_t memos = 0;
  bool operator==(const Decided&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Decided& d) {
  return out << ::testing::PrintToString(d.bytes) << " before byte " << d.readable_end << " after "
             << d.memos << " memos";
}

Decided Of(const AppendCompletion& completion) {
  return {completion.bytes, completion.readable_end, completion.memos};
}

class AppendCompletionTest : public ::testing::Test {
 protected:
  // Both ways of deciding, on a file of `bytes`.
  void ExpectSame(const std::string& bytes) {
    temp_.Write("Zimvel.Txt", bytes);
    const int fd = open((temp_.path() + "/Zimvel.Txt").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const AppendCompletion by_tail = CompletionBeforeAppending(fd, bytes.size());
    const AppendCompletion by_memos = CompletionByEveryMemo(fd, bytes.size());
    // Not counting, the look for the first Ctrl-Z finds the same end, and the same bytes go
    // before the memo.
    AppendCompletion uncounted = CompletionBeforeAppending(fd, bytes.size(), false);
    close(fd);
    ASSERT_EQ(Of(by_tail), Of(by_memos))
        << bytes.size() << " bytes ending " << ::testing::PrintToString(Tail(bytes));
    uncounted.memos = by_tail.memos;  // counted only where the last lines do not tell
    ASSERT_EQ(Of(uncounted), Of(by_tail))
        << bytes.size() << " bytes ending " << ::testing::PrintToString(Tail(bytes));
    ASSERT_EQ(by_tail.memos, model::ModelMemos(bytes).size())
        << bytes.size() << " bytes ending " << ::testing::PrintToString(Tail(bytes));
  }
  static std::string Tail(const std::string& bytes) {
    return bytes.substr(bytes.size() > 60 ? bytes.size() - 60 : 0);
  }
  testing::TempDir temp_;
};

std::string CleanMemos(size_t size) {
  std::string bytes;
  for (int n = 0; bytes.size() < size; ++n) {
    bytes += "Memo " + std::to_string(n) + "\r\nline\r\n" + std::string(n % 40, 'b') + "\r\n**\r\n";
  }
  return bytes;
}

std::string Repeated(const std::string& piece, size_t times) {
  std::string bytes;
  for (size_t i = 0; i < times; ++i) bytes += piece;
  return bytes;
}

TEST_F(AppendCompletionTest, SameAsReadingEveryMemo) {
  const std::string memos = CleanMemos(300 << 10);  // longer than any part looked at
  const std::string cases[] = {
      memos,
      memos + "open\r\nbody",
      memos + "open\r\nbody\r\n",
      memos + "**\r\n",              // a memo titled "**", open
      memos + "**\r\n**\r\n",        // ... and closed
      memos + "**\r\n**\r\n**\r\n",  // ... and one more titled "**"
      memos + "**",
      memos + "**\r",
      memos + "x\n",
      memos + "x\n\r\n",                       // a CR after a kept LF: no line end there
      memos + "x\n\r\n**\r\n",                 // ... so that "**" is a body line
      memos + "a\r\n\r\n**\r",                 // lone CR endings
      memos + "a\0\r\n**\0\r\n"s,              // NULs before line ends
      memos + "a\r\n\0\0"s,                    // NULs after the last line end: one more memo
      memos + "\x1a",                          // a Ctrl-Z at the end
      memos + "open\x1a" + "behind",           // an open memo before it
      memos.substr(0, 1000) + "\x1a" + memos,  // a Ctrl-Z early on
      "\x1a" + memos,
      memos + Repeated("**\r\n", 1500),  // a run of "**" lines beyond the first part looked at
      memos + Repeated("**\r\n", 1501),
      memos + Repeated("**\r\n", 70000),  // ... beyond every part: read memo by memo
      memos + Repeated("**\r\n", 70001),
      Repeated("**\r\n", 70000),  // from the first byte: title, end line, ...
      Repeated("**\r\n", 70001),
      memos + std::string(300 << 10, 'L'),         // one line longer than any part
      memos + Repeated("line\n", 60000) + "\r\n",  // LF line ends: one long line
      memos + Repeated("line\n", 60000),
      Repeated("\r\n", 100000) + "**\r\n",          // empty lines: no line start is sure
      memos + Repeated("\n\r", 100000),             // LF and CR by turns
      memos + Repeated("\r\r\n", 2000) + "**\r\n",  // CR CR LF
      // A NUL is dropped: the CR after it follows the line's LF and is kept, no line end.
      memos + "T\r\n" + Repeated("y\n", 3000) + "\0\r\n\r\n**\r\n"s,
  };
  for (const std::string& bytes : cases) ExpectSame(bytes);
}

// Tails drawn from lines that make the decision hard, after clean memos long enough that only
// the end of the file is looked at first.
TEST_F(AppendCompletionTest, SameAsReadingEveryMemoOnRandomFiles) {
  std::mt19937 random(41);
  const std::string lines[] = {"**",    "**",   "**",  "",   "Title", " **",
                               "*\0*"s, "x\ny", "\0"s, "\n", "\r",    "\x1a"};
  const std::string ends[] = {"\r\n", "\r\n", "\r\n", "\r", "\n", "\n\r", "\0\r\n"s, ""};
  const std::string memos = CleanMemos(20 << 10);
  for (int round = 0; round < 1500; ++round) {
    std::string bytes = round % 3 == 0 ? "" : memos.substr(0, random() % memos.size());
    for (size_t count = random() % 60; count > 0; --count) {
      bytes += lines[random() % std::size(lines)];
      bytes += ends[random() % 4 == 0 ? random() % std::size(ends) : 0];
    }
    if (random() % 4 == 0) bytes += Repeated("**\r\n", random() % 2000);
    ExpectSame(bytes);
  }
}

class ReadableEndTest : public ::testing::Test {
 protected:
  ~ReadableEndTest() override {
    if (fd_ >= 0) ::close(fd_);
  }

  // A file of `size` bytes of memo text with a Ctrl-Z at each of `at`, open for reading.
  int FileWith(uint64_t size, const std::vector<uint64_t>& at) {
    bytes_.clear();
    while (bytes_.size() < size) bytes_ += "Memo title\r\nA line of the memo\r\n**\r\n";
    bytes_.resize(size);
    for (const uint64_t position : at) bytes_[position] = '\x1a';
    temp_.Write("Zimvel.Txt", bytes_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = ::open((temp_.path() + "/Zimvel.Txt").c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd_, 0);
    return fd_;
  }

  // What one memchr over the first `size` bytes of the file finds.
  uint64_t PlainLook(uint64_t size) const {
    const size_t length = static_cast<size_t>(std::min<uint64_t>(size, bytes_.size()));
    const void* ctrl_z = std::memchr(bytes_.data(), '\x1a', length);
    return ctrl_z == nullptr ? length : static_cast<const char*>(ctrl_z) - bytes_.data();
  }

  testing::TempDir temp_;
  std::string bytes_;
  int fd_ = -1;
};

// At every edge of the blocks read: a Ctrl-Z on either side of one, several of them (the
// lowest counts), none, and fewer bytes asked for than the file holds, or more (cut meanwhile).
TEST_F(ReadableEndTest, AtTheFirstCtrlZOneMemchrFindsAfterTheModelsMemos) {
  constexpr uint64_t b = TextFile::kReadSize;
  constexpr uint64_t size = 3 * b + 11;  // a last block cut short
  const std::vector<std::vector<uint64_t>> cases = {
      {},                         // none
      {0},                        // the first byte
      {b - 1},                    // the last byte of a block
      {b},                        // the first byte of the next
      {2 * b - 1, 2 * b},         // both sides of an edge
      {3 * b - 1, b + 7, 2 * b},  // several, the lowest not the first placed
      {3 * b},                    // the first byte of the short last block
      {size - 1},                 // the last byte of the file
  };
  for (const std::vector<uint64_t>& at : cases) {
    const int fd = FileWith(size, at);
    for (const uint64_t asked : {size, size - 50, b, b + 1, size + b, uint64_t{100}, uint64_t{0}}) {
      const AppendCompletion completion = CompletionBeforeAppending(fd, asked);
      const uint64_t end = PlainLook(asked);
      EXPECT_EQ(completion.readable_end, end)
          << "Ctrl-Z bytes: " << ::testing::PrintToString(at) << ", bytes asked " << asked;
      EXPECT_EQ(CompletionBeforeAppending(fd, asked, false).readable_end, end)
          << "not counting; Ctrl-Z bytes: " << ::testing::PrintToString(at) << ", bytes asked "
          << asked;
      EXPECT_EQ(completion.memos, model::ModelMemos(std::string_view(bytes_).substr(0, end)).size())
          << "Ctrl-Z bytes: " << ::testing::PrintToString(at) << ", bytes asked " << asked;
    }
  }
}

// A read that fails is the read's failure.
TEST_F(ReadableEndTest, AReadThatFailsIsReported) {
  FileWith(TextFile::kReadSize + 5, {});
  const int write_only = ::open((temp_.path() + "/Zimvel.Txt").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(write_only, 0);
  const int wanted = static_cast<int>(FailureForError(EBADF, FileOperation::kRead));
  for (const uint64_t size : {uint64_t{100}, TextFile::kReadSize + 5}) {
    for (const bool counting : {true, false}) {
      try {
        CompletionBeforeAppending(write_only, size, counting);
        ADD_FAILURE() << "no failure on " << size << " bytes";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.Code(), wanted) << size << " bytes";
      }
    }
  }
  ::close(write_only);
}

}  // namespace
}  // namespace zimvel
