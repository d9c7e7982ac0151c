// What an append writes first to complete the file's last memo, decided from the file's last
// lines, is what reading every memo from the first byte decides: on files with every kind of
// line end and byte, long runs of "**" lines, and lines longer than the part of the file looked at.
#include "store/append_completion.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>

#include "support/temp_dir.h"

namespace zimvel {
namespace {

using namespace std::string_literals;

struct Decided {
  std::string bytes;
  uint64_t readable_end = 0;
  bool operator==(const Decided&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Decided& d) {
  return out << ::testing::PrintToString(d.bytes) << " before byte " << d.readable_end;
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
    close(fd);
    ASSERT_EQ((Decided{by_tail.bytes, by_tail.readable_end}),
              (Decided{by_memos.bytes, by_memos.readable_end}))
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

}  // namespace
}  // namespace zimvel
