// The open files and the operations on file names: where appending starts, what each refusal
// is reported as, and the check that runs before every file operation.
#include "store/file_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "program/screen_loop.h"
#include "store/directory.h"
#include "store/text_file.h"
#include "store/writer_lock.h"
#include "support/files_in_temp_dir.h"
#include "support/unprivileged.h"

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

class FileTableTest : public testing::FilesInTempDir {};

// The titles, as the memo list reads them.
std::vector<std::string> TitlesOf(TextFile& file) {
  std::vector<std::string> titles;
  file.PassMemos(UINT64_MAX, [&](std::string_view title) { titles.emplace_back(title); });
  return titles;
}

// A memo appended to a file that does not end with a whole memo first completes what every
// reader already takes the file's last memo to be, so that the new memo is a memo of its own:
// listed last, under its own title.
TEST_F(FileTableTest, AppendInvariant_I8_AppendingStartsAfterTheTextOrOverACtrlZ) {
  struct Case {
    const char* what;
    std::optional<std::string> before;  // none: the file is missing
    std::optional<std::string> after;   // none: refused, the file left as it was
    std::vector<std::string> titles;    // after the append, the new memo T last
  };
  const std::string far_ctrl_z = "\x1A" + std::string(128, 'x');   // 129 bytes
  const std::string near_ctrl_z = "\x1A" + std::string(127, 'x');  // 128 bytes
  const std::string memo = "T\r\n**\r\n";
  const Case cases[] = {
      {"missing file", std::nullopt, memo, {"T"}},
      {"empty file", "", memo, {"T"}},
      {"after a memo", "A\r\n**\r\n", "A\r\n**\r\n" + memo, {"A", "T"}},
      {"over a Ctrl-Z", "A\r\n**\r\n\x1A", "A\r\n**\r\n" + memo, {"A", "T"}},
      {"stale bytes after the Ctrl-Z go",
       "A\r\n**\r\n\x1A"
       "old old old old old old\r\n",
       "A\r\n**\r\n" + memo,
       {"A", "T"}},
      {"the first of two Ctrl-Zs, after a memo without its end line",
       "A\r\n\x1A"
       "B\x1A",
       "A\r\n**\r\n" + memo,
       {"A", "T"}},
      {"end line without its line end", "A\r\n**", "A\r\n**\r\n" + memo, {"A", "T"}},
      {"end line ended by a lone CR", "A\r\n**\r", "A\r\n**\r\n" + memo, {"A", "T"}},
      {"last body line without its line end, no end line",
       "A\r\nbody",
       "A\r\nbody\r\n**\r\n" + memo,
       {"A", "T"}},
      {"last memo without its end line",
       "A\r\n**\r\nB\r\nbody\r\n",
       "A\r\n**\r\nB\r\nbody\r\n**\r\n" + memo,
       {"A", "B", "T"}},
      {"a stray empty line after the last end line",
       "A\r\n**\r\n\r\n",
       "A\r\n**\r\n\r\n**\r\n" + memo,
       {"A", "", "T"}},
      // A CR after a line feed kept in a line is kept too: the line takes a blank first.
      {"a line added with LF alone",
       "A\r\n**\r\nx\n",
       "A\r\n**\r\nx\n \r\n**\r\n" + memo,
       {"A", "x\n ", "T"}},
      {"a file of LF-only lines",
       "A\nB\n**\n",
       "A\nB\n**\n \r\n**\r\n" + memo,
       {"A\nB\n**\n ", "T"}},
      {"a NUL after the last end line",
       "A\r\n**\r\n"s + '\0',
       "A\r\n**\r\n"s + '\0' + "\r\n**\r\n" + memo,
       {"A", "", "T"}},
      {"a memo titled ** without its end line",
       "A\r\n**\r\n**\r\n",
       "A\r\n**\r\n**\r\n**\r\n" + memo,
       {"A", "**", "T"}},
      {"a memo titled ** with its end line",
       "A\r\n**\r\n**\r\n**\r\n",
       "A\r\n**\r\n**\r\n**\r\n" + memo,
       {"A", "**", "T"}},
      {"an unfinished memo before a Ctrl-Z at the end",
       "A\r\nbody\x1A",
       "A\r\nbody\r\n**\r\n" + memo,
       {"A", "T"}},
      {"Ctrl-Z 128 bytes from the end", near_ctrl_z, memo, {"T"}},
      {"Ctrl-Z 129 bytes from the end", far_ctrl_z, std::nullopt, {}},
      {"a Ctrl-Z far from the end before one near it",
       "A\r\n**\r\n\x1A" + std::string(200, 'x') + "\x1A",
       std::nullopt,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = c.before.value_or("");
    if (c.before) temp_.Write("Zimvel.Txt", before);
    if (!c.after) {
      EXPECT_EQ(FailureCodeOf([&] { files_.OpenForAppending("Zimvel.Txt"); }),
                CodeOf(FailureCode::kPathFileAccessError));
      EXPECT_FALSE(files_.IsOpen());
      EXPECT_EQ(temp_.Read("Zimvel.Txt"), before);
      files_.EraseFile("Zimvel.Txt");
      continue;
    }
    TextFile& out = files_.OpenForAppending("Zimvel.Txt");
    EXPECT_EQ(out.SizeAtOpen(), before.size());
    EXPECT_EQ(c.after->substr(0, out.WriteStart()), before.substr(0, out.WriteStart()));
    out.WriteLine("T");
    out.WriteLine("**");
    // Nothing is cut or written before the new text goes out whole.
    EXPECT_EQ(temp_.Read("Zimvel.Txt"), before);
    files_.CloseAllFiles();
    EXPECT_EQ(temp_.Read("Zimvel.Txt"), *c.after);
    EXPECT_EQ(TitlesOf(files_.OpenForReading("Zimvel.Txt")), c.titles);
    files_.CloseAllFiles();
    files_.EraseFile("Zimvel.Txt");
  }
}

// A file that already ends with a whole memo gets the new text and nothing else, however it
// was read: clean lines in one scan, lines with odd bytes one by one, across the read buffer.
TEST_F(FileTableTest, AFileEndingWithAWholeMemoGetsOnlyTheNewText) {
  const std::string odd_memo = "t\tab\r\n"s + '\0' + "nul\r\nlone\rcr\r\n**\r\n";
  std::string big;
  while (big.size() < (size_t{3} << 20)) big += "Title\r\nline\r\n**\r\n";
  for (const std::string& before : {odd_memo, big, big + odd_memo}) {
    SCOPED_TRACE(before.size());
    temp_.Write("Zimvel.Txt", before);
    files_.OpenForAppending("Zimvel.Txt").WriteLine("T");
    files_.CloseAllFiles();
    EXPECT_TRUE(temp_.Read("Zimvel.Txt") == before + "T\r\n");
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
  if (mismatches != 0) return 1;

  // The line for standard error names the file and gives the system's reason.
  try {
    const WriterLock lock(directory, ".Zimvel.Txt.new", WriterLock::FreshFile{});
    return 7;
  } catch (const Failure& failure) {
    const std::string line = FailureLineForLog(failure);
    if (line.find("Path/File access error in ") != 0 ||
        line.find(" (.Zimvel.Txt.new: Permission denied)") == std::string::npos) {
      std::fprintf(stderr, "a new data file: %s\n", line.c_str());
      return 8;
    }
  }
  return 0;
}

// A file whose owner has no write bit, in a directory that may be written, erased and replaced
// by whoever runs this: what went otherwise, or nothing.
std::string ReadOnlyFilesStay() {
  const TempDir temp;
  Directory directory(temp.path());
  FileTable files(directory);
  const std::string locked = temp.path() + "/Locked";
  const std::pair<const char*, std::function<void()>> actions[] = {
      {"erase", [&] { files.EraseFile("Locked"); }},
      {"replace", [&] { files.ReplaceFile("Scratch", "Locked"); }},
  };
  std::string report;
  // 0466: the others may write it, its owner may not.
  for (const mode_t mode : {0444, 0400, 0555, 0466}) {
    for (const auto& [what, action] : actions) {
      unlink(locked.c_str());
      temp.Write("Locked", "L\r\n");
      temp.Write("Scratch", "S\r\n");
      chmod(locked.c_str(), mode);
      const int code = FailureCodeOf(action);
      char where[32];
      std::snprintf(where, sizeof where, "%s %04o: ", what, static_cast<unsigned>(mode));
      if (code != CodeOf(FailureCode::kPathFileAccessError)) {
        report += where + ("failure " + std::to_string(code)) + "; ";
      }
      if (temp.Read("Locked") != "L\r\n") report += std::string(where) + "the file changed; ";
    }
  }
  return report;
}

TEST(FilePermissions, AFileItsOwnerMadeReadOnlyIsNeitherErasedNorReplacedByAnyUser) {
  testing::ExpectAsRootAndUnprivileged(ReadOnlyFilesStay);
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
