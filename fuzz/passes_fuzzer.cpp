// The viewing passes over arbitrary data files, in a whole headless program: the memo list
// (F1), an answer at its prompt, the memo screen, then printing (F5) and the removal (F9) as
// the input says. Against the model in memo_model.h: the list counts the model's memos, the
// memo screen shows the chosen memo's title, a plain memo prints its title and body lines, the
// removal leaves exactly the other memos' lines, nothing else changes the data file, no
// scratch file is left and no failure is reported.
//
// Input: byte 0 picks the answer, byte 1 the actions (bit 0 a key that stops the listing,
// bit 1 one that stops the body, bit 2 print, bit 3 remove); the rest is the data file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "store/end_mark.h"
#include "support/headless.h"
#include "support/memo_model.h"

namespace {

using zimvel::KeyStroke;
using zimvel::model::ModelMemo;
using zimvel::model::ModelMemos;
using zimvel::testing::Headless;
using zimvel::testing::ScriptedTerminal;

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "passes fault: %s\n", what.c_str());
  std::abort();
}

bool Plain(const std::string& text) {
  if (text.size() > 60) return false;
  for (const char c : text) {
    if (c < 32 || c > 126) return false;
  }
  return true;
}

// A memo of short printable lines prints each body line from column 6, in order, up to the
// first line that is "**" once its leading blanks are gone.
void CheckPrintout(const ModelMemo& memo, const std::string& printout) {
  for (const std::string& line : memo.lines) {
    if (!Plain(line)) return;
  }
  size_t at = printout.find(memo.lines[0]);
  if (at == std::string::npos) Fault("the printout lacks the title");
  for (size_t i = 1; i < memo.lines.size(); ++i) {
    if (zimvel::IsTrimmedEndMark(memo.lines[i])) break;
    at = printout.find("     " + memo.lines[i] + "\r\n", at);
    if (at == std::string::npos) Fault("the printout lacks body line " + std::to_string(i));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t pick = data[0];
  const uint8_t actions = data[1];
  const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  // A memo whose text shows as one the script watches the screen for would fool the script:
  // each watched text is looked for in its own place, and a run it fooled is not judged.
  bool fooled = false;
  if (bytes.find("in line No line number in module ZIMVEL") != std::string::npos) return 0;
  const std::vector<ModelMemo> memos = ModelMemos(bytes);
  const size_t count = memos.size();

  // Mostly a memo's number (or one past the last); now and then an answer that is none.
  static const char* const kOddAnswers[] = {"0", "-1", "1.5", "2.5", "abc", ""};
  std::string answer;
  int chosen = 0;  // 1-based, when the answer names a memo
  if (pick < 224 || count == 0) {
    chosen = 1 + static_cast<int>(pick % (count + 1));
    answer = std::to_string(chosen);
    if (static_cast<size_t>(chosen) > count) chosen = 0;
  } else {
    answer = kOddAnswers[pick % std::size(kOddAnswers)];
  }
  const bool print = (actions & 4) != 0;
  const bool remove = (actions & 8) != 0;

  // A press whose moment never comes idles the script a long while before it gives up, so
  // only what must come is scripted; what must not come shows on the screen at the end. The
  // script also gives up on a wait of more than a few thousand seconds without a press: a key
  // stops a list or a body that long.
  constexpr size_t kLong = 1000;
  Headless h;
  h.dir.Write("Zimvel.Txt", bytes);
  ScriptedTerminal& terminal = h.terminal;
  terminal.PressAtNextWait(KeyStroke::Function(1));
  if ((actions & 1) != 0 || count > kLong) terminal.PressAtNextWait(KeyStroke::Char(' '));
  std::string typed = answer + "\r";
  if ((actions & 2) != 0 || (chosen != 0 && memos[chosen - 1].lines.size() > kLong)) typed += "x";
  bool listed = false;
  if (count > 0) {
    terminal.DoWhenShown(
        "Enter A Left Reference #: ",
        [&] {
          if (h.Text(22, 2, 26) != "Enter A Left Reference #: ") {
            fooled = true;
            return;
          }
          listed = true;
          if (static_cast<size_t>(h.program.view.memo_count) != count) {
            Fault("the list counts " + std::to_string(h.program.view.memo_count) + " memos, not " +
                  std::to_string(count));
          }
        },
        ScriptedTerminal::Keys(typed));
  }
  std::vector<KeyStroke> on_bar;
  if (print) on_bar.push_back(KeyStroke::Function(5));
  if (remove) on_bar.push_back(KeyStroke::Function(9));
  bool shown = false;
  if (chosen != 0) {
    terminal.DoWhenShown(
        "F9 > Remove Memo",
        [&] {
          if (h.Text(22, 58, 16) != "F9 > Remove Memo") {
            fooled = true;
            return;
          }
          shown = true;
          if (h.program.view.chosen_title != memos[chosen - 1].lines[0]) {
            Fault("memo " + std::to_string(chosen) + " shows another title");
          }
        },
        on_bar);
  }
  bool removed = false;
  if (remove && chosen != 0) {
    terminal.DoWhenShown("} Removed!", [&] {
      removed = h.Text(10, 8, 7) == "Memo { ";
      fooled = fooled || !removed;
    });
    terminal.StopWhenShown("} Removed!");
  }
  h.Run();
  if (fooled) return 0;

  if (h.Shows("in line No line number in module ZIMVEL")) {
    Fault("a failure report: " + h.Text(1) + " ... " + h.Text(25));
  }
  if (count == 0 && h.Text(22, 2, 26) == "Enter A Left Reference #: ") Fault("a list of no memo");
  if (count > 0 && !listed) Fault("no list of the memos");
  if (chosen == 0 && h.Text(22, 58, 16) == "F9 > Remove Memo") {
    Fault("a memo screen for '" + answer + "'");
  }
  if (chosen != 0 && !shown) Fault("no memo screen for memo " + std::to_string(chosen));
  const std::string after = h.dir.Read("Zimvel.Txt");
  if (remove && chosen != 0) {
    if (!removed) Fault("the removal was not reported");
    if (after != zimvel::model::WithoutMemo(bytes, chosen - 1)) Fault("the removal's new file");
  } else if (after != bytes) {
    Fault("the data file changed without a removal");
  }
  if (access(h.Path("Memox.Bak").c_str(), F_OK) == 0) Fault("a scratch file is left");
  // F9 pressed with F5 enters the removal at the print's next step, which ends the print.
  if (print && !remove && chosen != 0) CheckPrintout(memos[chosen - 1], h.PrinterBytes());
  return 0;
}
