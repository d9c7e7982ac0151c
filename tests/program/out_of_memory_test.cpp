// The screens when memory runs out: the failure report says "Out of memory", the program ends
// with status 255 after a key, and the data file is left byte for byte as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/allocation_switch.h"
#include "view/viewing.h"

namespace zimvel {
namespace {

using testing::Headless;
using testing::RunResult;
using testing::ScriptedTerminal;

constexpr size_t kMiB = size_t{1} << 20;
constexpr char kReport[] = "Out of memory in line No line number in module ZIMVEL   at address ";

TEST(ScreensOutOfMemory, ViewingAndSavingReportOutOfMemoryAndLeaveTheFileAsItWas) {
  const std::string huge(4 * kMiB, 'x');  // no reading of it fits while a MiB is refused
  struct Case {
    const char* what;
    std::string data_file;
    std::vector<KeyStroke> keys;
  };
  std::vector<KeyStroke> save{KeyStroke::Function(3)};
  for (KeyStroke k : ScriptedTerminal::Keys("New\rbody\r**\r")) save.push_back(k);
  const Case cases[] = {
      {"the memo list over a huge line",
       "Small\r\nline\r\n**\r\nHuge\r\n" + huge + "\r\n**\r\nAfter\r\n**\r\n",
       {KeyStroke::Function(1)}},
      // The save completes the last memo first, and must read it to know how it ends.
      {"a save after a huge last line", "Small\r\n**\r\nHuge\r\n" + huge, save},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Headless h;
    h.dir.Write("Zimvel.Txt", c.data_file);
    h.terminal.PressAtNextWait(c.keys);
    h.terminal.PressAtNextWait(KeyStroke::Function(4));  // saves; nothing on the memo list
    h.terminal.PressWhenShown("Press any key to return to system", KeyStroke::Char('x'));
    const uint64_t refused = testing::AllocationsRefused();
    RunResult result;
    {
      const testing::AllocationsRefusedFrom refusing(kMiB);
      result = h.Run();
    }
    EXPECT_GT(testing::AllocationsRefused(), refused);
    ASSERT_TRUE(result.ended) << result.why;
    EXPECT_EQ(result.status, 255);
    EXPECT_TRUE(h.Shows(kReport));
    EXPECT_TRUE(h.dir.Read("Zimvel.Txt") == c.data_file) << "the data file changed";
  }
}

}  // namespace
}  // namespace zimvel
