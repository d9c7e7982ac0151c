#include "terminal/key_decoder.h"

#include <curses.h>

#include "base/cp437.h"

namespace zimvel {
namespace {

constexpr KeyStroke Ext(uint8_t scan) {
  return KeyStroke::Extended(scan);
}

std::optional<KeyStroke> FunctionKey(int n, const RuntimeKeyCodes& codes) {
  if (codes.linux_function_keys && n >= 13 && n <= 20) return KeyStroke::Function(n - 10);
  // xterm numbers F13..F63 as twelve keys per modifier combination.
  return KeyStroke::Function((n - 1) % 12 + 1);
}

// clang-format off
std::optional<KeyStroke> NamedKey(int code) {
  switch (code) {
    // Find and Select sit where Home and End are on a VT220 keyboard.
    case KEY_HOME: case KEY_SHOME: case KEY_A1: case KEY_FIND: return Ext(scan::kHome);
    case KEY_UP: case KEY_SR: return Ext(scan::kUp);
    case KEY_PPAGE: case KEY_SPREVIOUS: case KEY_A3: return Ext(scan::kPageUp);
    case KEY_LEFT: case KEY_SLEFT: return Ext(scan::kLeft);
    case KEY_RIGHT: case KEY_SRIGHT: return Ext(scan::kRight);
    case KEY_END: case KEY_SEND: case KEY_C1: case KEY_SELECT: return Ext(scan::kEnd);
    case KEY_DOWN: case KEY_SF: return Ext(scan::kDown);
    case KEY_NPAGE: case KEY_SNEXT: case KEY_C3: return Ext(scan::kPageDown);
    case KEY_IC: case KEY_SIC: return Ext(scan::kInsert);
    case KEY_DC: case KEY_SDC: return Ext(scan::kDelete);
    case KEY_BACKSPACE: return KeyStroke::Char(8);
    case KEY_ENTER: return KeyStroke::Char(13);
    default: return std::nullopt;
  }
}
// clang-format on

std::optional<KeyStroke> RuntimeKey(int code, const RuntimeKeyCodes& codes) {
  if (code <= 0) return std::nullopt;
  if (code == codes.ctrl_left) return Ext(scan::kCtrlLeft);
  if (code == codes.ctrl_right) return Ext(scan::kCtrlRight);
  if (code == codes.ctrl_home) return Ext(scan::kCtrlHome);
  if (code == codes.ctrl_end) return Ext(scan::kCtrlEnd);
  if (code == codes.ctrl_page_down) return Ext(scan::kCtrlPageDown);
  const auto bound = codes.bound.find(code);
  if (bound != codes.bound.end()) return bound->second;
  return std::nullopt;
}

DecodedKey DecodeKeyCode(int code, const RuntimeKeyCodes& codes) {
  if (auto key = RuntimeKey(code, codes)) return {key};
  if (code >= KEY_F(1) && code <= KEY_F(63)) return {FunctionKey(code - KEY_F0, codes)};
  return {NamedKey(code)};
}

DecodedKey DecodeCharacter(uint32_t ch, const RuntimeKeyCodes& codes) {
  switch (ch) {
    case 0:
      return {};  // Ctrl+Space: no byte can stand for it
    case 8:
    case 127:
      return {KeyStroke::Char(8)};
    default:
      break;  // CR is Enter, LF is Ctrl+J: a terminal in raw mode sends them apart
  }
  if (ch < 128) return {KeyStroke::Char(static_cast<uint8_t>(ch))};
  if (codes.single_byte_input) return {std::nullopt, true};
  const std::optional<uint8_t> byte = UnicodeToCp437(ch);
  if (!byte) return {std::nullopt, true};
  return {KeyStroke::Char(*byte)};
}

void AddModified(std::vector<KeySequence>& out, const std::string& head, const std::string& tail,
                 KeyStroke plain, std::optional<KeyStroke> with_ctrl) {
  // xterm's modifier parameter is 1 + (Shift 1 | Alt 2 | Ctrl 4).
  for (int m = 2; m <= 8; ++m) {
    const bool ctrl = ((m - 1) & 4) != 0;
    out.push_back({head + ";" + std::to_string(m) + tail, ctrl && with_ctrl ? *with_ctrl : plain});
  }
}

}  // namespace

DecodedKey DecodeKey(bool is_key_code, uint32_t value, const RuntimeKeyCodes& codes) {
  if (is_key_code) return DecodeKeyCode(static_cast<int>(value), codes);
  return DecodeCharacter(value, codes);
}

namespace {

constexpr uint32_t kEsc = 0x1B;
constexpr uint32_t kBel = 0x07;
constexpr int kX10MouseBytes = 3;  // button, column and row, each a byte

// The bytes of a control sequence (ECMA-48): parameters and intermediates, then the final.
bool IsParameterByte(uint32_t ch) {
  return ch >= 0x20 && ch <= 0x3F;
}
bool IsFinalByte(uint32_t ch) {
  return ch >= 0x40 && ch <= 0x7E;
}

}  // namespace

bool KeyReader::StartsMouseTail(bool is_key_code, uint32_t value) {
  if (!is_key_code || value != static_cast<uint32_t>(KEY_MOUSE)) return false;
  switch (codes_.mouse_tail) {
    case RuntimeKeyCodes::MouseTail::kSgr:
      state_ = State::kFinalByte;
      return true;
    case RuntimeKeyCodes::MouseTail::kX10:
      state_ = State::kMouseBytes;
      mouse_bytes_left_ = kX10MouseBytes;
      return true;
    case RuntimeKeyCodes::MouseTail::kNone:
      break;
  }
  return false;
}

void KeyReader::Take(bool is_key_code, uint32_t value, std::vector<DecodedKey>& out) {
  const bool ch = !is_key_code;
  switch (state_) {
    case State::kKeys:
      break;
    case State::kEscape:
      if (ch && value == '[') {
        state_ = State::kCsiFirst;
        return;
      }
      if (ch && value == 'O') {
        state_ = State::kFinalByte;
        return;
      }
      if (ch && (value == ']' || value == 'P')) {
        state_ = State::kString;
        return;
      }
      out.push_back(DecodeKey(false, kEsc, codes_));  // Alt and a key, or Esc and another
      state_ = State::kKeys;
      break;
    case State::kCsiFirst:
      if (ch && value == '[') {
        state_ = State::kOneMore;
        return;
      }
      if (ch && value == 'M') {  // no key sends CSI M bare: an X10 mouse report
        state_ = State::kMouseBytes;
        mouse_bytes_left_ = kX10MouseBytes;
        return;
      }
      [[fallthrough]];
    case State::kFinalByte:
      if (ch && IsParameterByte(value)) {
        state_ = State::kFinalByte;
        return;
      }
      if (ch && IsFinalByte(value)) {
        state_ = State::kKeys;
        return;
      }
      state_ = State::kKeys;  // broken off: this read counts as typed
      break;
    case State::kOneMore:
      state_ = State::kKeys;
      if (ch && value >= 0x20 && value < 0x7F) return;
      break;
    case State::kMouseBytes:
      if (ch) {  // any byte: the column and row are 32 on from the number
        if (--mouse_bytes_left_ == 0) state_ = State::kKeys;
        return;
      }
      state_ = State::kKeys;  // a key breaks it off
      break;
    case State::kStringEscape:
      if (ch && value == '\\') {
        state_ = State::kKeys;
        return;
      }
      state_ = State::kEscape;  // the Esc began something else
      Take(is_key_code, value, out);
      return;
    case State::kString:
      if (ch && value == kBel) {
        state_ = State::kKeys;
        return;
      }
      if (ch && value == kEsc) {
        state_ = State::kStringEscape;
        return;
      }
      if (ch && value >= 0x20) return;  // the string's text, any character
      state_ = State::kKeys;            // a control character or a key breaks it off
      break;
  }
  if (ch && value == kEsc) {
    state_ = State::kEscape;
    return;
  }
  if (StartsMouseTail(is_key_code, value)) return;
  out.push_back(DecodeKey(is_key_code, value, codes_));
}

void KeyReader::EndOfInput(std::vector<DecodedKey>& out) {
  if (state_ != State::kEscape) return;
  out.push_back(DecodeKey(false, kEsc, codes_));
  state_ = State::kKeys;
}

std::vector<KeySequence> CommonKeySequences() {
  const std::string csi = "\x1b[";
  const std::string ss3 = "\x1bO";
  std::vector<KeySequence> out;

  // F1..F4: SS3 P..S plain, CSI 1;m P..S modified; rxvt's CSI 11~..14~; the Linux console's
  // CSI [A..[E (F5 included).
  for (int n = 1; n <= 4; ++n) {
    const std::string final(1, static_cast<char>('P' + n - 1));
    out.push_back({ss3 + final, KeyStroke::Function(n)});
    out.push_back({csi + std::to_string(10 + n) + "~", KeyStroke::Function(n)});
    AddModified(out, csi + "1", final, KeyStroke::Function(n), std::nullopt);
  }
  for (int n = 1; n <= 5; ++n) {
    out.push_back(
        {csi + "[" + std::string(1, static_cast<char>('A' + n - 1)), KeyStroke::Function(n)});
  }
  // F5..F12 as CSI number ~, the numbers skipping 16 and 22.
  constexpr int kNumbers[] = {15, 17, 18, 19, 20, 21, 23, 24};
  for (int n = 5; n <= 12; ++n) {
    const std::string number = std::to_string(kNumbers[n - 5]);
    out.push_back({csi + number + "~", KeyStroke::Function(n)});
    AddModified(out, csi + number, "~", KeyStroke::Function(n), std::nullopt);
  }
  // Shift+F3..F10 of the Linux console and rxvt (where Shift+F1/F2 send F11/F12).
  constexpr int kShiftedNumbers[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int n = 3; n <= 10; ++n) {
    out.push_back({csi + std::to_string(kShiftedNumbers[n - 3]) + "~", KeyStroke::Function(n)});
  }

  // Cursor keys: CSI or SS3 with a letter; modified as CSI 1;m letter.
  struct Letter {
    char final;
    uint8_t plain;
    std::optional<uint8_t> ctrl;
  };
  constexpr Letter kLetters[] = {
      {'A', scan::kUp, std::nullopt},        {'B', scan::kDown, std::nullopt},
      {'C', scan::kRight, scan::kCtrlRight}, {'D', scan::kLeft, scan::kCtrlLeft},
      {'H', scan::kHome, scan::kCtrlHome},   {'F', scan::kEnd, scan::kCtrlEnd},
  };
  for (const Letter& letter : kLetters) {
    const std::string final(1, letter.final);
    out.push_back({csi + final, Ext(letter.plain)});
    out.push_back({ss3 + final, Ext(letter.plain)});
    std::optional<KeyStroke> ctrl;
    if (letter.ctrl) ctrl = Ext(*letter.ctrl);
    AddModified(out, csi + "1", final, Ext(letter.plain), ctrl);
  }
  // rxvt's Ctrl+Left and Ctrl+Right.
  out.push_back({ss3 + "d", Ext(scan::kCtrlLeft)});
  out.push_back({ss3 + "c", Ext(scan::kCtrlRight)});

  // Editing keys as CSI number ~ (1 and 7 Home, 4 and 8 End in the VT220 and rxvt forms).
  struct Numbered {
    int number;
    uint8_t plain;
    std::optional<uint8_t> ctrl;
  };
  constexpr Numbered kNumbered[] = {
      {1, scan::kHome, scan::kCtrlHome}, {7, scan::kHome, scan::kCtrlHome},
      {4, scan::kEnd, scan::kCtrlEnd},   {8, scan::kEnd, scan::kCtrlEnd},
      {2, scan::kInsert, std::nullopt},  {3, scan::kDelete, std::nullopt},
      {5, scan::kPageUp, std::nullopt},  {6, scan::kPageDown, scan::kCtrlPageDown},
  };
  for (const Numbered& key : kNumbered) {
    const std::string number = std::to_string(key.number);
    out.push_back({csi + number + "~", Ext(key.plain)});
    std::optional<KeyStroke> ctrl;
    if (key.ctrl) ctrl = Ext(*key.ctrl);
    AddModified(out, csi + number, "~", Ext(key.plain), ctrl);
  }
  return out;
}

}  // namespace zimvel
