// Every save leaves memos whole for the memo list, however the keys went: a memo is saved with
// its end line or not at all.
#include <gtest/gtest.h>

#include <string>

#include "support/headless.h"

namespace zimvel {
namespace {

using testing::Headless;
using testing::ScriptedTerminal;

// A first memo composed up to its bar; F1 there goes to the memo list, which, with no data
// file, is back on the main menu at once; F3 there starts a second memo, and F4 (bound on the
// first memo's bar) is pressed while its second line is asked for, then Enter ends that line.
TEST(SavedMemosStayWhole, F4WhileALaterMemoIsTypedSavesNoHalfMemo) {
  Headless h;
  h.terminal.PressWhenShown("F1 > View Memo", KeyStroke::Function(3));
  h.terminal.PressWhenShown("Enter Memo Title:", ScriptedTerminal::Keys("First\ra1\r**\r"));
  h.terminal.PressWhenShown("F2 > Edit Memo", KeyStroke::Function(1));
  h.terminal.PressWhenShown("F1 > View Memo", KeyStroke::Function(3));
  h.terminal.PressWhenShown("Enter Memo Title:", ScriptedTerminal::Keys("Second\rbee1\r"));
  bool pressed = false;
  h.terminal.DoWhenShown("bee1", [&] { pressed = true; },
                         {KeyStroke::Function(4), KeyStroke::Char('\r')});
  h.Run();
  ASSERT_TRUE(pressed) << "F4 came while the second memo was typed";
  const std::string saved = h.dir.Read("Zimvel.Txt");
  EXPECT_TRUE(saved.empty() || saved.ends_with("\r\n**\r\n")) << "saved: " << saved;
}

}  // namespace
}  // namespace zimvel
