// The look for the first Ctrl-Z in pieces on several threads finds what one memchr over the
// whole file finds: a Ctrl-Z on either side of a piece's edge, several of them (the lowest
// counts, wherever the threads find them first), none, a file shorter than its size said
// (cut meanwhile), and a read that fails.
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

TEST_F(CtrlZLookTest, FindsWhatOneMemchrFindsAtEveryPieceEdge) {
  constexpr uint64_t p = 4096;
  constexpr uint64_t size = 20 * p + 100;  // a last piece cut short
  const std::vector<std::vector<uint64_t>> cases = {
      {},                                      // none
      {0},                                     // the first byte of the first piece
      {p - 1},                                 // the last byte of a piece
      {p},                                     // the first byte of the next
      {2 * p - 1, 2 * p},                      // both sides of an edge
      {17 * p + 5, 9 * p, 3 * p + 1, 12 * p},  // several, the lowest not the first placed
      {19 * p, 19 * p + 1, 20 * p},            // near the end
      {20 * p},                                // the first byte of the short last piece
      {size - 1},                              // the last byte of the file
      {5 * p + 7, 6 * p, 7 * p, 8 * p, 9 * p, 10 * p, 11 * p, 12 * p, 13 * p, 14 * p},
  };
  for (const std::vector<uint64_t>& at : cases) {
    const int fd = FileWith(size, at);
    // The piece size the file is cut into, a page or not, and the helpers beside the caller.
    for (const size_t piece : {size_t{4096}, size_t{1000}, size_t{size}}) {
      for (const int helpers : {0, 1, 2, 5}) {
        for (const uint64_t asked : {size, size - 50, 10 * p, size + 3 * p}) {
          EXPECT_EQ(FirstCtrlZInPieces(fd, asked, piece, helpers), PlainLook(asked))
              << "Ctrl-Z bytes: " << ::testing::PrintToString(at) << ", piece " << piece
              << ", helpers " << helpers << ", bytes asked " << asked;
        }
      }
    }
  }
}

// At its own sizes: pieces of the real size on a file long enough to be looked at by them.
TEST_F(CtrlZLookTest, FindsWhatOneMemchrFindsInTheRealPieces) {
  constexpr uint64_t p = kCtrlZLookPiece;
  constexpr uint64_t size = kCtrlZLookByPiecesFrom + 3 * p + 11;
  const std::vector<std::vector<uint64_t>> cases = {
      {}, {0}, {p - 1}, {p}, {4 * p - 1, 3 * p}, {size - 1}, {kCtrlZLookByPiecesFrom + 2 * p},
  };
  for (const std::vector<uint64_t>& at : cases) {
    const int fd = FileWith(size, at);
    for (const uint64_t asked : {size, size + p, uint64_t{100}}) {
      EXPECT_EQ(FirstCtrlZ(fd, asked), PlainLook(asked))
          << "Ctrl-Z bytes: " << ::testing::PrintToString(at) << ", bytes asked " << asked;
    }
  }
}

// A read that fails is the read's failure, in pieces as on one thread; a Ctrl-Z before the
// failing read would have ended the look first, so the failure is for when there is none.
TEST_F(CtrlZLookTest, AReadThatFailsIsReported) {
  FileWith(kCtrlZLookByPiecesFrom + 5, {});
  const int write_only = ::open((temp_.path() + "/Zimvel.Txt").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(write_only, 0);
  const int wanted = static_cast<int>(FailureForError(EBADF, FileOperation::kRead));
  for (const uint64_t size : {uint64_t{100}, kCtrlZLookByPiecesFrom + 5}) {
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
