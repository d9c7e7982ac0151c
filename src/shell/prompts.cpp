#include "shell/prompts.h"

#include <algorithm>
#include <string>

#include "shell/line_editor.h"
#include "shell/number_reader.h"
#include "shell/transfers.h"

namespace zimvel {
namespace {

// The closing steps shared by a failure and a break: the files closed, a line end, the request
// for a key, which is waited for and thrown away with everything typed before it.
void AwaitReturnToSystem(Console& console, const CloseFiles& close_files) {
  console.PaintBeforeWaiting();  // closing writes out what files hold: the report shows meanwhile
  close_files();
  ScreenModel& screen = console.Screen();
  screen.LineEnd();
  screen.WriteChars("Press any key to return to system");
  console.DiscardTypedKeys();
  console.WaitForAnyKeyPress();
  screen.LineEnd();
  console.Flush();
}

// The report is plain system output: the whole screen scrolls and the colour is the system's.
void UseSystemOutput(Console& console) {
  console.Traps().DropAll();  // no key is trapped any more: the key that ends it is any key
  ScreenModel& screen = console.Screen();
  screen.ReleaseBand();
  screen.SetColour(7, 0);
  screen.SetCursorShape(CursorShape::kHidden);
}

// The echo of the edited text on the screen: it starts where the prompt ended, wraps at
// column 80 and scrolls the band like written text, and follows its first row up as it scrolls.
class Echo {
 public:
  explicit Echo(ScreenModel& screen) : screen_(screen) {
    if (screen_.Column() == kWrapPending) screen_.LineEnd();
    row_ = screen_.Row();
    column_ = screen_.Column();
  }

  void Show(const LineEditor& editor) {
    const std::string& text = editor.Text();
    const uint64_t scrolls = screen_.Scrolls();
    screen_.PlaceCursor(row_, column_);
    for (char c : text) screen_.PutGlyph(static_cast<uint8_t>(c));
    for (size_t i = text.size(); i < shown_; ++i) screen_.PutGlyph(' ');
    shown_ = text.size();
    row_ -= static_cast<int>(screen_.Scrolls() - scrolls);
    PlaceAt(editor.Cursor(), text.size());
    screen_.SetCursorShape(editor.InsertMode() ? CursorShape::kHalfBlock : CursorShape::kUnderline);
  }

  // The cursor onto the cell of a text position, scrolling once when it lies past the band.
  // Past a text that ends in column 80 the wrap is pending, as after written text: the cursor
  // stays on that row, so that the line end after Enter moves down one row only.
  void PlaceAt(size_t position, size_t length) {
    const int offset = column_ - 1 + static_cast<int>(position);
    if (position == length && position > 0 && offset % kColumns == 0) {
      screen_.PlaceCursor(std::min(row_ + offset / kColumns - 1, kRows), kWrapPending);
      return;
    }
    int row = row_ + offset / kColumns;
    if (row > screen_.BandBottom() && row_ <= screen_.BandBottom()) {
      screen_.PlaceCursor(screen_.BandBottom(), kColumns);
      screen_.LineEnd();
      --row_;
      row = screen_.BandBottom();
    }
    screen_.PlaceCursor(std::min(row, kRows), offset % kColumns + 1);
  }

 private:
  ScreenModel& screen_;
  int row_;
  int column_;
  size_t shown_ = 0;
};

void ShowBells(Console& console, LineEditor& editor) {
  for (int bells = editor.TakeBells(); bells > 0; --bells) console.Screen().WriteChars("\a");
}

}  // namespace

std::string AskLine(Console& console, std::string_view prompt) {
  console.Step();
  ScreenModel& screen = console.Screen();
  screen.WriteChars(prompt);
  LineEditor editor;
  Echo echo(screen);
  echo.Show(editor);
  for (;;) {
    const LineEditor::Outcome outcome = editor.Press(console.WaitForTypedKey());
    ShowBells(console, editor);
    if (outcome == LineEditor::Outcome::kBreak) {
      echo.PlaceAt(editor.Text().size(), editor.Text().size());
      screen.SetCursorShape(CursorShape::kHidden);
      screen.WriteChars("*Break*");
      throw BreakRequest{};
    }
    echo.Show(editor);
    if (outcome == LineEditor::Outcome::kEnter) break;
  }
  screen.SetCursorShape(CursorShape::kHidden);
  screen.LineEnd();
  // No trap check here: the caller stores the line first, and its next step checks.
  return editor.Text();
}

float AskNumber(Console& console, std::string_view prompt) {
  for (;;) {
    const NumberReading reading = ReadNumber(AskLine(console, prompt));
    if (reading.status == NumberReading::Status::kNumber) return reading.value;
    ScreenModel& screen = console.Screen();
    if (reading.status == NumberReading::Status::kOverflow) {
      screen.LineEnd();
      screen.WriteChars("Overflow");
    }
    screen.LineEnd();
    screen.WriteChars("Redo from start");
    screen.LineEnd();
  }
}

Answer WaitForYesOrNo(Console& console, std::string& keystroke, std::optional<MonoTime> deadline) {
  for (;;) {
    keystroke = console.ReadKey();
    const std::string answer = console.UpperCase(keystroke);
    if (answer == "N") return Answer::kNo;
    // The limit is tested before the yes, so a Y read as it passes still counts.
    const bool too_late = deadline && console.ClockSource().Monotonic() >= *deadline;
    if (answer == "Y") return Answer::kYes;
    if (too_late) return Answer::kNone;
    console.Idle(deadline);
  }
}

std::string FailureReportLine(const Failure& failure) {
  return std::string(failure.Message()) + " in line No line number in module ZIMVEL   at address " +
         failure.Address();
}

int ReportFailure(Console& console, const Failure& failure, const CloseFiles& close_files) {
  UseSystemOutput(console);
  ScreenModel& screen = console.Screen();
  screen.LineEnd();
  screen.WriteChars(FailureReportLine(failure));
  screen.LineEnd();
  AwaitReturnToSystem(console, close_files);
  return kFailureStatus;
}

int ReportBreak(Console& console, const CloseFiles& close_files) {
  UseSystemOutput(console);
  AwaitReturnToSystem(console, close_files);
  return kBreakStatus;
}

}  // namespace zimvel
