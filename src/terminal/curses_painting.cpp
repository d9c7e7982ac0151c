// The curses terminal's painting: the screen model drawn at the top left in the colours the
// terminal has, the notice of a terminal too small, the cursor's shape, and repainting.
#include <curses.h>
#include <sys/ioctl.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "terminal/cell_look.h"
#include "terminal/curses_helpers.h"
#include "terminal/curses_terminal.h"

namespace zimvel {

using namespace curses_helpers;

namespace {

// PC colour number (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 white)
// to curses' order.
short CursesColour(int pc) {
  static constexpr short kOrder[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                      COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
  return kOrder[pc & 7];
}

bool SameRow(const ScreenModel& a, const ScreenModel& b, int row) {
  for (int c = 1; c <= kColumns; ++c) {
    if (!(a.At(row, c) == b.At(row, c))) return false;
  }
  return true;
}

}  // namespace

void CursesTerminal::SetUpColours() {
  if (!has_colors() || start_color() != OK) return;
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);  // so pair 0 and the margins are the PC's
  if (COLORS >= 16 && COLOR_PAIRS >= 1 + 8 * 16) {
    colours_ = ColourDepth::kSixteen;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 16; ++fg) {
        init_pair(PairFor(ColourDepth::kSixteen, fg, bg),
                  static_cast<short>(CursesColour(fg) + (fg >= 8 ? 8 : 0)), CursesColour(bg));
      }
    }
  } else if (COLOR_PAIRS >= 64) {
    // Eight colours, brightness as bold. White on black is pair 0, which cannot be set.
    colours_ = ColourDepth::kEight;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 8; ++fg) {
        const short pair = PairFor(ColourDepth::kEight, fg, bg);
        if (pair != 0) init_pair(pair, CursesColour(fg), CursesColour(bg));
      }
    }
  }
}

void CursesTerminal::ApplyResize() {
  winsize size = {};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  repaint_ = true;
  Paint();
}

void CursesTerminal::Redraw() {
  if (screen_ == nullptr) return;
  clearok(curscr, TRUE);
  repaint_ = true;
  Paint();
}

void CursesTerminal::Show(const ScreenModel& screen) {
  StartWatcher();
  if (have_model_ && !repaint_ && &screen == shown_from_ && screen.Version() == shown_version_) {
    return;
  }
  for (int r = 1; r <= kRows; ++r) {
    if (!have_model_ || !SameRow(shown_, screen, r)) rows_to_paint_.set(r - 1);
  }
  shown_ = screen;
  shown_from_ = &screen;
  shown_version_ = screen.Version();
  have_model_ = true;
  Paint();
}

void CursesTerminal::Bell() {
  beep();
}

void CursesTerminal::Paint() {
  if (screen_ == nullptr) return;
  const bool small = LINES < kRows || COLS < kColumns;
  if (small) {
    if (showing_notice_ && !repaint_) return;  // the notice depends on the size alone
    PaintNotice();
  } else {
    if (showing_notice_ || repaint_) {
      werase(stdscr);
      rows_to_paint_.set();
    }
    if (have_model_) PaintModel();
  }
  showing_notice_ = small;
  repaint_ = false;
  wnoutrefresh(stdscr);
  doupdate();
  UpdateCursor(!small && have_model_ && shown_.Cursor() != CursorShape::kHidden);
}

void CursesTerminal::PaintModel() {
  cchar_t row[kColumns];
  for (int r = 1; r <= kRows; ++r) {
    if (!rows_to_paint_.test(r - 1)) continue;  // curses still holds it as it was
    for (int c = 1; c <= kColumns; ++c) {
      const Cell cell = shown_.At(r, c);
      const CellLook look = LookOf(cell.attr, colours_);
      attr_t attrs = look.blink ? A_BLINK : A_NORMAL;
      if (look.bold) attrs |= A_BOLD;
      if (look.reverse) attrs |= A_REVERSE;
      const wchar_t text[2] = {glyphs_[cell.ch], L'\0'};
      setcchar(&row[c - 1], text, attrs, look.pair, nullptr);
    }
    mvwadd_wchnstr(stdscr, r - 1, 0, row, kColumns);
  }
  rows_to_paint_.reset();
  const int column = std::min(shown_.Column(), kColumns);  // a pending wrap sits on column 80
  wmove(stdscr, shown_.Row() - 1, column - 1);
}

void CursesTerminal::PaintNotice() {
  werase(stdscr);
  const std::vector<std::string> rows = TooSmallNotice(COLS, LINES);
  for (size_t row = 0; row < rows.size(); ++row) {
    mvwaddnstr(stdscr, static_cast<int>(row), 0, rows[row].c_str(),
               static_cast<int>(rows[row].size()));
  }
}

void CursesTerminal::UpdateCursor(bool visible) {
  const CursorShape shape = shown_.Cursor();
  // The Linux console knows no DECSCUSR; its "very visible" cursor is the larger one.
  int visibility = 0;
  if (visible) visibility = linux_console_ && shape == CursorShape::kHalfBlock ? 2 : 1;
  if (visibility != cursor_visibility_) {
    curs_set(visibility);
    cursor_visibility_ = visibility;
  }
  if (!visible || linux_console_ || shape_sent_ == shape) return;
  const int style = shape == CursorShape::kUnderline ? 4 : 2;  // steady underline, steady block
  std::string sequence;
  if (!cursor_style_.empty()) {
    sequence = Unpadded(tiparm(cursor_style_.c_str(), style));
  } else {
    sequence = "\x1b[" + std::to_string(style) + " q";
  }
  std::fflush(stdout);
  WriteAll(sequence);  // after doupdate, which has written out everything curses holds
  shape_sent_ = shape;
}

}  // namespace zimvel
