// The screen as plain data: 25 rows of 80 cells, each one code page 437 byte and one attribute
// byte, with the colour in force, the cursor and the scroll band. Every rule of writing text
// lives here, with no terminal behind it; what this model holds is what the user sees.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zimvel {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kWrapPending = kColumns + 1;  // cursor column after a write into column 80

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 7;
  friend bool operator==(Cell, Cell) = default;
};

// Foreground 0..31 (16 and up blink) on background 0..15.
struct Colour {
  int foreground = 7;
  int background = 0;
  // Bits 0-3 foreground, 4-6 background, 7 blink.
  uint8_t Attribute() const {
    return static_cast<uint8_t>(foreground % 16 + 16 * (background % 8) +
                                (foreground >= 16 ? 128 : 0));
  }
};

enum class CursorShape : uint8_t { kHidden, kUnderline, kHalfBlock };

// Each mutator checks its limits and throws Failure("Illegal function call") outside them.
class ScreenModel {
 public:
  ScreenModel();

  // --- What is shown -------------------------------------------------------------------------
  const Cell& At(int row, int column) const { return cells_[Index(row, column)]; }
  std::string RowText(int row) const;  // the 80 character bytes of a row
  int Row() const { return row_; }
  int Column() const { return column_; }  // kWrapPending while a wrap is pending
  int BandTop() const { return top_; }
  int BandBottom() const { return bottom_; }
  Colour ColourInForce() const { return colour_; }
  CursorShape Cursor() const { return cursor_; }
  // Grows with every change of cells or cursor, so a drawer can tell whether to draw.
  uint64_t Version() const { return version_; }
  // How many times the bell was rung since the last call; resets the count.
  int TakeBells();
  // Rung since the last TakeBells.
  bool BellsPending() const { return bells_ > 0; }

  // --- Console operations --------------------------------------------------------------------
  void SetColour(int foreground, int background);
  void MoveCursor(int row, int column);
  void ClearScreen();
  void SetScrollWindow(int top, int bottom);
  void ResetScrollWindow();
  // Band to the whole screen with the cursor left where it is: the system's own output.
  void ReleaseBand();
  // Writes the text with the fit test, then a line end when asked.
  void WriteText(std::string_view text, bool line_end);
  // Writes characters from the cursor as they are: no fit test, control codes act.
  void WriteChars(std::string_view text);
  void LineEnd();
  // Blanks up to column n (a line end first when the cursor is already past it).
  void AdvanceToColumn(int n);
  // The five-position field "#,###" with the format's tail; no fit test, no line end.
  void WriteNumberField(std::string_view format, double number);
  void SetCursorShape(CursorShape shape);

  // --- For the line editor's echo ------------------------------------------------------------
  // Stores a byte as its glyph (control codes included), wrapping and scrolling like text.
  void PutGlyph(uint8_t ch) { PutPrintable(ch); }
  // Puts the cursor on a cell the echo has drawn; no band limits.
  void PlaceCursor(int row, int column);
  // How often the band has scrolled, so the echo can follow its text up the screen.
  uint64_t Scrolls() const { return scrolls_; }

  // The text of the field alone, e.g. "    1", "1,000", "%12,345".
  static std::string NumberFieldText(double number);

 private:
  static int Index(int row, int column) { return (row - 1) * kColumns + (column - 1); }
  void PutPrintable(uint8_t ch);
  void PutControl(uint8_t ch);
  void ScrollBand();
  void FillRow(int row);

  std::array<Cell, kRows * kColumns> cells_{};
  Colour colour_{};
  int row_ = 1;
  int column_ = 1;
  int top_ = 1;
  int bottom_ = kRows - 1;
  CursorShape cursor_ = CursorShape::kHidden;
  int bells_ = 0;
  uint64_t version_ = 0;
  uint64_t scrolls_ = 0;
};

}  // namespace zimvel
