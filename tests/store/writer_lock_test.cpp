// The writers' lock: on the file a name names, and on a fresh file in the making that no two
// programs ever build at once.
#include "store/writer_lock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "base/failure.h"
#include "store/directory.h"
#include "support/temp_dir.h"

namespace zimvel {
namespace {

using testing::TempDir;

ino_t InodeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST(WriterLock, AMissingFileIsNotFound) {
  const TempDir temp;
  const Directory directory(temp.path());
  try {
    const WriterLock lock(directory, "Zimvel.Txt");
    ADD_FAILURE() << "locked a missing file";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Code(), static_cast<int>(FailureCode::kFileNotFound));
  }
  EXPECT_NE(access((temp.path() + "/Zimvel.Txt").c_str(), F_OK), 0) << "and nothing was made";
}

// A leftover of a program that ended half-way, even one the umask made read-only, gives way to
// an empty file this lock may write.
TEST(WriterLock, AFreshFileReplacesALeftover) {
  const TempDir temp;
  const Directory directory(temp.path());
  const std::string path = temp.path() + "/.new";
  temp.Write(".new", "half a memo\r\n");
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);

  const WriterLock lock(directory, ".new", WriterLock::FreshFile{});
  EXPECT_EQ(temp.Read(".new"), "");
  struct stat locked {};
  ASSERT_EQ(fstat(lock.Descriptor(), &locked), 0);
  EXPECT_EQ(locked.st_ino, InodeOf(path)) << "the name leads to the locked file";
  EXPECT_EQ(write(lock.Descriptor(), "M\r\n", 3), 3);
  EXPECT_EQ(temp.Read(".new"), "M\r\n");
}

// A second maker waits for the first; once the first has given its file the real name, the
// second gets a fresh file of its own and the first one's is untouched.
TEST(WriterLock, AFreshFileInTheMakingIsWaitedFor) {
  const TempDir temp;
  const Directory directory(temp.path());
  std::atomic<bool> second_locked{false};
  std::thread second;
  {
    const WriterLock first(directory, ".new", WriterLock::FreshFile{});
    second = std::thread([&] {
      const WriterLock lock(directory, ".new", WriterLock::FreshFile{});
      second_locked = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(second_locked) << "the second maker did not wait";
    ASSERT_EQ(write(first.Descriptor(), "T\r\n**\r\n", 7), 7);
    ASSERT_EQ(rename((temp.path() + "/.new").c_str(), (temp.path() + "/Zimvel.Txt").c_str()), 0);
  }
  second.join();
  EXPECT_TRUE(second_locked);
  EXPECT_EQ(temp.Read("Zimvel.Txt"), "T\r\n**\r\n");
  EXPECT_EQ(temp.Read(".new"), "") << "the second maker's own, fresh file";
}

}  // namespace
}  // namespace zimvel
