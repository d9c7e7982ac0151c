// The scratch file a rewrite writes into: always a new file of its own, never reached through
// whatever was left under its name, with the permission bits of the file it will replace.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "base/failure.h"
#include "store/directory.h"
#include "store/file_table.h"
#include "support/files_in_temp_dir.h"
#include "support/umask_scope.h"

namespace zimvel {
namespace {

using testing::UmaskScope;

// Puts something in the way of the scratch file, or sets the mode of its model, then opens the
// scratch file through the file table and looks at what is on disk. WriteScratch does the open,
// one line and the close; ModeOf and Read check the result. The last test calls the open directly,
// to compare the failure codes and see that a refusal leaves the directory as it was.
class ScratchFileTest : public testing::FilesInTempDir {
 protected:
  std::string Path(const std::string& name) const { return temp_.path() + "/" + name; }
  mode_t ModeOf(const std::string& name) const {
    // lstat does not follow links, so a symbolic link still under the name shows up as a link and
    // not as the file it points to.
    struct stat info {};
    EXPECT_EQ(lstat(Path(name).c_str(), &info), 0) << name;
    return info.st_mode;
  }
  // Writes one line into a new scratch file and closes it.
  void WriteScratch(const char* model = "Zimvel.Txt") {
    files_.OpenScratchForWriting("Memox.Bak", model).WriteLine("new");
    // The line may wait in the write buffer until the close, so reading the file back before this
    // could find it empty.
    files_.CloseAllFiles();
  }
};

TEST_F(ScratchFileTest, WhateverWasLeftUnderTheNameIsReplacedNotWrittenThrough) {
  struct Case {
    const char* what;
    std::function<void()> leave;
  };
  const Case cases[] = {
      {"nothing", [] {}},
      {"a longer file", [&] { temp_.Write("Memox.Bak", std::string(100, 'x')); }},
      {"a link to another file",
       [&] { ASSERT_EQ(symlink("Other", Path("Memox.Bak").c_str()), 0); }},
      {"a link to nowhere", [&] { ASSERT_EQ(symlink("Nowhere", Path("Memox.Bak").c_str()), 0); }},
      {"a hard link to another file",
       [&] { ASSERT_EQ(link(Path("Other").c_str(), Path("Memox.Bak").c_str()), 0); }},
  };
  temp_.Write("Zimvel.Txt", "old\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written anew in each round: the hard link case needs it to exist, and the check below needs
    // its text known.
    temp_.Write("Other", "other\r\n");
    c.leave();
    WriteScratch();
    // Writing over the longer file without emptying it would leave 95 of its 100 x's after these 5
    // bytes.
    EXPECT_EQ(temp_.Read("Memox.Bak"), "new\r\n");
    EXPECT_TRUE(S_ISREG(ModeOf("Memox.Bak")));
    EXPECT_EQ(temp_.Read("Other"), "other\r\n");
    EXPECT_NE(access(Path("Nowhere").c_str(), F_OK), 0) << "nothing made through the link";
    // symlink and link fail when the name is taken, so the next case needs it free.
    unlink(Path("Memox.Bak").c_str());
  }
}

TEST_F(ScratchFileTest, TakesThePermissionBitsOfTheFileItWillReplace) {
  // Of the modes below only 0666 would lose bits to this umask, coming out as 0644.
  const UmaskScope mask(022);
  temp_.Write("Zimvel.Txt", "old\r\n");
  for (const mode_t mode : {0600, 0640, 0666, 0604, 0400}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(Path("Zimvel.Txt").c_str(), mode), 0);
    WriteScratch();
    EXPECT_EQ(ModeOf("Memox.Bak") & 07777, mode) << "the umask does not narrow them";
    EXPECT_EQ(temp_.Read("Memox.Bak"), "new\r\n") << "a read-only model still lets it be written";
  }
  // The scratch file of the last round is still there with mode 0400, so 0644 also shows that its
  // bits are not carried over.
  WriteScratch("Missing");
  EXPECT_EQ(ModeOf("Memox.Bak") & 07777, 0644u) << "no model: 0666 less the umask";
}

TEST_F(ScratchFileTest, RefusalsAreReportedAsTheUserSeesThem) {
  ASSERT_EQ(mkdir(Path("Memox.Bak").c_str(), 0777), 0);
  temp_.Write("a", "A\r\n");
  temp_.Write("b", "B\r\n");
  struct Case {
    const char* what;
    std::function<void()> action;
    FailureCode failure;
  };
  const Case cases[] = {
      {"a directory under the name", [&] { files_.OpenScratchForWriting("Memox.Bak", "a"); },
       FailureCode::kPathFileAccessError},
      {"in a missing directory", [&] { files_.OpenScratchForWriting("none/x", "a"); },
       FailureCode::kPathNotFound},
      {"a third file",
       [&] {
         files_.OpenForReading("a");
         files_.OpenForReading("b");
         files_.OpenScratchForWriting("c", "a");
       },
       FailureCode::kTooManyFiles},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Stays 0 when nothing is thrown, which then fails the comparison with the expected code.
    int code = 0;
    try {
      c.action();
    } catch (const Failure& failure) {
      code = failure.Code();
    }
    EXPECT_EQ(code, static_cast<int>(c.failure));
    // The third case leaves a and b open after its refusal.
    files_.CloseAllFiles();
  }
  EXPECT_TRUE(S_ISDIR(ModeOf("Memox.Bak")));
  EXPECT_NE(access(Path("c").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace zimvel
