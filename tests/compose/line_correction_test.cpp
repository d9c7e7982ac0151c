// Retyping a line of the memo being composed: the reference, the two yes/no questions, the
// retype and what it may replace.
#include "compose/line_correction.h"

#include <gtest/gtest.h>

#include "support/headless.h"

namespace zimvel {
namespace {

using testing::Headless;
using testing::RunResult;
using testing::ScriptedTerminal;

// These texts serve both as expected output and as the cues that scripted key presses wait for. A
// correction passes through the reference prompt, the retype notice and the question about another
// one; the return question comes between the first two when the reference is out of range. Each
// test queues its keys first and then calls Run(), which plays them.
constexpr char kReferencePrompt[] = "Type Left Reference #:";
constexpr char kRetypeNotice[] = "( ReType Above Line )";
constexpr char kAnother[] = "<< Another Modification   Y / N   >>";
constexpr char kReturn[] = "<< You Wish To Return To Main Menu  Y / N  >>";

// Composes "Memo" with the lines one, two, three and "**", then presses F2 on the bar.
struct Correcting : Headless {
  // Queues keys without running anything, so a test can add more steps before Run(). The memo
  // fills slots 1 to 4, with the closing ** in slot 4.
  Correcting() {
    std::vector<KeyStroke> keys{KeyStroke::Function(3)};
    for (KeyStroke k : ScriptedTerminal::Keys("Memo\rone\rtwo\rthree\r**\r")) keys.push_back(k);
    terminal.PressAtNextWait(keys);
    terminal.PressAtNextWait(KeyStroke::Function(2));
  }
  // Answers the reference prompt, then types `retype` at the retype prompt.
  void Correct(const std::string& reference, const std::string& retype) {
    // Ends with the retype's Enter, so the caller still has to queue an answer to the question
    // that follows. An empty `retype` is a bare Enter.
    terminal.PressWhenShown(kReferencePrompt, ScriptedTerminal::Keys(reference + "\r"));
    terminal.PressWhenShown(kRetypeNotice, ScriptedTerminal::Keys(retype + "\r"));
  }
  const std::string& Line(int slot) const { return program.compose.line_table.at(slot); }
};

TEST(LineCorrection, DrawsTheReferencePromptAndTheLineToRetype) {
  Correcting h;
  h.terminal.PressWhenShown(kReferencePrompt, ScriptedTerminal::Keys("4\r"));
  h.terminal.StopWhenShown(kRetypeNotice);
  h.Run();
  // The line to retype is written over the start of the prompt's row.
  EXPECT_EQ(h.Text(6, 1, 27), "**Type Left Reference #:4  ") << "typed from column 25";
  // The prompt's 22 characters keep colour 2 in columns 3 to 24; the two-character ** took only
  // columns 1 and 2, in colour 10.
  EXPECT_TRUE(h.AllAttr(6, 3, 22, 2));
  EXPECT_TRUE(h.AllAttr(6, 1, 2, 10)) << "the closing line is among the references";
  EXPECT_EQ(h.Text(8, 28, 21), kRetypeNotice);
  EXPECT_TRUE(h.AllAttr(8, 28, 21, 2));
  EXPECT_EQ(h.Text(10, 1, 3), ">  ") << "the retype prompt";
}

TEST(LineCorrection, RetypesTheSlotNearestTheReference) {
  struct Case {
    const char* reference;
    const char* retype;
    int slot;
    const char* after;
  };
  const Case cases[] = {
      {"2", "TWO", 2, "TWO"}, {"2.5", "even", 2, "even"},  // a half goes to the even neighbour
      {"2.6", "up", 3, "up"}, {"1", "", 1, "one"},         // an empty retype keeps the line
      {"1", " ", 1, " "},                                  // a blank is a replacement
  };
  for (const Case& c : cases) {
    Correcting h;
    h.Correct(c.reference, c.retype);
    h.terminal.PressWhenShown(kAnother, KeyStroke::Char('n'));
    // The bar showed this legend once already, before F2, so the stop depends on the script taking
    // its steps in the order they were queued.
    h.terminal.StopWhenShown("F2 > Edit Memo");
    h.Run();
    EXPECT_EQ(h.Line(c.slot), c.after) << c.reference;
    EXPECT_EQ(h.program.compose.line_count, 4);
  }
}

// The two cases mirror each other: the closing line may not become text, and a body line may not
// become **, which marks the end of a memo. The slot keeps its old text and a single bell sounds.
TEST(LineCorrection, RefusesReplacementsThatWouldBreakTheMemo) {
  for (const auto& [reference, retype, slot, kept] :
       {std::tuple{"4", "the end", 4, "**"}, std::tuple{"2", "**", 2, "two"}}) {
    Correcting h;
    h.Correct(reference, retype);
    // A refused retype is not asked for again; the flow goes on to the same question as after an
    // accepted one.
    h.terminal.PressWhenShown(kAnother, KeyStroke::Char('n'));
    h.terminal.StopWhenShown("F2 > Edit Memo");
    h.Run();
    h.console.Flush();
    EXPECT_EQ(h.Line(slot), kept) << retype;
    EXPECT_EQ(h.terminal.Bells(), 1) << retype;
  }
}

TEST(LineCorrection, NoAtTheEndLeavesTheScreenWithTheComposingLegend) {
  Correcting h;
  h.Correct("1", "uno");
  h.terminal.PressWhenShown(kAnother, KeyStroke::Char('n'));
  h.terminal.StopWhenShown("F2 > Edit Memo");
  h.Run();
  // Row 6 still shows the line as it was before the retype; "uno" went into the table.
  EXPECT_EQ(h.Text(6, 1, 3), "one") << "the correction stays on the screen";
  EXPECT_EQ(h.Text(22, 4, 14), "F2 > Edit Memo");
  EXPECT_FALSE(h.Shows(kAnother));
  EXPECT_EQ(h.traps.StateOf(2), KeyTrapTable::State::kOn);
}

TEST(LineCorrection, YesForAnotherRedrawsFromAClearScreen) {
  Correcting h;
  h.Correct("1", "uno");
  h.terminal.PressWhenShown(kAnother, KeyStroke::Char('y'));
  // Correct() used up the first showing of the prompt, so this stops at the second one, after the
  // y.
  h.terminal.StopWhenShown(kReferencePrompt);
  h.Run();
  EXPECT_EQ(h.Line(1), "uno");
  EXPECT_FALSE(h.Shows(kRetypeNotice));
  EXPECT_FALSE(h.Shows(kAnother));
}

TEST(LineCorrection, OutOfRangeAsksToReturnToTheMainMenu) {
  // Y: back to the main menu, nothing saved.
  Correcting yes;
  yes.terminal.PressWhenShown(kReferencePrompt, ScriptedTerminal::Keys("\r"));
  yes.terminal.PressWhenShown(kReturn, KeyStroke::Char('y'));
  yes.Run();
  EXPECT_EQ(yes.Text(22, 3, 14), "F1 > View Memo");
  EXPECT_EQ(yes.dir.Read("Zimvel.Txt"), "");

  // N: the retype of that reference all the same; 0.7 is line 1.
  Correcting no;
  // The range is checked before rounding: 0.7 would round to slot 1, yet being below 1 it still
  // brings up the question.
  no.terminal.PressWhenShown(kReferencePrompt, ScriptedTerminal::Keys("0.7\r"));
  no.terminal.PressWhenShown(kReturn, KeyStroke::Char('n'));
  no.terminal.PressWhenShown(kRetypeNotice, ScriptedTerminal::Keys("first\r"));
  no.terminal.PressWhenShown(kAnother, KeyStroke::Char('N'));
  no.terminal.StopWhenShown("F2 > Edit Memo");
  no.Run();
  EXPECT_EQ(no.Line(1), "first");
}

TEST(LineCorrection, AReferenceOutsideTheTableReadsTheRetypeAndThrowsItAway) {
  Correcting h;
  h.terminal.PressWhenShown(kReferencePrompt, ScriptedTerminal::Keys("5000\r"));
  h.terminal.PressWhenShown(kReturn, KeyStroke::Char('n'));
  h.terminal.PressWhenShown(kRetypeNotice, ScriptedTerminal::Keys("lost\r"));
  h.terminal.PressWhenShown(kAnother, KeyStroke::Char('n'));
  h.terminal.StopWhenShown("F2 > Edit Memo");
  const RunResult result = h.Run();
  EXPECT_FALSE(result.ended);
  EXPECT_EQ(h.Text(6, 1, 2), "  ") << "an empty line is shown";
  // Slots 0 to 1000: reference 5000 must not make the table grow.
  EXPECT_EQ(h.program.compose.line_table.size(), 1001u);
}

TEST(LineCorrection, OtherKeysLeaveTheQuestionsWaiting) {
  Correcting h;
  h.Correct("1", "uno");
  h.terminal.PressWhenShown(kAnother, {KeyStroke::Char('x'), KeyStroke::Function(6),
                                       KeyStroke::Char(13), KeyStroke::Extended(scan::kUp)});
  h.Run();
  EXPECT_TRUE(h.Shows(kAnother)) << "still asking";
}

TEST(LineCorrection, RepeatedCorrectionsDoNotBuildUp) {
  Correcting h;
  // Each round ends by pressing F2 on the bar, which opens the next one; the first F2 comes from
  // the constructor. The last F2 leaves the program at the reference prompt with the script used
  // up.
  for (int i = 0; i < 1000; ++i) {
    h.terminal.PressWhenShown(kReferencePrompt, ScriptedTerminal::Keys("1\r"));
    h.terminal.PressWhenShown(kRetypeNotice, ScriptedTerminal::Keys("\r"));
    h.terminal.PressWhenShown(kAnother, KeyStroke::Char('n'));
    h.terminal.PressWhenShown("F2 > Edit Memo", KeyStroke::Function(2));
  }
  const RunResult result = h.Run();
  EXPECT_FALSE(result.ended) << result.why;
  EXPECT_EQ(h.Line(1), "one");
  EXPECT_EQ(h.traps.WaitingLine().size(), 0u);
}

TEST(LineCorrection, F4AfterACorrectionSavesTheRetypedLine) {
  Correcting h;
  h.Correct("2", "deux");
  // F4 pressed with the answer to the last question acts right after it is read.
  h.terminal.PressWhenShown(kAnother, {KeyStroke::Char('n'), KeyStroke::Function(4)});
  h.terminal.StopWhenShown("{{ Data Saved In File [ ");
  h.Run();
  EXPECT_EQ(h.dir.Read("Zimvel.Txt"), "Memo\r\none\r\ndeux\r\nthree\r\n**\r\n");
}

}  // namespace
}  // namespace zimvel
