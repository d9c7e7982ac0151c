/*
 * Applies text, control codes and cursor moves to a grid of cells held in memory. WriteText and
 * WriteChars pass each byte to PutPrintable or PutControl, which move on through LineEnd; that
 * scrolls the band when the cursor stands on its bottom row. Cells take the colour in force when
 * they are written, so SetColour has to come before the text. Changes to cells or cursor raise
 * version_, while bells are only counted until TakeBells collects them.
 */
#include "shell/screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/failure.h"
#include "base/text.h"

namespace zimvel {
namespace {

void Require(bool ok, SourcePlace where = SourcePlace::Here()) {
  if (!ok) throw Failure(FailureCode::kIllegalFunctionCall, where);
}

// Must list the same codes as the switch in PutControl; other bytes below 32 are stored as glyphs.
bool IsControl(uint8_t ch) {
  switch (ch) {
    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 28:
    case 29:
    case 30:
    case 31:
      return true;
    default:
      return false;
  }
}

}  // namespace

ScreenModel::ScreenModel() {
  cells_.fill(Cell{' ', colour_.Attribute()});
}

std::string ScreenModel::RowText(int row) const {
  std::string text(kColumns, ' ');
  for (int column = 1; column <= kColumns; ++column) {
    text[column - 1] = static_cast<char>(At(row, column).ch);
  }
  return text;
}

int ScreenModel::TakeBells() {
  return std::exchange(bells_, 0);
}

void ScreenModel::SetColour(int foreground, int background) {
  Require(foreground >= 0 && foreground <= 31 && background >= 0 && background <= 15);
  colour_ = {foreground, background};
}

void ScreenModel::MoveCursor(int row, int column) {
  // Row 25 is accepted even when it lies outside the band, but column 81, the pending wrap, is
  // refused.
  Require(((row >= top_ && row <= bottom_) || row == kRows) && column >= 1 && column <= kColumns);
  row_ = row;
  column_ = column;
  ++version_;
}

void ScreenModel::FillRow(int row) {
  std::fill_n(cells_.begin() + Index(row, 1), kColumns, Cell{' ', colour_.Attribute()});
}

void ScreenModel::ClearScreen() {
  for (int row = top_; row <= bottom_; ++row) FillRow(row);
  FillRow(kRows);
  row_ = top_;
  column_ = 1;
  ++version_;
}

void ScreenModel::SetScrollWindow(int top, int bottom) {
  Require(top >= 1 && top <= bottom && bottom <= kRows);
  top_ = top;
  bottom_ = bottom;
  row_ = top;
  column_ = 1;
  ++version_;
}

void ScreenModel::ResetScrollWindow() {
  SetScrollWindow(1, kRows);
}

void ScreenModel::ReleaseBand() {
  top_ = 1;
  bottom_ = kRows;
}

void ScreenModel::ScrollBand() {
  ++scrolls_;
  // Copying forwards is right here because the target starts before the source. In a band of one
  // row the range is empty and the row is just blanked.
  std::copy(cells_.begin() + Index(top_ + 1, 1), cells_.begin() + Index(bottom_ + 1, 1),
            cells_.begin() + Index(top_, 1));
  FillRow(bottom_);
}

void ScreenModel::LineEnd() {
  column_ = 1;
  // Row 25 below a shorter band leads back into it: with a band of 3 to 20, the band scrolls and
  // the cursor lands on row 20.
  if (row_ == kRows) row_ = bottom_;
  if (row_ == bottom_) {
    ScrollBand();
  } else if (row_ < kRows) {
    ++row_;
  }
  ++version_;
}

void ScreenModel::PutPrintable(uint8_t ch) {
  // The wrap waits for the next byte, so filling column 80 of the bottom row does not scroll yet.
  if (column_ == kWrapPending) LineEnd();
  cells_[Index(row_, column_)] = Cell{ch, colour_.Attribute()};
  ++column_;
  ++version_;
}

void ScreenModel::PutControl(uint8_t ch) {
  // A pending wrap counts as standing on column 80 for the cursor moves.
  const int column = std::min(column_, kColumns);
  const bool in_band = row_ >= top_ && row_ <= bottom_;
  switch (ch) {
    case 7:
      ++bells_;
      return;
    case 9:
      // Writes at least one blank, up to column 9, 17 and so on: from column 3 that is six. From
      // column 73 it stops with the wrap pending.
      do PutPrintable(' ');
      while ((column_ - 1) % 8 != 0);
      return;
    case 10:
    case 13:
      LineEnd();
      return;
    case 11:
      row_ = top_;
      column_ = 1;
      break;
    case 12:
      ClearScreen();
      return;
    case 28:
      if (column < kColumns) {
        // At column 80 of the band's bottom row the cursor stays put; it never scrolls.
        column_ = column + 1;
      } else if (in_band && row_ < bottom_) {
        ++row_;
        column_ = 1;
      } else {
        column_ = column;
      }
      break;
    case 29:
      if (column > 1) {
        column_ = column - 1;
      } else if (in_band && row_ > top_) {
        --row_;
        column_ = kColumns;
      }
      break;
    case 30:
      if (in_band && row_ > top_) --row_;
      column_ = column;
      break;
    case 31:
      if (in_band && row_ < bottom_) ++row_;
      column_ = column;
      break;
  }
  ++version_;
}

void ScreenModel::WriteChars(std::string_view text) {
  for (char c : text) {
    const auto ch = static_cast<uint8_t>(c);
    if (IsControl(ch)) {
      PutControl(ch);
    } else {
      PutPrintable(ch);
    }
  }
}

void ScreenModel::WriteText(std::string_view text, bool line_end) {
  // From column 71 ten bytes fit and eleven start a new line. At column 1 longer text simply
  // wraps.
  if (column_ != 1 && static_cast<int>(text.size()) > kWrapPending - column_) LineEnd();
  WriteChars(text);
  if (line_end) LineEnd();
}

void ScreenModel::AdvanceToColumn(int n) {
  const int target = AdvanceTarget(n, kColumns);
  if (column_ > target) LineEnd();
  while (column_ < target) PutPrintable(' ');
}

std::string ScreenModel::NumberFieldText(double number) {
  char digits[64];
  // Rounds halves away from zero first, as "%.0f" alone may take 2.5 to 2.
  std::snprintf(digits, sizeof digits, "%.0f", std::round(number));
  std::string plain = digits;
  std::string grouped;
  const size_t length = plain.size();
  for (size_t i = 0; i < length; ++i) {
    if (i > 0 && (length - i) % 3 == 0) grouped += ',';
    grouped += plain[i];
  }
  // 1000 fills the field as "1,000"; 12345 gives "%12,345", and 12345678 is too long even for that
  // and gives "%1.234568E+07".
  if (grouped.size() <= 5) return std::string(5 - grouped.size(), ' ') + grouped;
  if (grouped.size() <= 9) return "%" + grouped;
  char exponential[32];
  std::snprintf(exponential, sizeof exponential, "%%%.6E", number);
  return exponential;
}

void ScreenModel::WriteNumberField(std::string_view format, double number) {
  constexpr std::string_view kField = "#,###";
  Require(format.substr(0, kField.size()) == kField);
  WriteChars(NumberFieldText(number));
  WriteChars(format.substr(kField.size()));
}

// Unchecked, since the echo also passes kWrapPending, which MoveCursor would refuse.
void ScreenModel::PlaceCursor(int row, int column) {
  row_ = row;
  column_ = column;
  ++version_;
}

void ScreenModel::SetCursorShape(CursorShape shape) {
  cursor_ = shape;
  ++version_;
}

}  // namespace zimvel
