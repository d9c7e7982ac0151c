// The rules of writing on the screen model: line ends, wrapping, the fit test, control
// characters, the band, clearing, cursor limits, advancing to a column and the number field.
#include "shell/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "base/failure.h"

namespace zimvel {
namespace {

// Row and column compared as one value, so a failed check covers both. The column can also be
// kWrapPending, after a character has been written in column 80.
struct Cursor {
  int row;
  int column;
  friend bool operator==(Cursor, Cursor) = default;
};
Cursor At(const ScreenModel& s) {
  return {s.Row(), s.Column()};
}

// Checks both the code and the text of the failure. A missing failure is recorded without ending
// the test, so the calls after it are still checked; an exception of another type is not caught
// here.
void ExpectIllegal(auto&& call) {
  try {
    call();
    ADD_FAILURE() << "expected Illegal function call";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.Code(), static_cast<int>(FailureCode::kIllegalFunctionCall));
    EXPECT_STREQ(failure.Message(), "Illegal function call");
  }
}

// A screen with every row filled with its own letter, so moved and kept rows show.
ScreenModel Lettered() {
  ScreenModel s;
  s.ResetScrollWindow();
  for (int row = 1; row <= kRows; ++row) {
    s.MoveCursor(row, 1);
    // One letter short of the full row, so no wrap is left pending and column 80 stays blank. Row
    // 1 holds A and row 25 holds Y. The band is left at rows 1 to 25, so tests that need a
    // narrower one set it afterwards.
    s.WriteChars(std::string(kColumns - 1, static_cast<char>('A' + row - 1)));
  }
  return s;
}

TEST(ScreenModel, StartsBlankInColourSevenWithBandOneToTwentyFour) {
  ScreenModel s;
  EXPECT_EQ(s.RowText(1), std::string(80, ' '));
  EXPECT_EQ(s.At(25, 80).attr, 7);
  EXPECT_EQ(s.BandTop(), 1);
  // A new screen keeps row 25 out of the band, unlike ResetScrollWindow, which takes it in.
  EXPECT_EQ(s.BandBottom(), 24);
  EXPECT_EQ(s.Cursor(), CursorShape::kHidden);
}

TEST(ScreenModel, EightyCharactersAndLineEndMoveDownOneRowOnly) {
  ScreenModel s;
  // The second argument asks for a line end after the text. The 80th character leaves the wrap
  // pending, and the line end uses it up; if the cursor had already wrapped, row 2 would be
  // skipped.
  s.WriteText(std::string(80, 'x'), true);
  EXPECT_EQ(At(s), (Cursor{2, 1}));
  EXPECT_EQ(s.RowText(2), std::string(80, ' '));
}

TEST(ScreenModel, EightyFirstCharacterWrapsAndLineEndMovesOnceMore) {
  ScreenModel s;
  // The y carries out the wrap to row 2, so the line end then leaves from there.
  s.WriteText(std::string(80, 'x') + "y", true);
  EXPECT_EQ(s.At(2, 1).ch, 'y');
  EXPECT_EQ(At(s), (Cursor{3, 1}));
}

TEST(ScreenModel, WrapStaysPendingUntilTheNextPrintableCharacter) {
  ScreenModel s;
  s.WriteText(std::string(80, 'x'), false);
  EXPECT_EQ(At(s), (Cursor{1, kWrapPending}));
  s.WriteChars("z");
  EXPECT_EQ(s.At(2, 1).ch, 'z');
}

// The field takes 8 columns and leaves 72. A text of 73 does not fit, so a line end comes first
// and the rest of row 1 stays blank.
TEST(ScreenModel, FitTestAfterTheNumberField) {
  // 72 characters after "#,### > " fill the row to column 80; 73 start on the next row.
  ScreenModel fits;
  fits.WriteNumberField("#,### > ", 1);
  fits.WriteText(std::string(72, 't'), false);
  EXPECT_EQ(fits.RowText(1), "    1 > " + std::string(72, 't'));

  ScreenModel spills;
  spills.WriteNumberField("#,### > ", 1);
  spills.WriteText(std::string(73, 't'), false);
  EXPECT_EQ(spills.RowText(1), "    1 > " + std::string(72, ' '));
  EXPECT_EQ(spills.RowText(2), std::string(73, 't') + std::string(7, ' '));
}

TEST(ScreenModel, FitTestRules) {
  ScreenModel s;
  s.MoveCursor(5, 1);
  // Too long for a row wherever it starts, so a line end would gain nothing. It begins on row 5
  // and wraps from there.
  s.WriteText(std::string(300, 'a'), false);  // from column 1: no line end first
  EXPECT_EQ(s.At(5, 1).ch, 'a');
  s.MoveCursor(10, 40);
  s.WriteText("", false);  // an empty text never moves the cursor
  EXPECT_EQ(At(s), (Cursor{10, 40}));
  // Columns 40 to 80 are 41 cells, so the text fits exactly.
  s.WriteText(std::string(41, 'b'), false);  // 41 left on the row: fits
  EXPECT_EQ(s.At(10, 80).ch, 'b');
}

TEST(ScreenModel, ControlCharacters) {
  struct Case {
    const char* name;
    Cursor from;
    std::string text;
    Cursor to;
  };
  // The numbers in the names are decimal character codes: 28 to 31 are \x1c to \x1f. Tab stops lie
  // 8 apart, at 1, 9, 17 and so on. From column 80 a tab has room for one blank and leaves the
  // wrap pending.
  const Case cases[] = {
      {"bell does not move", {5, 10}, "\a", {5, 10}},
      {"tab from column 1", {5, 1}, "\t", {5, 9}},
      {"tab from a stop writes at least one blank", {5, 9}, "\t", {5, 17}},
      {"tab from column 80", {5, 80}, "\t", {5, kWrapPending}},
      {"line feed is a line end", {5, 10}, "\n", {6, 1}},
      {"carriage return is a line end", {5, 10}, "\r", {6, 1}},
      {"11 homes to the band top", {5, 10}, "\v", {4, 1}},
      {"28 moves right", {5, 10}, "\x1c", {5, 11}},
      {"28 at column 80 goes to the next row inside the band", {5, 80}, "\x1c", {6, 1}},
      {"28 at column 80 on the band bottom stays", {21, 80}, "\x1c", {21, 80}},
      {"29 moves left", {5, 10}, "\x1d", {5, 9}},
      {"29 at column 1 goes to the row above inside the band", {5, 1}, "\x1d", {4, 80}},
      {"29 at column 1 on the band top stays", {4, 1}, "\x1d", {4, 1}},
      {"30 moves up", {5, 10}, "\x1e", {4, 10}},
      {"30 never passes the band top", {4, 10}, "\x1e", {4, 10}},
      {"31 moves down", {20, 10}, "\x1f", {21, 10}},
      {"31 never passes the band bottom", {21, 10}, "\x1f", {21, 10}},
      {"31 outside the band does nothing", {25, 10}, "\x1f", {25, 10}},
  };
  for (const Case& c : cases) {
    ScreenModel s;
    // Has to come before the cursor move, because setting the band sends the cursor to its top.
    // Rows 4 and 21 are the edges the cases run into.
    s.SetScrollWindow(4, 21);
    s.MoveCursor(c.from.row, c.from.column);
    s.WriteChars(c.text);
    EXPECT_EQ(At(s), c.to) << c.name;
  }
}

TEST(ScreenModel, ControlCharactersThatShowAsGlyphsAndTheBell) {
  ScreenModel s;
  s.WriteChars(std::string("\x01\x08\x1b\x0e", 4));
  // These bytes are stored as ordinary characters, one cell each; 8 does not step back and 27 does
  // not start a sequence.
  EXPECT_EQ(s.RowText(1).substr(0, 4), std::string("\x01\x08\x1b\x0e", 4));
  s.WriteChars("\a\a");
  // Taking the bells also resets the count, so the second call finds none.
  EXPECT_EQ(s.TakeBells(), 2);
  EXPECT_EQ(s.TakeBells(), 0);
}

TEST(ScreenModel, TabBlanksAndFormFeedClears) {
  ScreenModel s = Lettered();
  s.MoveCursor(1, 3);
  // A tab writes blanks over what was there; it does not merely move the cursor.
  s.WriteChars("\t");
  EXPECT_EQ(s.RowText(1).substr(0, 9), "AA      A");  // blanks in columns 3 to 8
  // Brings the cursor into the band. The form feed then clears the band and leaves row 3 above it
  // alone.
  s.SetScrollWindow(4, 21);
  s.WriteChars("\f");
  EXPECT_EQ(s.RowText(4), std::string(80, ' '));
  EXPECT_EQ(s.RowText(3).front(), 'C');
}

TEST(ScreenModel, LineEndOnTheBandBottomScrollsTheBandOnly) {
  ScreenModel s = Lettered();
  // Chosen after the letters are written, so the row filled in by the scroll can be told from the
  // old ones. Background 1 goes in the high half of the attribute and foreground 2 in the low
  // half, giving 0x12.
  s.SetColour(2, 1);
  s.SetScrollWindow(4, 21);
  s.MoveCursor(21, 5);
  s.LineEnd();
  EXPECT_EQ(At(s), (Cursor{21, 1}));
  EXPECT_EQ(s.RowText(3).front(), 'C');   // header kept
  EXPECT_EQ(s.RowText(4).front(), 'E');   // row 4 lost, 5 moved up
  EXPECT_EQ(s.RowText(20).front(), 'U');  // row 21 moved up
  EXPECT_EQ(s.RowText(21), std::string(80, ' '));
  EXPECT_EQ(s.At(21, 1).attr, 0x12);      // filled in the colour in force
  EXPECT_EQ(s.RowText(22).front(), 'V');  // bar row kept
}

TEST(ScreenModel, LineEndOnRowTwentyFiveGoesToTheBandBottomAndScrolls) {
  ScreenModel s = Lettered();
  s.SetScrollWindow(4, 21);
  s.MoveCursor(25, 7);
  // Row 25 lies below the band, so the line end acts as if it came from the band's last row: rows
  // 4 to 21 scroll and row 25 keeps its text.
  s.LineEnd();
  EXPECT_EQ(At(s), (Cursor{21, 1}));
  EXPECT_EQ(s.RowText(4).front(), 'E');
  EXPECT_EQ(s.RowText(25).front(), 'Y');
}

TEST(ScreenModel, ClearScreenWithANarrowBandKeepsTheRowsOutsideButRowTwentyFive) {
  ScreenModel s = Lettered();
  s.SetScrollWindow(4, 21);
  s.SetColour(10, 0);
  s.ClearScreen();
  EXPECT_EQ(At(s), (Cursor{4, 1}));
  for (int row : {1, 2, 3, 22, 23, 24}) EXPECT_NE(s.RowText(row).front(), ' ') << row;
  for (int row : {4, 12, 21, 25}) {
    EXPECT_EQ(s.RowText(row), std::string(80, ' ')) << row;
    // Column 80 shows that the fill in the current colour reaches the end of the row.
    EXPECT_EQ(s.At(row, 80).attr, 10) << row;
  }
}

// The cursor may go to the rows of the band and to row 25, in columns 1 to 80. Rows 3 and 22 are
// on the screen but are refused while the band is 4 to 21.
TEST(ScreenModel, CursorMoveLimits) {
  ScreenModel s;
  s.SetScrollWindow(4, 21);
  ExpectIllegal([&] { s.MoveCursor(22, 1); });
  ExpectIllegal([&] { s.MoveCursor(3, 1); });
  ExpectIllegal([&] { s.MoveCursor(5, 0); });
  ExpectIllegal([&] { s.MoveCursor(5, 81); });
  s.MoveCursor(25, 80);
  EXPECT_EQ(At(s), (Cursor{25, 80}));
  s.MoveCursor(21, 1);
  EXPECT_EQ(At(s), (Cursor{21, 1}));
}

TEST(ScreenModel, BandsAndTheirLimits) {
  ScreenModel s;
  s.MoveCursor(10, 10);
  s.SetScrollWindow(4, 21);
  EXPECT_EQ(At(s), (Cursor{4, 1}));
  s.ResetScrollWindow();
  // Each change of the band homes the cursor to the new top row.
  EXPECT_EQ(At(s), (Cursor{1, 1}));
  EXPECT_EQ(s.BandBottom(), 25);
  ExpectIllegal([&] { s.SetScrollWindow(0, 10); });
  // A band whose bottom lies above its top is refused, just as one reaching outside rows 1 to 25
  // is.
  ExpectIllegal([&] { s.SetScrollWindow(10, 9); });
  ExpectIllegal([&] { s.SetScrollWindow(1, 26); });
}

TEST(ScreenModel, ColoursAndTheAttributeRule) {
  struct Case {
    int foreground, background;
    uint8_t attr;
  };
  // The foreground's low four bits are kept, and 16 or more sets the top bit: 25 is 16 plus 9,
  // giving 0x89. The background counts modulo 8, so 15 on 9 is 15 on 1, or 0x1F.
  const Case cases[] = {{7, 0, 0x07},  {10, 0, 0x0A},  {25, 0, 0x89}, {28, 0, 0x8C},
                        {15, 9, 0x1F}, {31, 15, 0xFF}, {16, 0, 0x80}};
  for (const Case& c : cases) {
    ScreenModel s;
    s.SetColour(c.foreground, c.background);
    s.WriteChars("x");
    EXPECT_EQ(s.At(1, 1).attr, c.attr) << c.foreground << " on " << c.background;
  }
  ScreenModel s;
  ExpectIllegal([&] { s.SetColour(32, 0); });
  ExpectIllegal([&] { s.SetColour(-1, 0); });
  ExpectIllegal([&] { s.SetColour(7, 16); });
}

TEST(ScreenModel, AdvanceToColumn) {
  struct Case {
    int from, n;
    int blanks;
    bool line_end;
    int to;
  };
  // A target below 1 becomes 1, and one beyond 80 is taken modulo 80, so 100 aims at column 20. A
  // line end comes only when the cursor is already past the target; standing on it does nothing.
  const Case cases[] = {
      {17, 22, 5, false, 22},  // the legend gap of the main menu
      {30, 22, 21, true, 22},  // already past: line end, then blanks from column 1
      {22, 22, 0, false, 22}, {5, 0, 0, true, 1},       // 0 and negatives aim at column 1
      {1, -4, 0, false, 1},   {1, 100, 19, false, 20},  // beyond the row: n mod 80
  };
  for (const Case& c : cases) {
    ScreenModel s = Lettered();
    s.MoveCursor(10, c.from);
    s.AdvanceToColumn(c.n);
    const int row = c.line_end ? 11 : 10;
    EXPECT_EQ(s.Row(), row) << c.from << "->" << c.n;
    EXPECT_EQ(s.Column(), c.to) << c.from << "->" << c.n;
    const int start = c.line_end ? 1 : c.from;
    EXPECT_EQ(s.RowText(row).substr(start - 1, c.blanks), std::string(c.blanks, ' '));
    // The target cell must still hold its letter, as one blank too many would erase it. Column 80
    // is left out because Lettered never fills it.
    if (c.blanks > 0 && c.to <= 79) {
      EXPECT_NE(s.At(row, c.to).ch, ' ');
    }
  }
}

TEST(ScreenModel, NumberField) {
  struct Case {
    double number;
    const char* shown;
  };
  // "#,###" gives five places, filled from the right. A number that needs more is shown in full
  // behind a percent sign, widening the field: 12345 takes six places plus the sign.
  const Case cases[] = {{1, "    1 > "},    {12, "   12 > "},      {999, "  999 > "},
                        {1000, "1,000 > "}, {12345, "%12,345 > "}, {1234567, "%1,234,567 > "}};
  for (const Case& c : cases) {
    ScreenModel s;
    s.WriteNumberField("#,### > ", c.number);
    EXPECT_EQ(s.RowText(1).substr(0, std::string(c.shown).size()), c.shown) << c.number;
    EXPECT_EQ(s.Column(), static_cast<int>(std::string(c.shown).size()) + 1);
  }
  ScreenModel short_tail;
  // The text after the mask is written as it stands: five places and " >" make 7 columns, so the
  // cursor ends on 8.
  short_tail.WriteNumberField("#,### >", 7);
  EXPECT_EQ(short_tail.Column(), 8);
  EXPECT_EQ(ScreenModel::NumberFieldText(1e10).front(), '%');
}

TEST(ScreenModel, NumberFieldHasNoFitTestAndWraps) {
  ScreenModel s;
  s.MoveCursor(1, 76);
  // The field needs 8 columns and only 5 are left. Ordinary text would start on the next row, but
  // here the digits fill columns 76 to 80 and the tail wraps.
  s.WriteNumberField("#,### > ", 42);
  EXPECT_EQ(s.RowText(1).substr(75), "   42");
  EXPECT_EQ(s.RowText(2).substr(0, 3), " > ");
}

}  // namespace
}  // namespace zimvel
