// The line editor as keys in, text and cursor out.
#include "shell/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zimvel {
namespace {

// A key sequence in a compact form: plain bytes are typed characters; "<X>" names a key.
std::vector<KeyStroke> Keys(const std::string& script) {
  struct Named {
    const char* name;
    KeyStroke key;
  };
  static const Named kNamed[] = {
      {"<bs>", KeyStroke::Char(8)},
      {"<tab>", KeyStroke::Char(9)},
      {"<esc>", KeyStroke::Char(27)},
      {"<enter>", KeyStroke::Char(13)},
      {"<del>", KeyStroke::Extended(83)},
      {"<left>", KeyStroke::Extended(75)},
      {"<right>", KeyStroke::Extended(77)},
      {"<home>", KeyStroke::Extended(71)},
      {"<end>", KeyStroke::Extended(79)},
      {"<ins>", KeyStroke::Extended(82)},
      {"<cleft>", KeyStroke::Extended(115)},
      {"<cright>", KeyStroke::Extended(116)},
      {"<cend>", KeyStroke::Extended(117)},
      {"<up>", KeyStroke::Extended(72)},
      {"<f2>", KeyStroke::Function(2)},
      {"^B", KeyStroke::Char(2)},
      {"^E", KeyStroke::Char(5)},
      {"^F", KeyStroke::Char(6)},
      {"^G", KeyStroke::Char(7)},
      {"^J", KeyStroke::Char(10)},
      {"^K", KeyStroke::Char(11)},
      {"^N", KeyStroke::Char(14)},
      {"^R", KeyStroke::Char(18)},
      {"^U", KeyStroke::Char(21)},
      {"^\\", KeyStroke::Char(28)},
      {"^]", KeyStroke::Char(29)},
      {"^A", KeyStroke::Char(1)},
      {"^Z", KeyStroke::Char(26)},
  };
  std::vector<KeyStroke> keys;
  for (size_t at = 0; at < script.size();) {
    bool matched = false;
    for (const Named& n : kNamed) {
      const std::string name = n.name;
      if (script.compare(at, name.size(), name) == 0) {
        keys.push_back(n.key);
        at += name.size();
        matched = true;
        break;
      }
    }
    if (!matched) keys.push_back(KeyStroke::Char(static_cast<uint8_t>(script[at++])));
  }
  return keys;
}

struct Edited {
  std::string text;
  size_t cursor;
  bool insert;
  int bells;
};

Edited Edit(const std::string& script) {
  LineEditor editor;
  for (KeyStroke key : Keys(script)) editor.Press(key);
  return {editor.Text(), editor.Cursor(), editor.InsertMode(), editor.TakeBells()};
}

TEST(LineEditor, EditingKeys) {
  struct Case {
    const char* keys;
    const char* text;
    size_t cursor;
    bool insert;
  };
  const Case cases[] = {
      {"abc", "abc", 3, false},
      {"abc<left><left>X", "aXc", 2, false},       // overwrite replaces
      {"abc<left><left><ins>X", "aXbc", 2, true},  // insert goes in before
      {"abc^R<home>X", "Xbc", 1, false},           // Home ends insert mode
      {"abc<bs>", "ab", 2, false},
      {"abc<home><bs>", "bc", 0, false},  // at the start: the one under it
      {"abc<home><del>", "bc", 0, false},
      {"abc<del>", "abc", 3, false},
      {"ab<right>c", "ab c", 4, false},  // Right at the end types a blank
      {"abc<home><right>", "abc", 1, false},
      {"abc^]^]^\\", "abc", 2, false},  // Ctrl+] and Ctrl+\ move too
      {"one two  three<cleft>", "one two  three", 9, false},
      {"one two  three<cleft><cleft>", "one two  three", 4, false},
      {"one two<home><cright>", "one two", 4, false},
      {"one, two<home>^F^F", "one, two", 8, false},
      {"one two^B^B", "one two", 0, false},
      {"abcdef<home><right><right><cend>", "ab", 2, false},
      {"abcdef<home><right>^E", "a", 1, false},
      {"abc<esc>", "", 0, false},
      {"abc^Ux", "x", 1, false},
      {"abc<home>^N", "abc", 3, false},
      {"abc^K<end>", "abc", 3, false},
      {"ab<ins>^J", "ab", 2, false},  // Ctrl+J does nothing but end insert
      {"ab<ins><bs>", "a", 1, true},  // Backspace leaves insert mode on
      {"ab<f2>", "ab", 2, false},     // an untrapped function key: nothing
      {"^A", "\x01", 1, false},       // typed as a control code
      {"<tab>", "        ", 8, false},
      {"abc<tab>", "abc     ", 8, false},
      {"abcdefgh<tab>", "abcdefgh        ", 16, false},
      {"abcdef<home><tab>", "        ", 8, false},  // overwrite: blanks replace
  };
  for (const Case& c : cases) {
    const Edited e = Edit(c.keys);
    EXPECT_EQ(e.text, c.text) << c.keys;
    EXPECT_EQ(e.cursor, c.cursor) << c.keys;
    EXPECT_EQ(e.insert, c.insert) << c.keys;
  }
}

TEST(LineEditor, TheTwoHundredFiftySixthCharacterRingsAndIsDropped) {
  const std::string full(255, 'x');
  Edited e = Edit(full + "y");
  EXPECT_EQ(e.text, full);
  EXPECT_EQ(e.bells, 1);
  e = Edit(full + "<home>y");  // overwriting does not lengthen the text
  EXPECT_EQ(e.text, std::string("y").append(full, 1));
  EXPECT_EQ(e.bells, 0);
  e = Edit(std::string(250, 'x') + "<tab>");  // a tab stops at the limit
  EXPECT_EQ(e.text.size(), 255u);
  EXPECT_EQ(e.bells, 1);
  e = Edit(full + "<right>");
  EXPECT_EQ(e.text, full);
  EXPECT_EQ(e.bells, 1);
}

TEST(LineEditor, KeysThatOnlyRing) {
  EXPECT_EQ(Edit("a<up>^G").bells, 2);
  EXPECT_EQ(Edit("a<up>^G").text, "a");
  // Ctrl+Z would end the data file for every reader, so it is never typed.
  EXPECT_EQ(Edit("a^Zb").text, "ab");
  EXPECT_EQ(Edit("a^Zb").bells, 1);
}

TEST(LineEditor, EnterAndBreakEndTheLine) {
  LineEditor editor;
  editor.Press(KeyStroke::Char('a'));
  EXPECT_EQ(editor.Press(KeyStroke::Char(13)), LineEditor::Outcome::kEnter);
  LineEditor broken;
  EXPECT_EQ(broken.Press(KeyStroke::Char(3)), LineEditor::Outcome::kBreak);
}

}  // namespace
}  // namespace zimvel
