// What a person types into a memo reads back from the data file: every character the line
// editor takes into a line, saved in one memo and followed by a second memo, leaves both memos
// whole for the memo list.
#include <gtest/gtest.h>

#include <string>

#include "support/headless.h"

namespace zimvel {
namespace {

using testing::Headless;

// Saves a memo titled "Ti<c>tle" with the body line "li<c>ne", then one titled "Next", then
// lists the memos.
struct TwoSavesThenList : Headless {
  explicit TwoSavesThenList(char c) {
    Compose(std::string("Ti") + c + "tle\rli" + c + "ne\r**\r");
    Compose("Next\rn1\r**\r");
    terminal.PressWhenShown("F1 > View Memo", KeyStroke::Function(1));
    terminal.StopWhenShown("Enter A Left Reference #: ");
  }
  void Compose(const std::string& typed) {
    terminal.PressWhenShown("F1 > View Memo", KeyStroke::Function(3));
    terminal.PressWhenShown("Enter Memo Title:", testing::ScriptedTerminal::Keys(typed));
    terminal.PressWhenShown("F2 > Edit Memo", KeyStroke::Function(4));
  }
};

TEST(TypedTextReadsBack, EveryCharacterTheLineEditorTakesKeepsBothMemosWhole) {
  // The control characters the line editor types into the text, and two bytes above 126.
  const std::string typed_controls = {1, 4, 15, 16, 17, 19, 22, 23, 24, 25};
  for (const char c : typed_controls + "\x7f\xff") {
    SCOPED_TRACE("character " + std::to_string(static_cast<unsigned char>(c)));
    TwoSavesThenList h(c);
    h.Run();
    ASSERT_TRUE(h.Shows("Enter A Left Reference #: ")) << "the list comes";
    EXPECT_EQ(h.program.view.memo_count, 2);
    EXPECT_EQ(h.Text(4, 1, 10), "    1 > Ti");
    EXPECT_EQ(h.Text(4, 12, 3), "tle");
    EXPECT_EQ(h.Text(5, 1, 12), "    2 > Next");
  }
}

TEST(TypedTextReadsBack, CtrlZIsRefusedSoItCannotEndTheFile) {
  TwoSavesThenList h('\x1a');
  h.Run();
  EXPECT_EQ(h.program.view.memo_count, 2);
  EXPECT_EQ(h.dir.Read("Zimvel.Txt"), "Title\r\nline\r\n**\r\nNext\r\nn1\r\n**\r\n");
}

}  // namespace
}  // namespace zimvel
