// What the terminal sends for the two line-end keys, read by the real program: Enter (CR) ends
// a prompt's line, Ctrl+J (LF) does not.
#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "tty/program_on_pty.h"

namespace zimvel {
namespace {

using std::chrono::milliseconds;
using testing::ProgramOnPty;
using testing::TempDir;

constexpr milliseconds kLimit{10000};

TEST(LineEnds, OnlyEnterEndsTheTitlePrompt) {
  const TempDir dir;
  ProgramOnPty pty;
  pty.Start(ZIMVEL_BINARY, dir.path());
  ASSERT_TRUE(pty.WaitFor("F7 > Quit", kLimit));
  pty.Type("\x1bOR");  // F3
  ASSERT_TRUE(pty.WaitFor("Enter Memo Title:", kLimit));
  pty.Type("Groceries\n");
  ASSERT_TRUE(pty.WaitFor("Groceries", kLimit));
  // The first line's prompt "    1 > " follows the title only once the title has ended.
  const size_t title_at = pty.Drawn().find("Groceries");
  const auto line_prompted = [&] { return pty.Drawn().find("1 >", title_at) != std::string::npos; };
  pty.Watch(milliseconds(500));
  EXPECT_FALSE(line_prompted()) << "Ctrl+J ended the title";
  pty.Type("\r");
  for (int i = 0; i < 1000 && !line_prompted(); ++i) pty.Watch(milliseconds(10));
  EXPECT_TRUE(line_prompted()) << "Enter did not end the title";
}

}  // namespace
}  // namespace zimvel
