#include "compose/line_correction.h"

#include <cmath>
#include <optional>

#include "compose/memo_entry.h"
#include "program/frame.h"
#include "shell/prompts.h"
#include "store/end_mark.h"

namespace zimvel {
namespace {

// The slot a reference names: its nearest whole number, a half going to the even neighbour;
// none when that lies outside the table.
std::optional<int> SlotFor(float reference, int last_slot) {
  const double slot = std::nearbyint(static_cast<double>(reference));
  if (!(slot >= 0 && slot <= last_slot)) return std::nullopt;
  return static_cast<int>(slot);
}

// A replacement that would make the memo read back differently: the closing line must stay
// "**", and no earlier line may become one.
bool BreaksTheMemo(int slot, int line_count, const std::string& replacement) {
  if (slot == line_count) return !IsEndMark(replacement);
  return slot < line_count && IsEndMark(replacement);
}

// State B: back to the main menu on Y; on N the row is blanked and the retype goes on.
void OfferReturnToMainMenu(Program& program) {
  Console& console = program.console;
  console.MoveCursor(6, 1);
  console.SetColour(Ink::kLightGreen);
  console.WriteText("<< You Wish To Return To Main Menu  Y / N  >>", true);
  if (WaitForYesOrNo(console, program.values.keystroke) == Answer::kYes) program.Restart();
  BlankRow(program, 6);
}

// State C: shows the line and reads its replacement; an empty one keeps the line.
void Retype(Program& program, float reference) {
  Console& console = program.console;
  std::vector<std::string>& lines = program.compose.line_table;
  const std::optional<int> slot = SlotFor(reference, kLineTableSize);
  console.MoveCursor(6, 1);
  console.SetColour(Ink::kLightGreen);
  console.WriteText(slot ? lines[*slot] : std::string(), true);
  console.SetColour(Ink::kGreen);
  console.MoveCursor(8, 28);
  console.WriteText("( ReType Above Line )", true);
  console.MoveCursor(10, 1);
  console.SetColour(Ink::kWhite);
  const std::string held_line = slot ? lines[*slot] : std::string();
  std::string replacement = AskLine(console, "> ");
  if (!slot) return;  // no such slot: what was typed goes nowhere
  if (replacement.empty()) return;
  if (BreaksTheMemo(*slot, program.compose.line_count, replacement)) {
    console.WriteText("\a", false);
    lines[*slot] = held_line;
    return;
  }
  lines[*slot] = std::move(replacement);
}

// State D: true for another correction.
bool OfferAnotherCorrection(Program& program) {
  Console& console = program.console;
  BlankRow(program, kBarRow);
  console.MoveCursor(kBarRow, 20);
  console.SetColour(Ink::kGreen);
  console.WriteText("<< Another Modification   Y / N   >>", true);
  return WaitForYesOrNo(console, program.values.keystroke) == Answer::kYes;
}

}  // namespace

void LineCorrection(Program& program) {
  Console& console = program.console;
  do {
    HeaderFrame(program, Ink::kGrey);  // state A: the reference
    BlankRow(program, 6);
    console.MoveCursor(6, 3);
    console.SetColour(Ink::kGreen);
    const float reference = AskNumber(console, "Type Left Reference #:");
    if (reference < 1 || reference > static_cast<float>(program.compose.line_count)) {
      OfferReturnToMainMenu(program);
    }
    Retype(program, reference);
  } while (OfferAnotherCorrection(program));
  BlankRow(program, kBarRow);
  ComposeBar(program);
}

}  // namespace zimvel
