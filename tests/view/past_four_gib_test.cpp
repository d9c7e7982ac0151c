// A data file larger than 4 GiB, made sparse here: its memos past byte 2^32 are listed, shown,
// printed, removed and saved after, as those at its start are. A gap of NUL bytes (the hole,
// which readers drop) stands for the text of other memos.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "view/viewing.h"

namespace zimvel {
namespace {

using testing::ScriptedTerminal;
using testing::Viewing;

constexpr uint64_t kFourGib = uint64_t{1} << 32;

const std::string kAlpha = "Alpha\r\na1\r\n**\r\n";
const std::string kHoleTitle = "Hole\r\n";  // memo 2: its first body line starts with the gap
const std::string kHoleEnd = "h1\r\n**\r\n";
const std::string kBeta = "Beta\r\nb1\r\n**\r\n";
const std::string kGamma = "Gamma\r\ng1\r\ng2\r\n**\r\n";
// Where the gap ends: memo 2's end line straddles byte 2^32, memos 3 and 4 lie past it.
constexpr uint64_t kGapEnd = kFourGib - 5;

std::string Printout(const std::string& title, const std::vector<std::string>& body) {
  std::string bytes = std::string(29, ' ') + title + std::string(25 - title.size(), ' ') +
                      "December 21, 2024\r\n \r\n";
  for (const std::string& line : body) bytes += std::string(5, ' ') + line + "\r\n";
  return bytes + " \r\n \r\n";
}

// The sparse data file; false (a reason in `why`) when the file system cannot hold it.
bool WriteSparse(const std::string& path, std::string& why) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    why = "cannot create the file";
    return false;
  }
  const std::string head = kAlpha + kHoleTitle;
  const std::string tail = kHoleEnd + kBeta + kGamma;
  const bool written =
      pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
      pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(kGapEnd)) ==
          static_cast<ssize_t>(tail.size());
  struct stat info {};
  const bool sparse = fstat(fd, &info) == 0 && info.st_blocks * 512 < (off_t{64} << 20);
  close(fd);
  if (!written) why = "the file system cannot hold a file past 4 GiB";
  if (written && !sparse) why = "the file system does not keep the gap sparse";
  return written && sparse;
}

// The last `count` bytes of the file at `path`.
std::string Tail(const std::string& path, size_t count) {
  std::string bytes(count, '\0');
  const int fd = open(path.c_str(), O_RDONLY);
  const off_t size = lseek(fd, 0, SEEK_END);
  const ssize_t got = pread(fd, bytes.data(), count, size - static_cast<off_t>(count));
  close(fd);
  bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
  return bytes;
}

uint64_t SizeOf(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

TEST(PastFourGib, MemosThereAreListedShownPrintedRemovedAndSavedAfter) {
  Viewing h("", "4\r");
  const std::string data_file = h.Path("Zimvel.Txt");
  std::string why;
  if (!WriteSparse(data_file, why)) {
    unlink(data_file.c_str());
    GTEST_SKIP() << why;
  }
  const uint64_t beta_at = kGapEnd + kHoleEnd.size() + 1;  // 1-based
  const uint64_t gamma_at = beta_at + kBeta.size();

  // Listed and shown, then printed from where the memo screen found it.
  bool listed = false;
  h.terminal.DoWhenShown("    4 > Gamma", [&] { listed = true; });
  h.terminal.PressWhenShown("F9 > Remove Memo", KeyStroke::Function(5));
  h.Run();
  EXPECT_TRUE(listed);
  EXPECT_EQ(h.program.view.title_position, gamma_at);
  EXPECT_EQ(h.program.view.chosen_title, "Gamma");
  EXPECT_EQ(h.printer_port.Jobs().back(), Printout("Gamma", {"g1", "g2"}));

  // A memo saved after them, then shown, printed and removed.
  const std::string delta = "Delta\r\nd1\r\n**\r\n";
  h.terminal.PressAtNextWait(KeyStroke::Function(3));
  h.terminal.PressWhenShown("Enter Memo Title:", ScriptedTerminal::Keys("Delta\rd1\r**\r"));
  h.terminal.PressWhenShown("F2 > Edit Memo", KeyStroke::Function(4));
  h.terminal.StopWhenShown("Data Saved In File");
  h.Run();
  EXPECT_EQ(SizeOf(data_file), gamma_at - 1 + kGamma.size() + delta.size());
  EXPECT_EQ(Tail(data_file, kGamma.size() + delta.size()), kGamma + delta);

  h.terminal.PressAtNextWait(KeyStroke::Function(1));
  h.terminal.PressWhenShown("Enter A Left Reference #: ", ScriptedTerminal::Keys("5\r"));
  h.terminal.PressWhenShown("F9 > Remove Memo", KeyStroke::Function(5));
  h.printer_port.after_write = [&h](const std::string& bytes) {
    if (bytes.ends_with(Printout("Delta", {"d1"})))
      h.terminal.PressAtNextWait(KeyStroke::Function(9));
  };
  h.terminal.StopWhenShown("} Removed!");
  h.Run();
  EXPECT_EQ(h.program.view.title_position, gamma_at + kGamma.size());
  EXPECT_EQ(h.printer_port.Jobs().back(), Printout("Delta", {"d1"}));
  EXPECT_EQ(h.Text(10, 8, 22), "Memo { Delta } Removed");
  // The rewrite keeps every line as it reads it, so the gap's NUL bytes are gone.
  const std::string rest = kAlpha + kHoleTitle + kHoleEnd + kBeta + kGamma;
  ASSERT_EQ(SizeOf(data_file), rest.size());
  EXPECT_EQ(h.dir.Read("Zimvel.Txt"), rest);
}

}  // namespace
}  // namespace zimvel
