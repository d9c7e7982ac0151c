// Writing memo files: every line whole with its CR LF, written out when closed, and the means
// a failed save has to cut its text back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "store/directory.h"
#include "store/file_table.h"
#include "store/text_file.h"
#include "support/files_in_temp_dir.h"
#include "support/in_child.h"

namespace zimvel {
namespace {

using testing::InChild;
using testing::TempDir;

class TextFileWriting : public testing::FilesInTempDir {};

TEST_F(TextFileWriting, LinesReadBackAsWritten) {
  const std::vector<std::string> lines = {
      "Title",
      "",
      "  indented ",
      "**",
      std::string(300, 'x'),
      std::string(1 << 20, 'y'),
      "after the long one",
  };
  TextFile& out = files_.OpenForWriting("Memox.Bak");
  for (const std::string& line : lines) out.WriteLine(line);
  files_.CloseAllFiles();

  std::string expected;
  for (const std::string& line : lines) expected += line + "\r\n";
  EXPECT_EQ(temp_.Read("Memox.Bak"), expected);

  TextFile& in = files_.OpenForReading("Memox.Bak");
  for (const std::string& line : lines) EXPECT_EQ(in.ReadLine(), line);
  EXPECT_TRUE(in.AtEnd());
}

// Many short lines, more than the write buffer holds: a rewrite writes them out in parts, each
// ending on a page of the file, and an append keeps them for one write after the old text of
// odd length. Nothing is lost or doubled either way.
TEST_F(TextFileWriting, ManyLinesReadBackInOrder) {
  const std::string old_text = "Old\r\n**\r\n";
  for (const bool appending : {false, true}) {
    SCOPED_TRACE(appending ? "appended" : "rewritten");
    temp_.Write("Zimvel.Txt", old_text);
    TextFile& out =
        appending ? files_.OpenForAppending("Zimvel.Txt") : files_.OpenForWriting("Zimvel.Txt");
    std::string expected = appending ? old_text : "";
    for (int n = 0; expected.size() < 300'000; ++n) {
      const std::string line = "line " + std::to_string(n) + std::string(n % 50, '.');
      out.WriteLine(line);
      expected += line + "\r\n";
    }
    files_.CloseAllFiles();
    EXPECT_TRUE(temp_.Read("Zimvel.Txt") == expected);
  }
}

TEST_F(TextFileWriting, TextWaitsInTheBufferUntilFlushed) {
  TextFile& out = files_.OpenForWriting("Memox.Bak");
  out.WriteLine("kept back");
  EXPECT_EQ(temp_.Read("Memox.Bak"), "");
  out.Flush();
  EXPECT_EQ(temp_.Read("Memox.Bak"), "kept back\r\n");
  out.WriteLine("then this");
  out.Sync();
  EXPECT_EQ(temp_.Read("Memox.Bak"), "kept back\r\nthen this\r\n");
}

TEST_F(TextFileWriting, OpeningForWritingEmptiesTheFile) {
  temp_.Write("Memox.Bak", "old memo\r\n**\r\n");
  TextFile& out = files_.OpenForWriting("Memox.Bak");
  EXPECT_EQ(out.SizeAtOpen(), 0u);
  EXPECT_EQ(out.WriteStart(), 0u);
  out.WriteLine("new");
  files_.CloseAllFiles();
  EXPECT_EQ(temp_.Read("Memox.Bak"), "new\r\n");
}

TEST_F(TextFileWriting, NewFilesTakeTheUmask) {
  const mode_t saved = umask(027);
  files_.OpenForWriting("Memox.Bak");
  files_.OpenForAppending("Zimvel.Txt");
  umask(saved);
  files_.CloseAllFiles();
  for (const char* name : {"Memox.Bak", "Zimvel.Txt"}) {
    struct stat info {};
    ASSERT_EQ(stat((temp_.path() + "/" + name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << name;
  }
}

TEST_F(TextFileWriting, TruncateTakesBackASave) {
  const std::string old_text = "A\r\n**\r\n";
  temp_.Write("Zimvel.Txt", old_text);
  TextFile& out = files_.OpenForAppending("Zimvel.Txt");
  out.WriteLine("written");
  out.Flush();
  out.WriteLine("still buffered");
  out.TruncateTo(out.WriteStart());
  files_.CloseAllFiles();
  EXPECT_EQ(temp_.Read("Zimvel.Txt"), old_text);

  TextFile& again = files_.OpenForAppending("Zimvel.Txt");
  again.WriteLine("B");
  again.Flush();
  again.TruncateTo(again.WriteStart() + 1);  // keeps the B; a later line goes after it
  again.WriteLine("C");
  files_.CloseAllFiles();
  EXPECT_EQ(temp_.Read("Zimvel.Txt"), old_text + "BC\r\n");
}

// In the child: a save larger than the disk takes is refused with "Disk full" when closed,
// the file is closed anyway, and cutting back leaves the old text whole.
int DiskFullScenario() {
  const TempDir temp;
  const std::string old_text = "A\r\n**\r\n";
  temp.Write("Zimvel.Txt", old_text);
  Directory directory(temp.path());
  FileTable files(directory);

  signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{old_text.size() + 10, old_text.size() + 10};
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;

  files.OpenForAppending("Zimvel.Txt").WriteLine(std::string(100, 'x'));
  int code = 0;
  try {
    files.CloseAllFiles();
  } catch (const Failure& failure) {
    code = failure.Code();
  }
  if (code != static_cast<int>(FailureCode::kDiskFull)) {
    std::fprintf(stderr, "closing gave %d\n", code);
    return 3;
  }
  if (files.IsOpen()) return 4;

  TextFile& retry = files.OpenForAppending("Zimvel.Txt");
  retry.WriteLine(std::string(100, 'x'));
  try {
    retry.Flush();
    return 5;
  } catch (const Failure&) {
  }
  retry.TruncateTo(old_text.size());
  files.CloseAllFiles();
  return temp.Read("Zimvel.Txt") == old_text ? 0 : 6;
}

TEST(TextFileDiskFull, SaveRefusedAndCutBack) {
  EXPECT_EQ(InChild(DiskFullScenario), 0);
}

}  // namespace
}  // namespace zimvel
