// The look for the first Ctrl-Z finds what one memchr over the whole file finds, wherever the
// Ctrl-Z falls among the blocks it reads, and a read that fails is reported.
#include "store/ctrl_z_look.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/failure.h"
#include "store/file_errors.h"
#include "store/text_file.h"
#include "support/temp_dir.h"

namespace zimvel {
namespace {

class CtrlZLookTest : public ::testing::Test {
 protected:
  ~CtrlZLookTest() override {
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

// At every edge of the blocks it reads: a Ctrl-Z on either side of one, several of them (the
// lowest counts), none, and fewer bytes asked for than the file holds, or more (cut meanwhile).
TEST_F(CtrlZLookTest, FindsWhatOneMemchrFindsAtEveryBlockEdge) {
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
      EXPECT_EQ(FirstCtrlZ(fd, asked), PlainLook(asked))
          << "Ctrl-Z bytes: " << ::testing::PrintToString(at) << ", bytes asked " << asked;
    }
  }
}

// A read that fails is the read's failure; a Ctrl-Z before the failing read would have ended
// the look first, so the failure is for when there is none.
TEST_F(CtrlZLookTest, AReadThatFailsIsReported) {
  FileWith(TextFile::kReadSize + 5, {});
  const int write_only = ::open((temp_.path() + "/Zimvel.Txt").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(write_only, 0);
  const int wanted = static_cast<int>(FailureForError(EBADF, FileOperation::kRead));
  for (const uint64_t size : {uint64_t{100}, TextFile::kReadSize + 5}) {
    try {
      FirstCtrlZ(write_only, size);
      ADD_FAILURE() << "no failure on " << size << " bytes";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.Code(), wanted) << size << " bytes";
    }
  }
  ::close(write_only);
}

}  // namespace
}  // namespace zimvel
