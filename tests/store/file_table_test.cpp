// The open files and the operations on file names: where appending starts, what each refusal
// is reported as, and the check that runs before every file operation.
#include "store/file_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/failure.h"
#include "store/directory.h"
#include "store/text_file.h"
#include "store/writer_lock.h"
#include "support/files_in_temp_dir.h"

namespace zimvel {
namespace {

using testing::TempDir;
using namespace std::string_literals;

int FailureCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& failure) {
    return failure.Code();
  }
  return 0;
}

int CodeOf(FailureCode code) {
  return static_cast<int>(code);
}

std::vector<std::string> ReadAll(TextFile& file) {
  std::vector<std::string> lines;
  while (!file.AtEnd()) lines.push_back(file.ReadLine());
  return lines;
}

class FileTableTest : public testing::FilesInTempDir {};

TEST_F(FileTableTest, AppendingStartsAfterTheTextOrOverACtrlZ) {
  struct Case {
    const char* what;
    std::optional<std::string> before;  // none: the file is missing
    std::string after;
    std::vector<std::string> lines;
  };
  const std::string far_ctrl_z = "\x1A" + std::string(128, 'x');   // 129 bytes
  const std::string near_ctrl_z = "\x1A" + std::string(127, 'x');  // 128 bytes
  const Case cases[] = {
      {"missing file", std::nullopt, "T\r\n**\r\n", {"T", "**"}},
      {"empty file", "", "T\r\n**\r\n", {"T", "**"}},
      {"after a memo", "A\r\n**\r\n", "A\r\n**\r\nT\r\n**\r\n", {"A", "**", "T", "**"}},
      {"over a Ctrl-Z", "A\r\n**\r\n\x1A", "A\r\n**\r\nT\r\n**\r\n", {"A", "**", "T", "**"}},
      {"stale bytes after the Ctrl-Z go",
       "A\r\n**\r\n\x1A"
       "old old old old old old\r\n",
       "A\r\n**\r\nT\r\n**\r\n",
       {"A", "**", "T", "**"}},
      {"the first of two Ctrl-Zs",
       "A\r\n\x1A"
       "B\x1A",
       "A\r\nT\r\n**\r\n",
       {"A", "T", "**"}},
      {"last line without line end joins the title",
       "A\r\n**",
       "A\r\n**T\r\n**\r\n",
       {"A", "**T", "**"}},
      {"Ctrl-Z 128 bytes from the end", near_ctrl_z, "T\r\n**\r\n", {"T", "**"}},
      {"Ctrl-Z 129 bytes from the end", far_ctrl_z, far_ctrl_z + "T\r\n**\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.before) temp_.Write("Zimvel.Txt", *c.before);
    TextFile& out = files_.OpenForAppending("Zimvel.Txt");
    EXPECT_EQ(out.SizeAtOpen(), c.before.value_or("").size());
    EXPECT_EQ(out.WriteStart(), c.after.size() - 7);
    out.WriteLine("T");
    out.WriteLine("**");
    // Nothing is cut or written before the new text goes out whole.
    EXPECT_EQ(temp_.Read("Zimvel.Txt"), c.before.value_or(""));
    files_.CloseAllFiles();
    EXPECT_EQ(temp_.Read("Zimvel.Txt"), c.after);
    EXPECT_EQ(ReadAll(files_.OpenForReading("Zimvel.Txt")), c.lines);
    files_.CloseAllFiles();
    files_.EraseFile("Zimvel.Txt");
  }
}

TEST_F(FileTableTest, RefusalsAreReportedAsTheUserSeesThem) {
  temp_.Write("a", "A\r\n");
  temp_.Write("b", "B\r\n");
  ASSERT_EQ(mkdir((temp_.path() + "/sub").c_str(), 0777), 0);
  const std::string too_long(300, 'n');
  struct Case {
    const char* what;
    std::function<void(FileTable&)> action;
    FailureCode failure;
  };
  const Case cases[] = {
      {"read a missing file", [](FileTable& f) { f.OpenForReading("missing"); },
       FailureCode::kFileNotFound},
      {"read in a missing directory", [](FileTable& f) { f.OpenForReading("none/a"); },
       FailureCode::kPathNotFound},
      {"read below a file", [](FileTable& f) { f.OpenForReading("a/x"); },
       FailureCode::kPathNotFound},
      {"write in a missing directory", [](FileTable& f) { f.OpenForWriting("none/a"); },
       FailureCode::kPathNotFound},
      {"append in a missing directory", [](FileTable& f) { f.OpenForAppending("none/a"); },
       FailureCode::kPathNotFound},
      {"read a directory", [](FileTable& f) { f.OpenForReading("sub"); },
       FailureCode::kPathFileAccessError},
      {"write a directory", [](FileTable& f) { f.OpenForWriting("sub"); },
       FailureCode::kPathFileAccessError},
      {"append to a directory", [](FileTable& f) { f.OpenForAppending("sub"); },
       FailureCode::kPathFileAccessError},
      {"empty name", [](FileTable& f) { f.OpenForReading(""); }, FailureCode::kBadFileName},
      {"name with a NUL", [](FileTable& f) { f.OpenForReading("a\0b"s); },
       FailureCode::kBadFileName},
      {"name too long", [&](FileTable& f) { f.OpenForWriting(too_long); },
       FailureCode::kBadFileName},
      {"a third file",
       [](FileTable& f) {
         f.OpenForReading("a");
         f.OpenForReading("b");
         f.OpenForReading("a");
       },
       FailureCode::kTooManyFiles},
      {"erase a missing file", [](FileTable& f) { f.EraseFile("missing"); },
       FailureCode::kFileNotFound},
      {"erase in a missing directory", [](FileTable& f) { f.EraseFile("none/a"); },
       FailureCode::kPathNotFound},
      {"erase a directory", [](FileTable& f) { f.EraseFile("sub"); },
       FailureCode::kPathFileAccessError},
      {"rename a missing file", [](FileTable& f) { f.RenameFile("missing", "c"); },
       FailureCode::kFileNotFound},
      {"rename a missing file onto one", [](FileTable& f) { f.RenameFile("missing", "b"); },
       FailureCode::kFileNotFound},
      {"rename onto a file", [](FileTable& f) { f.RenameFile("a", "b"); },
       FailureCode::kFileAlreadyExists},
      {"rename onto itself", [](FileTable& f) { f.RenameFile("a", "a"); },
       FailureCode::kFileAlreadyExists},
      {"rename into a missing directory", [](FileTable& f) { f.RenameFile("a", "none/a"); },
       FailureCode::kPathNotFound},
      {"rename from a missing directory", [](FileTable& f) { f.RenameFile("none/a", "c"); },
       FailureCode::kPathNotFound},
      {"replace with a missing file", [](FileTable& f) { f.ReplaceFile("missing", "a"); },
       FailureCode::kFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FailureCodeOf([&] { c.action(files_); }), CodeOf(c.failure));
    files_.CloseAllFiles();
  }
  EXPECT_EQ(temp_.Read("a"), "A\r\n") << "no refusal touched a file";
  EXPECT_EQ(temp_.Read("b"), "B\r\n");
}

// Run in a child process, which an alarm ends should anything wait on the pipe: reports each
// mismatch on stderr; 0 when there is none.
int NoPlainFileScenario(const TempDir& temp, const Directory& directory, FileTable& files) {
  const std::string fifo = temp.path() + "/Zimvel.Txt";
  const std::string leftover = temp.path() + "/.Zimvel.Txt.new";
  if (mkfifo(fifo.c_str(), 0666) != 0 || mkfifo(leftover.c_str(), 0666) != 0) return 2;
  alarm(5);
  struct Case {
    const char* what;
    std::function<void()> action;
    int failure;  // 0: none
  };
  const int refused = CodeOf(FailureCode::kPathFileAccessError);
  const Case cases[] = {
      {"read", [&] { files.OpenForReading("Zimvel.Txt"); }, refused},
      {"write", [&] { files.OpenForWriting("Zimvel.Txt"); }, refused},
      {"append", [&] { files.OpenForAppending("Zimvel.Txt"); }, refused},
      {"lock", [&] { WriterLock lock(directory, "Zimvel.Txt"); }, refused},
      // A leftover of a file in the making gives way, whatever it is.
      {"lock a fresh file",
       [&] { WriterLock lock(directory, ".Zimvel.Txt.new", WriterLock::FreshFile{}); }, 0},
  };
  int mismatches = 0;
  for (const Case& c : cases) {
    const int code = FailureCodeOf(c.action);
    files.CloseAllFiles();
    if (code != c.failure) {
      std::fprintf(stderr, "%s: failure %d\n", c.what, code);
      ++mismatches;
    }
  }
  struct stat info {};
  if (lstat(fifo.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) {
    std::fprintf(stderr, "the pipe is no longer there\n");
    ++mismatches;
  }
  return mismatches == 0 ? 0 : 1;
}

TEST_F(FileTableTest, AFileThatIsNoPlainFileIsRefusedWithoutWaiting) {
  const pid_t child = fork();
  if (child == 0) {
    int code = 99;
    try {
      code = NoPlainFileScenario(temp_, directory_, files_);
    } catch (...) {
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_FALSE(WIFSIGNALED(status)) << "waited on the pipe until the alarm";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FileTableTest, EraseRenameAndReplace) {
  temp_.Write("Zimvel.Txt", "old\r\n");
  temp_.Write("Memox.Bak", "new\r\n");
  files_.ReplaceFile("Memox.Bak", "Zimvel.Txt");
  EXPECT_EQ(temp_.Read("Zimvel.Txt"), "new\r\n");
  EXPECT_EQ(FailureCodeOf([&] { files_.OpenForReading("Memox.Bak"); }),
            CodeOf(FailureCode::kFileNotFound));

  files_.RenameFile("Zimvel.Txt", "Memox.Bak");
  EXPECT_EQ(temp_.Read("Memox.Bak"), "new\r\n");
  files_.EraseFile("Memox.Bak");
  EXPECT_EQ(FailureCodeOf([&] { files_.EraseFile("Memox.Bak"); }),
            CodeOf(FailureCode::kFileNotFound));
}

TEST_F(FileTableTest, ANewFileTakesOnlyAFreeName) {
  temp_.Write(".new", "T\r\n**\r\n");
  files_.PlaceNewFile(".new", "Zimvel.Txt");
  EXPECT_EQ(temp_.Read("Zimvel.Txt"), "T\r\n**\r\n");
  EXPECT_EQ(access((temp_.path() + "/.new").c_str(), F_OK), -1);

  temp_.Write(".new", "U\r\n**\r\n");
  EXPECT_EQ(FailureCodeOf([&] { files_.PlaceNewFile(".new", "Zimvel.Txt"); }),
            CodeOf(FailureCode::kFileAlreadyExists));
  EXPECT_EQ(temp_.Read("Zimvel.Txt"), "T\r\n**\r\n") << "the file there is kept";
  EXPECT_EQ(temp_.Read(".new"), "U\r\n**\r\n");
}

TEST_F(FileTableTest, ClosingWritesOutAndForgetsTheFiles) {
  files_.CloseAllFiles();  // nothing open: nothing happens
  EXPECT_FALSE(files_.IsOpen());

  temp_.Write("Zimvel.Txt", "A\r\n");
  TextFile& in = files_.OpenForReading("Zimvel.Txt");
  TextFile& out = files_.OpenForWriting("Memox.Bak");
  EXPECT_EQ(files_.OpenCount(), 2u);
  out.WriteLine(in.ReadLine());
  files_.CloseFile(in);
  EXPECT_EQ(files_.OpenCount(), 1u);
  EXPECT_EQ(temp_.Read("Memox.Bak"), "") << "still buffered";
  files_.CloseAllFiles();
  EXPECT_FALSE(files_.IsOpen());
  EXPECT_EQ(temp_.Read("Memox.Bak"), "A\r\n");
  files_.OpenForReading("Memox.Bak");
  files_.OpenForReading("Zimvel.Txt");  // both places free again
}

// The trap check runs before each operation does anything, so a screen change it starts
// leaves the files as they were.
TEST_F(FileTableTest, CheckRunsBeforeEachOperation) {
  struct Interrupt {};
  bool armed = false;
  FileTable files(directory_, [&armed] {
    if (armed) throw Interrupt{};
  });
  temp_.Write("Zimvel.Txt", "A\r\nB\r\n");
  TextFile& in = files.OpenForReading("Zimvel.Txt");
  TextFile& out = files.OpenForWriting("Memox.Bak");
  out.WriteLine("kept");
  in.ReadLine();

  const std::function<void()> operations[] = {
      [&] { files.OpenForWriting("Zimvel.Txt"); },
      [&] { files.EraseFile("Zimvel.Txt"); },
      [&] { files.RenameFile("Zimvel.Txt", "Other"); },
      [&] { files.ReplaceFile("Memox.Bak", "Zimvel.Txt"); },
      [&] { files.OpenScratchForWriting("Memox.Bak", "Zimvel.Txt"); },
      [&] { files.CloseAllFiles(); },
      [&] { in.ReadLine(); },
      [&] { in.SeekTo(1); },
      [&] { in.AtEnd(); },
      [&] { out.WriteLine("dropped"); },
      [&] { out.Flush(); },
      [&] { out.TruncateTo(0); },
  };
  armed = true;
  for (const auto& operation : operations) EXPECT_THROW(operation(), Interrupt);
  armed = false;

  EXPECT_EQ(files.OpenCount(), 2u);
  EXPECT_EQ(in.LinePosition(), 4u);
  EXPECT_EQ(in.ReadLine(), "B");
  files.CloseAllFiles();
  EXPECT_EQ(temp_.Read("Zimvel.Txt"), "A\r\nB\r\n");
  EXPECT_EQ(temp_.Read("Memox.Bak"), "kept\r\n");
}

// Run in a child process that gives up root, where permissions are not checked: reports each
// mismatch on stderr; 0 when there is none, 77 when it cannot give up root.
int PermissionScenario() {
  if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 77;
  const TempDir temp;
  temp.Write("Zimvel.Txt", "A\r\n**\r\n");
  temp.Write("Locked", "L\r\n");
  const std::string locked = temp.path() + "/Locked";
  if (chmod(locked.c_str(), 0200) != 0) return 2;  // may be written, not read
  Directory directory(temp.path());
  FileTable files(directory);

  // Appending to a file that may not be read still adds after its end.
  files.OpenForAppending("Locked").WriteLine("M");
  files.CloseAllFiles();
  chmod(locked.c_str(), 0400);
  if (temp.Read("Locked") != "L\r\nM\r\n") return 3;

  struct Case {
    const char* what;
    std::function<void()> action;
    FailureCode failure;
  };
  // A read-only file in a directory that may be written: neither erased nor replaced.
  temp.Write("Scratch", "S\r\n");
  const Case protected_file[] = {
      {"erase a read-only file", [&] { files.EraseFile("Locked"); },
       FailureCode::kPathFileAccessError},
      {"replace a read-only file", [&] { files.ReplaceFile("Scratch", "Locked"); },
       FailureCode::kPathFileAccessError},
  };
  for (const Case& c : protected_file) {
    const int code = FailureCodeOf(c.action);
    if (code != CodeOf(c.failure)) {
      std::fprintf(stderr, "%s: failure %d\n", c.what, code);
      return 5;
    }
  }
  if (temp.Read("Locked") != "L\r\nM\r\n") return 6;
  const Case cases[] = {
      {"write a read-only file", [&] { files.OpenForWriting("Locked"); },
       FailureCode::kPathFileAccessError},
      {"append to a read-only file", [&] { files.OpenForAppending("Locked"); },
       FailureCode::kPathFileAccessError},
      {"erase in a read-only directory", [&] { files.EraseFile("Zimvel.Txt"); },
       FailureCode::kPathFileAccessError},
      {"rename in a read-only directory", [&] { files.RenameFile("Zimvel.Txt", "New"); },
       FailureCode::kPathFileAccessError},
      {"create in a read-only directory", [&] { files.OpenForWriting("New"); },
       FailureCode::kPathFileAccessError},
  };
  if (chmod(temp.path().c_str(), 0500) != 0) return 4;
  int mismatches = 0;
  for (const Case& c : cases) {
    const int code = FailureCodeOf(c.action);
    files.CloseAllFiles();
    if (code != CodeOf(c.failure)) {
      std::fprintf(stderr, "%s: failure %d\n", c.what, code);
      ++mismatches;
    }
  }
  return mismatches == 0 ? 0 : 1;
}

TEST(FilePermissions, RefusalsAreReportedAsAccessErrors) {
  const pid_t child = fork();
  if (child == 0) {
    int code = 99;
    try {
      code = PermissionScenario();
    } catch (...) {
    }
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot give up root here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zimvel
