#include "shell/line_editor.h"

#include <utility>

namespace zimvel {
namespace {

bool IsWordChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Control codes that are typed into the text as they are.
bool IsTypedControl(uint8_t code) {
  switch (code) {
    case 1:
    case 4:
    case 15:
    case 16:
    case 17:
    case 19:
    case 22:
    case 23:
    case 24:
    case 25:
      return true;
    default:
      return false;
  }
}

}  // namespace

int LineEditor::TakeBells() {
  return std::exchange(bells_, 0);
}

LineEditor::Outcome LineEditor::Press(KeyStroke key) {
  return key.IsExtended() ? PressExtended(key.scan) : PressCharacter(key.code);
}

LineEditor::Outcome LineEditor::PressCharacter(uint8_t code) {
  if (code >= 32 || IsTypedControl(code)) {
    Type(code);
    return Outcome::kEditing;
  }
  switch (code) {
    case 13:
      insert_ = false;
      return Outcome::kEnter;
    case 3:
      insert_ = false;
      return Outcome::kBreak;
    case 8:
      Backspace();
      break;
    case 9:
      Tab();
      break;
    case 29:
      insert_ = false;
      Left();
      break;
    case 28:
      insert_ = false;
      Right();
      break;
    case 2:
      insert_ = false;
      WordLeft();
      break;
    case 6:
      insert_ = false;
      WordRight();
      break;
    case 11:
      insert_ = false;
      cursor_ = 0;
      break;
    case 14:
      insert_ = false;
      cursor_ = text_.size();
      break;
    case 5:
      insert_ = false;
      text_.erase(cursor_);
      break;
    case 27:
    case 21:
      insert_ = false;
      text_.clear();
      cursor_ = 0;
      break;
    case 18:
      insert_ = !insert_;
      break;
    case 10:
      insert_ = false;
      break;
    case 7:
    case 12:
    // Ctrl+Z ends a text file for every reader: typed into a memo it would hide that memo and
    // every one after it, so it is refused like a key that does nothing but ring.
    case 26:
      ++bells_;
      break;
    default:
      break;  // the other control keys do nothing here
  }
  return Outcome::kEditing;
}

LineEditor::Outcome LineEditor::PressExtended(uint8_t scan) {
  switch (scan) {
    case scan::kDelete:
      Delete();
      break;
    case scan::kLeft:
      insert_ = false;
      Left();
      break;
    case scan::kRight:
      insert_ = false;
      Right();
      break;
    case scan::kCtrlLeft:
      insert_ = false;
      WordLeft();
      break;
    case scan::kCtrlRight:
      insert_ = false;
      WordRight();
      break;
    case scan::kHome:
      insert_ = false;
      cursor_ = 0;
      break;
    case scan::kEnd:
      insert_ = false;
      cursor_ = text_.size();
      break;
    case scan::kCtrlEnd:
      insert_ = false;
      text_.erase(cursor_);
      break;
    case scan::kInsert:
      insert_ = !insert_;
      break;
    case scan::kUp:
    case scan::kDown:
    case scan::kPageUp:
    case scan::kPageDown:
    case scan::kCtrlHome:
    case scan::kCtrlPageDown:
      ++bells_;
      break;
    default:
      break;  // function keys that no trap took, and the rest
  }
  return Outcome::kEditing;
}

void LineEditor::Type(uint8_t ch) {
  const char c = static_cast<char>(ch);
  if (cursor_ < text_.size() && !insert_) {
    text_[cursor_++] = c;
    return;
  }
  if (text_.size() >= kMaxLength) {
    ++bells_;
    return;
  }
  text_.insert(cursor_++, 1, c);
}

void LineEditor::Backspace() {
  if (text_.empty()) return;
  if (cursor_ == 0) {
    text_.erase(0, 1);  // at the start it takes the character under the cursor
    return;
  }
  text_.erase(--cursor_, 1);
}

void LineEditor::Delete() {
  if (cursor_ < text_.size()) text_.erase(cursor_, 1);
}

void LineEditor::Left() {
  if (cursor_ > 0) --cursor_;
}

void LineEditor::Right() {
  if (cursor_ < text_.size()) {
    ++cursor_;
  } else {
    Type(' ');  // at the end of the text Right types a blank
  }
}

void LineEditor::WordLeft() {
  while (cursor_ > 0 && !IsWordChar(text_[cursor_ - 1])) --cursor_;
  while (cursor_ > 0 && IsWordChar(text_[cursor_ - 1])) --cursor_;
}

void LineEditor::WordRight() {
  while (cursor_ < text_.size() && IsWordChar(text_[cursor_])) ++cursor_;
  while (cursor_ < text_.size() && !IsWordChar(text_[cursor_])) ++cursor_;
}

void LineEditor::Tab() {
  do {
    const size_t before = cursor_;
    Type(' ');
    if (cursor_ == before) return;  // refused at the length limit
  } while (cursor_ % 8 != 0);
}

}  // namespace zimvel
