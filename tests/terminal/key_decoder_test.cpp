/*
 * Checks how what curses delivers becomes keystrokes, at three levels: one value at a time through
 * DecodeKey, whole runs of reads through a KeyReader, and the table of escape sequences from
 * CommonKeySequences. The tests are mostly tables of cases; Check compares single decodings, while
 * Typed and Joined build runs that ReadAll feeds to a fresh KeyReader. One test also passes the
 * decoded keys on to a LineEditor, so that the decoder and the editor are tried together.
 */
#include "terminal/key_decoder.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/line_editor.h"

namespace zimvel {
namespace {

struct Case {
  const char* name;
  // Tells a curses key code from a character, since the two share numbers: 0x221 can be Ctrl+Left
  // as a key code, but as a character it has no place in code page 437 and rings the bell.
  bool is_key_code;
  uint32_t value;
  DecodedKey expected;
};

constexpr DecodedKey Key(KeyStroke k) {
  return {k, false};
}
constexpr DecodedKey Char(uint8_t c) {
  return Key(KeyStroke::Char(c));
}
constexpr DecodedKey Ext(uint8_t s) {
  return Key(KeyStroke::Extended(s));
}
constexpr DecodedKey F(int n) {
  return Key(KeyStroke::Function(n));
}
// Neither a key nor a bell: the input is dropped in silence, as for a resize, a mouse event or an
// unbound code.
constexpr DecodedKey kNothing{};
// No key, but the bell: a character was typed that the program cannot represent.
constexpr DecodedKey kBell{std::nullopt, true};

// Passing {} for the codes gives a default RuntimeKeyCodes, so such a table tests only what the
// decoder knows without the terminal's own settings.
void Check(const std::vector<Case>& cases, const RuntimeKeyCodes& codes) {
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeKey(c.is_key_code, c.value, codes), c.expected) << c.name;
  }
}

TEST(KeyDecoder, FunctionKeysWithAnyModifierAreThePlainKey) {
  // The numbers come in blocks of twelve, one for each set of modifiers: Shift from 13, Ctrl from
  // 25, Ctrl+Shift from 37, Alt from 49 and Shift+Alt from 61. Taking off the block gives the
  // plain key: 46 - 36 = 10 is F10, and 63 - 60 = 3 is F3.
  Check({{"F1", true, KEY_F(1), F(1)},
         {"F10", true, KEY_F(10), F(10)},
         {"F11", true, KEY_F(11), F(11)},
         {"F12", true, KEY_F(12), F(12)},
         {"Shift+F1", true, KEY_F(13), F(1)},
         {"Shift+F7", true, KEY_F(19), F(7)},
         {"Shift+F12", true, KEY_F(24), F(12)},
         {"Ctrl+F5", true, KEY_F(29), F(5)},
         {"Ctrl+Shift+F10", true, KEY_F(46), F(10)},
         {"Alt+F2", true, KEY_F(50), F(2)},
         {"Alt+F12", true, KEY_F(60), F(12)},
         {"Shift+Alt+F3", true, KEY_F(63), F(3)}},
        {});
}

TEST(KeyDecoder, LinuxConsoleNumbersShiftedFunctionKeysFromThirteen) {
  RuntimeKeyCodes linux_console;
  linux_console.linux_function_keys = true;
  // Here the shifted keys lie ten above the plain ones: 13 - 10 = 3 and 20 - 10 = 10. Without the
  // flag, 13 would be F1, as in the test before. Code 11 stands for both F11 and Shift+F1, which
  // cannot be told apart, and is read as F11.
  Check({{"Shift+F3", true, KEY_F(13), F(3)},
         {"Shift+F10", true, KEY_F(20), F(10)},
         {"F11 (also Shift+F1)", true, KEY_F(11), F(11)},
         {"F2", true, KEY_F(2), F(2)}},
        linux_console);
}

TEST(KeyDecoder, FunctionKeyScanCodes) {
  // Scan codes run on from 59 for F1 to 68 for F10, but F11 and F12 stand apart at 133 and 134.
  // KEY_F(24) also shows that the modifier block is folded away before the scan code is chosen: 24
  // is Shift+F12.
  EXPECT_EQ(DecodeKey(true, KEY_F(1), {}).key->scan, 59);
  EXPECT_EQ(DecodeKey(true, KEY_F(10), {}).key->scan, 68);
  EXPECT_EQ(DecodeKey(true, KEY_F(11), {}).key->scan, 133);
  EXPECT_EQ(DecodeKey(true, KEY_F(24), {}).key->scan, 134);
}

TEST(KeyDecoder, CursorAndEditingKeys) {
  // Keypad, VT220 and shifted forms share the scan code of the plain key, so Home, keypad Home and
  // Find all give 71.
  Check({{"Home", true, KEY_HOME, Ext(71)},
         {"Up", true, KEY_UP, Ext(72)},
         {"PgUp", true, KEY_PPAGE, Ext(73)},
         {"Left", true, KEY_LEFT, Ext(75)},
         {"Right", true, KEY_RIGHT, Ext(77)},
         {"End", true, KEY_END, Ext(79)},
         {"Down", true, KEY_DOWN, Ext(80)},
         {"PgDn", true, KEY_NPAGE, Ext(81)},
         {"Ins", true, KEY_IC, Ext(82)},
         {"Del", true, KEY_DC, Ext(83)},
         {"keypad Home", true, KEY_A1, Ext(71)},
         {"keypad End", true, KEY_C1, Ext(79)},
         {"VT220 Find", true, KEY_FIND, Ext(71)},
         {"VT220 Select", true, KEY_SELECT, Ext(79)},
         {"Shift+Left", true, KEY_SLEFT, Ext(75)},
         {"Shift+Del", true, KEY_SDC, Ext(83)},
         {"resize", true, KEY_RESIZE, kNothing},
         {"mouse", true, KEY_MOUSE, kNothing},
         {"unbound code", true, 0x3456, kNothing}},
        {});
}

TEST(KeyDecoder, RunTimeCodes) {
  RuntimeKeyCodes codes;
  // The numbers are made up for this test: the decoder has to compare with these fields, not with
  // fixed constants. The bound list maps further codes straight to a keystroke. The last row sends
  // 0x221 as a character, which must not match ctrl_left.
  codes.ctrl_left = 0x221;
  codes.ctrl_right = 0x222;
  codes.ctrl_home = 0x223;
  codes.ctrl_end = 0x224;
  codes.ctrl_page_down = 0x225;
  codes.bound = {{0x3000, KeyStroke::Function(7)}, {0x3001, KeyStroke::Extended(75)}};
  Check({{"kLFT5", true, 0x221, Ext(115)},
         {"kRIT5", true, 0x222, Ext(116)},
         {"kHOM5", true, 0x223, Ext(119)},
         {"kEND5", true, 0x224, Ext(117)},
         {"kNXT5", true, 0x225, Ext(118)},
         {"bound F7", true, 0x3000, F(7)},
         {"bound Left", true, 0x3001, Ext(75)},
         {"a character of the same number", false, 0x221, kBell}},
        codes);
  // With no codes known, none of them means anything.
  EXPECT_EQ(DecodeKey(true, 0x221, {}), kNothing);
}

TEST(KeyDecoder, ControlCharacters) {
  // All three forms of Backspace end as character 8, and both forms of Enter as 13. LF stays 10
  // and must not be folded into Enter, because the line editor treats the two differently.
  // Ctrl+Space arrives as zero and gives no key.
  Check({{"Backspace as a key", true, KEY_BACKSPACE, Char(8)},
         {"Backspace as ^H", false, 8, Char(8)},
         {"Backspace as DEL", false, 127, Char(8)},
         {"Enter as CR", false, 13, Char(13)},
         {"Ctrl+J as LF", false, 10, Char(10)},
         {"keypad Enter", true, KEY_ENTER, Char(13)},
         {"Tab", false, 9, Char(9)},
         {"Esc", false, 27, Char(27)},
         {"Ctrl+C", false, 3, Char(3)},
         {"Ctrl+A", false, 1, Char(1)},
         {"Ctrl+L", false, 12, Char(12)},
         {"Ctrl+Z", false, 26, Char(26)},
         {"Ctrl+_", false, 31, Char(31)},
         {"Ctrl+Space", false, 0, kNothing}},
        {});
}

// Raw bytes from the terminal through the decoder into a prompt's editor. In raw mode the
// terminal sends CR for Enter (and for the line ends of a paste) and LF only for Ctrl+J, which
// ends nothing and only switches insert mode off.
TEST(KeyDecoder, OnlyCarriageReturnEndsAPromptsLine) {
  struct Line {
    const char* what;
    std::string bytes;
    LineEditor::Outcome outcome;  // after the last byte, or at the first that ends the line
    std::string text;
    bool insert;
  };
  using Outcome = LineEditor::Outcome;
  // Byte 0x12 switches insert mode on, as the last row shows; the row before it adds LF, which
  // switches it off again without ending the line.
  const Line lines[] = {
      {"Enter", "ab\r", Outcome::kEnter, "ab", false},
      {"Ctrl+J", "ab\n", Outcome::kEditing, "ab", false},
      {"typing goes on after Ctrl+J", "a\nb\r", Outcome::kEnter, "ab", false},
      {"Ctrl+J ends insert mode", "ab\x12\n", Outcome::kEditing, "ab", false},
      {"insert mode without it", "ab\x12", Outcome::kEditing, "ab", true},
  };
  for (const Line& line : lines) {
    LineEditor editor;
    Outcome outcome = Outcome::kEditing;
    for (const char byte : line.bytes) {
      // The cast goes through unsigned char because plain char may be signed, and a byte above 127
      // would then turn into a huge value.
      const DecodedKey decoded = DecodeKey(false, static_cast<unsigned char>(byte), {});
      // An assertion that stops the test, since the next line dereferences the key.
      ASSERT_TRUE(decoded.key) << line.what;
      outcome = editor.Press(*decoded.key);
      if (outcome != Outcome::kEditing) break;
    }
    EXPECT_EQ(outcome, line.outcome) << line.what;
    EXPECT_EQ(editor.Text(), line.text) << line.what;
    EXPECT_EQ(editor.InsertMode(), line.insert) << line.what;
  }
}

TEST(KeyDecoder, TypedTextBecomesCodePage437) {
  // Values are Unicode code points and the results are code page 437 bytes: U+00E9 becomes 130.
  // The smiley becomes 1, the same stroke as Ctrl+A. Characters that the page lacks ring the bell
  // instead of being replaced by a similar one.
  Check({{"space", false, ' ', Char(' ')},
         {"letter", false, 'q', Char('q')},
         {"tilde", false, '~', Char('~')},
         {"e acute", false, 0xE9, Char(130)},
         {"C cedilla", false, 0xC7, Char(128)},
         {"pound", false, 0xA3, Char(156)},
         {"box corner", false, 0x2554, Char(201)},
         {"smiley", false, 0x263A, Char(1)},
         {"euro", false, 0x20AC, kBell},
         {"Han", false, 0x4E2D, kBell},
         {"emoji", false, 0x1F600, kBell},
         {"C1 control", false, 0x85, kBell}},
        {});
}

TEST(KeyDecoder, SingleByteInputRingsForEveryNonAsciiByte) {
  RuntimeKeyCodes bytes;
  // With this flag a value above 127 is one raw byte, perhaps only a part of a character, so it is
  // not looked up as a code point. 0xE9 therefore rings here, though without the flag it gives
  // 130.
  bytes.single_byte_input = true;
  // "é" typed into a UTF-8 terminal under the C locale arrives as 0xC3 0xA9.
  Check({{"first byte", false, 0xC3, kBell},
         {"second byte", false, 0xA9, kBell},
         {"byte that is e acute in Latin-1", false, 0xE9, kBell},
         {"ASCII after them", false, 'x', Char('x')},
         {"DEL", false, 127, Char(8)}},
        bytes);
}

// One read of a run through the KeyReader, or the end of what the keyboard has for now.
struct Read {
  bool is_key_code;
  uint32_t value;
  // When set, the other two fields are ignored and ReadAll calls EndOfInput in place of Take.
  bool end_of_input = false;
};
constexpr Read kEnd{false, 0, true};

// The reads of typed text (or of a sequence curses passed on), one character each.
std::vector<Read> Typed(std::string_view text) {
  std::vector<Read> reads;
  for (const char c : text) reads.push_back({false, static_cast<unsigned char>(c)});
  return reads;
}

std::vector<Read> Joined(std::initializer_list<std::vector<Read>> parts) {
  std::vector<Read> reads;
  for (const std::vector<Read>& part : parts) reads.insert(reads.end(), part.begin(), part.end());
  return reads;
}

std::vector<DecodedKey> ReadAll(const std::vector<Read>& reads, const RuntimeKeyCodes& codes) {
  // One reader takes the whole run, so a sequence begun before an end of input can still be
  // finished after it.
  KeyReader reader(codes);
  std::vector<DecodedKey> keys;
  for (const Read& read : reads) {
    if (read.end_of_input) {
      reader.EndOfInput(keys);
    } else {
      reader.Take(read.is_key_code, read.value, keys);
    }
  }
  // The last call releases an Esc still held back: after a lone Esc the reader cannot know whether
  // a sequence follows until the input ends.
  reader.EndOfInput(keys);
  return keys;
}

std::vector<DecodedKey> Chars(std::string_view text) {
  std::vector<DecodedKey> keys;
  for (const char c : text) keys.push_back(Char(static_cast<uint8_t>(c)));
  return keys;
}

TEST(KeyReader, UnknownEscapeSequencesAreReadWholeAndDropped) {
  struct SequenceCase {
    const char* name;
    std::vector<Read> reads;
    std::vector<DecodedKey> expected;
  };
  // Letters around a sequence show where it ends: one byte too many or too few swallowed would
  // change the text. An end of input inside a CSI keeps the sequence open, but right after a bare
  // Esc it settles the matter: Esc is a key, and the "[A" that follows is typed text. Enter or a
  // key code in the middle of a sequence drops the part read so far and is itself delivered.
  const std::vector<SequenceCase> cases = {
      {"CSI with a number: AB, Esc[99~, CD", Typed("AB\x1b[99~CD"), Chars("ABCD")},
      {"CSI with a modifier", Typed("A\x1b[1;9PB"), Chars("AB")},
      {"SS3 with a parameter", Typed("A\x1bO5ZB"), Chars("AB")},
      {"SS3 plain", Typed("A\x1bOxB"), Chars("AB")},
      {"modifyOtherKeys Ctrl+Enter", Typed("A\x1b[27;5;13~B"), Chars("AB")},
      {"CSI with an intermediate byte", Typed("A\x1b[2 qB"), Chars("AB")},
      {"CSI private form", Typed("A\x1b[?1;2cB"), Chars("AB")},
      {"Linux console form", Typed("A\x1b[[ZB"), Chars("AB")},
      {"OSC title reply ended by ST", Typed("A\x1b]lWindow title\x1b\\B"), Chars("AB")},
      {"OSC colour reply ended by BEL", Typed("A\x1b]11;rgb:0000/0000/0000\aB"), Chars("AB")},
      {"DCS ended by ST", Typed("A\x1bP1$r0m\x1b\\B"), Chars("AB")},
      {"DCS ended by BEL", Typed("A\x1bP>|xterm(379)\aB"), Chars("AB")},
      {"OSC with text beyond ASCII",
       Joined({Typed("A\x1b]l"), {{false, 0xE9}, {false, 0x2554}}, Typed("\x1b\\B")}), Chars("AB")},
      {"a sequence split between two reads of the keyboard",
       Joined({Typed("A\x1b[1;"), {kEnd}, Typed("5XB")}), Chars("AB")},
      {"Esc alone", Typed("AB\x1b"), {Char('A'), Char('B'), Char(27)}},
      {"Esc alone, then typed text later",
       Joined({Typed("\x1b"), {kEnd}, Typed("[A")}),
       {Char(27), Char('['), Char('A')}},
      {"Esc twice", Typed("\x1b\x1b"), {Char(27), Char(27)}},
      {"Esc and a letter (Alt+x)", Typed("\x1bx"), {Char(27), Char('x')}},
      {"Esc and a key", {{false, 27}, {true, KEY_F(1)}}, {Char(27), F(1)}},
      {"Enter breaks off a CSI", Typed("\x1b[1\rB"), {Char(13), Char('B')}},
      {"Enter breaks off an OSC", Typed("\x1b]title\rB"), {Char(13), Char('B')}},
      {"a key breaks off an OSC",
       Joined({Typed("\x1b]ti"), {{true, KEY_F(5)}}, Typed("B")}),
       {F(5), Char('B')}},
      {"an Esc in an OSC that is no ST starts afresh", Typed("\x1b]ti\x1b[5~B"), Chars("B")},
  };
  for (const SequenceCase& c : cases) {
    EXPECT_EQ(ReadAll(c.reads, {}), c.expected) << c.name;
  }
}

TEST(KeyReader, MouseReportsAreReadWholeAndDropped) {
  // What curses gives for a report when terminfo's kmous names its start, and when it does not.
  RuntimeKeyCodes sgr;
  // In this form curses has already taken the start of the report and returned KEY_MOUSE; what
  // remains, such as "0;1;1M", arrives as ordinary characters and would be typed into the program
  // if it were not swallowed.
  sgr.mouse_tail = RuntimeKeyCodes::MouseTail::kSgr;
  RuntimeKeyCodes x10;
  // Here the three bytes that follow KEY_MOUSE are the rest of the report, whatever their values.
  x10.mouse_tail = RuntimeKeyCodes::MouseTail::kX10;
  const RuntimeKeyCodes no_kmous;
  const Read mouse{true, static_cast<uint32_t>(KEY_MOUSE)};
  struct MouseCase {
    const char* name;
    // A reference, so the settings declared above must outlive the table.
    const RuntimeKeyCodes& codes;
    std::vector<Read> reads;
    std::vector<DecodedKey> expected;
  };
  // An SGR report ends at M or m, while an X10 report is measured by count: after "Esc [ M"
  // exactly three bytes go, so in "#[MB" the "#[M" is swallowed although it resembles a sequence,
  // and B is typed. A KEY_MOUSE with a known tail yields no entry at all; with no known form it
  // yields kNothing, and the text after it is kept.
  const std::vector<MouseCase> cases = {
      {"SGR press, bytes as sent", no_kmous, Typed("AB\x1b[<0;1;1MCD"), Chars("ABCD")},
      {"SGR release", no_kmous, Typed("AB\x1b[<0;1;1mCD"), Chars("ABCD")},
      {"SGR wheel far out", no_kmous, Typed("A\x1b[<65;300;120MB"), Chars("AB")},
      {"X10 press, bytes as sent", no_kmous, Typed("AB\x1b[M !!CD"), Chars("ABCD")},
      {"X10 bytes that look like a sequence", no_kmous, Typed("A\x1b[M#[MB"), Chars("AB")},
      {"X10 bytes like digits and a final byte", no_kmous, Typed("A\x1b[M0;MB"), Chars("AB")},
      {"X10 split between two reads", no_kmous, Joined({Typed("A\x1b[M "), {kEnd}, Typed("!!B")}),
       Chars("AB")},
      {"X10 of an SGR kmous terminal", sgr, Typed("AB\x1b[M !!CD"), Chars("ABCD")},
      {"SGR of an X10 kmous terminal", x10, Typed("AB\x1b[<0;1;1MCD"), Chars("ABCD")},
      {"SGR press after kmous", sgr, Joined({Typed("AB"), {mouse}, Typed("0;1;1MCD")}),
       Chars("ABCD")},
      {"SGR release after kmous", sgr, Joined({Typed("AB"), {mouse}, Typed("0;12;5mCD")}),
       Chars("ABCD")},
      {"X10 after kmous", x10, Joined({Typed("AB"), {mouse}, Typed(" !!CD")}), Chars("ABCD")},
      {"X10 after kmous, bytes like letters", x10, Joined({Typed("A"), {mouse}, Typed("`CDB")}),
       Chars("AB")},
      {"X10 after kmous, split between reads", x10,
       Joined({Typed("A"), {mouse}, Typed(" "), {kEnd}, Typed("!!B")}), Chars("AB")},
      {"two reports in a row", x10,
       Joined({Typed("A"), {mouse}, Typed(" !!"), {mouse}, Typed("#!!B")}), Chars("AB")},
      {"a key breaks off an X10 report",
       no_kmous,
       Joined({Typed("\x1b[M "), {{true, KEY_F(5)}}, Typed("B")}),
       {F(5), Char('B')}},
      {"Enter breaks off an SGR tail",
       sgr,
       Joined({{mouse}, Typed("0;1\rB")}),
       {Char(13), Char('B')}},
      {"a kmous of no known form: the key alone",
       no_kmous,
       Joined({{mouse}, Typed("AB")}),
       {kNothing, Char('A'), Char('B')}},
  };
  for (const MouseCase& c : cases) {
    EXPECT_EQ(ReadAll(c.reads, c.codes), c.expected) << c.name;
  }
}

TEST(KeySequences, CoverModifiedKeysInXtermForm) {
  std::map<std::string, KeyStroke> table;
  for (const KeySequence& s : CommonKeySequences()) {
    // emplace reports false for bytes already in the table, so a sequence listed twice fails even
    // if both entries name the same key. The message leaves out the leading Esc, which would
    // disturb the terminal it is printed on.
    EXPECT_TRUE(table.emplace(s.bytes, s.key).second) << "twice: " << s.bytes.substr(1);
  }
  struct Expect {
    const char* bytes;
    KeyStroke key;
  };
  // The number after the semicolon is 1 plus Shift 1, Alt 2 and Ctrl 4, so 5 is Ctrl and 7 is
  // Ctrl+Alt. Left with either gives 115, but with Alt alone (3) it stays 75. Down and PgUp keep
  // their plain codes even with Ctrl, and function keys ignore the modifier. The bare numbers 25
  // and 34 give F3 and F10, in line with the Linux console's shifted keys.
  const Expect expected[] = {
      {"\x1b[1;2P", KeyStroke::Function(1)},   {"\x1b[1;8S", KeyStroke::Function(4)},
      {"\x1bOQ", KeyStroke::Function(2)},      {"\x1b[[E", KeyStroke::Function(5)},
      {"\x1b[15;2~", KeyStroke::Function(5)},  {"\x1b[18;2~", KeyStroke::Function(7)},
      {"\x1b[21;5~", KeyStroke::Function(10)}, {"\x1b[23;3~", KeyStroke::Function(11)},
      {"\x1b[24;4~", KeyStroke::Function(12)}, {"\x1b[24~", KeyStroke::Function(12)},
      {"\x1b[H", KeyStroke::Extended(71)},     {"\x1b[F", KeyStroke::Extended(79)},
      {"\x1bOH", KeyStroke::Extended(71)},     {"\x1bOF", KeyStroke::Extended(79)},
      {"\x1b[1~", KeyStroke::Extended(71)},    {"\x1b[4~", KeyStroke::Extended(79)},
      {"\x1b[1;5D", KeyStroke::Extended(115)}, {"\x1b[1;5C", KeyStroke::Extended(116)},
      {"\x1b[1;5H", KeyStroke::Extended(119)}, {"\x1b[1;5F", KeyStroke::Extended(117)},
      {"\x1b[6;5~", KeyStroke::Extended(118)}, {"\x1b[1;7D", KeyStroke::Extended(115)},
      {"\x1b[1;3D", KeyStroke::Extended(75)},  {"\x1b[1;2A", KeyStroke::Extended(72)},
      {"\x1b[1;5B", KeyStroke::Extended(80)},  {"\x1b[5;5~", KeyStroke::Extended(73)},
      {"\x1b[3;2~", KeyStroke::Extended(83)},  {"\x1bOd", KeyStroke::Extended(115)},
      {"\x1b[25~", KeyStroke::Function(3)},    {"\x1b[34~", KeyStroke::Function(10)},
  };
  for (const Expect& e : expected) {
    const auto found = table.find(e.bytes);
    // Stops the test before a missing entry's end iterator is dereferenced.
    ASSERT_NE(found, table.end()) << std::string(e.bytes).substr(1);
    EXPECT_EQ(found->second, e.key) << std::string(e.bytes).substr(1);
  }
  // F5..F12 never use the numbers 16 and 22.
  EXPECT_EQ(table.count("\x1b[16~") + table.count("\x1b[22;2~"), 0u);
}

}  // namespace
}  // namespace zimvel
