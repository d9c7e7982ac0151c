// The line editor behind the prompts, as a plain class: keys go in, the text, the cursor and
// the insert mode come out. The console shows the result; the editor knows nothing of screens.
#pragma once

#include <string>

#include "shell/keys.h"

namespace zimvel {

class LineEditor {
 public:
  static constexpr size_t kMaxLength = 255;
  enum class Outcome { kEditing, kEnter, kBreak };

  Outcome Press(KeyStroke key);

  const std::string& Text() const { return text_; }
  size_t Cursor() const { return cursor_; }
  bool InsertMode() const { return insert_; }
  // Bells rung since the last call (keys refused, or keys that only ring).
  int TakeBells();

 private:
  Outcome PressCharacter(uint8_t code);
  Outcome PressExtended(uint8_t scan);
  void Type(uint8_t ch);
  void Backspace();
  void Delete();
  void Left();
  void Right();
  void WordLeft();
  void WordRight();
  void Tab();

  std::string text_;
  size_t cursor_ = 0;
  bool insert_ = false;
  int bells_ = 0;
};

}  // namespace zimvel
