// Turns what curses reads from the keyboard into the program's keystrokes. Pure: no curses
// calls, so every rule can be checked from a table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/keys.h"

namespace zimvel {

// Key numbers that curses hands out only at run time: those of terminfo's extended key names
// and those this program binds with define_key. Zero means "none".
struct RuntimeKeyCodes {
  int ctrl_left = 0;       // kLFT5
  int ctrl_right = 0;      // kRIT5
  int ctrl_home = 0;       // kHOM5
  int ctrl_end = 0;        // kEND5
  int ctrl_page_down = 0;  // kNXT5
  // The Linux console's terminfo calls Shift+F3..F10 "F13".."F20" (Shift+F1 and Shift+F2 send
  // what it calls F11 and F12), unlike xterm's twelve-per-modifier numbering.
  bool linux_function_keys = false;
  // Input is read byte by byte because the locale is not UTF-8: a byte above 127 is then of
  // unknown meaning and rings the bell.
  bool single_byte_input = false;
  std::unordered_map<int, KeyStroke> bound;  // code given to define_key -> key
  // What follows KEY_MOUSE, which curses gives for the start of a mouse report that terminfo's
  // kmous names and then, as the program asks for no mouse, leaves the rest of it unread.
  enum class MouseTail {
    kNone,
    kSgr,  // kmous is Esc [ <: parameters, then M (pressed) or m (released)
    kX10,  // kmous is Esc [ M: three bytes
  };
  MouseTail mouse_tail = MouseTail::kNone;
};

// What one read means: a keystroke, nothing, or a typed character the screen cannot show
// (ring the bell and drop it).
struct DecodedKey {
  std::optional<KeyStroke> key;
  bool ring_bell = false;
  friend bool operator==(const DecodedKey&, const DecodedKey&) = default;
};

// `is_key_code`: wget_wch returned KEY_CODE_YES (or wgetch a value of KEY_MIN and up), and
// `value` is a KEY_* number; otherwise `value` is a character (a byte when single_byte_input).
DecodedKey DecodeKey(bool is_key_code, uint32_t value, const RuntimeKeyCodes& codes);

// The reads of one terminal in the order made, as keystrokes. curses hands on an escape
// sequence it does not know as an Esc and then the sequence's bytes as characters; such a
// sequence is taken whole and dropped, so that none of it reaches a line: CSI (Esc [) through
// its final byte, SS3 (Esc O) through its final byte, OSC (Esc ]) and DCS (Esc P) through ST
// (Esc \) or BEL. Mouse reports, which a terminal left in a mouse mode sends, go the same way:
// the SGR form (Esc [ < ... M) is a CSI, the X10 form is Esc [ M and three bytes of any value,
// and after a KEY_MOUSE the rest of the report that `mouse_tail` says follows. An Esc with nothing
// after it in the same read of the keyboard is the Esc key; a control character (Enter, say) or a
// key breaks off a sequence and counts as typed.
class KeyReader {
 public:
  // `codes` must outlive the reader.
  explicit KeyReader(const RuntimeKeyCodes& codes) : codes_(codes) {}

  // One read (as DecodeKey takes it): appends the keys it completes to `out`, none while a
  // sequence goes on, two when an Esc held back turns out to be the Esc key.
  void Take(bool is_key_code, uint32_t value, std::vector<DecodedKey>& out);
  // The keyboard has nothing more for now: an Esc held back was the Esc key. A sequence begun
  // goes on with the next read.
  void EndOfInput(std::vector<DecodedKey>& out);

 private:
  enum class State {
    kKeys,
    kEscape,        // an Esc, held back
    kCsiFirst,      // Esc [, nothing after it yet
    kFinalByte,     // CSI or SS3: parameters, then a final byte
    kOneMore,       // the Linux console's Esc [ [ and one letter
    kString,        // OSC or DCS, up to ST or BEL
    kStringEscape,  // an Esc in a string: ST when a backslash follows
    kMouseBytes,    // an X10 mouse report's three bytes
  };

  // True when `is_key_code` and `value`, read outside a sequence, begin a mouse report whose
  // rest is to be dropped.
  bool StartsMouseTail(bool is_key_code, uint32_t value);

  const RuntimeKeyCodes& codes_;
  State state_ = State::kKeys;
  int mouse_bytes_left_ = 0;
};

// An escape sequence some terminal sends for a key, and the key it stands for.
struct KeySequence {
  std::string bytes;
  KeyStroke key;
};

// Sequences for function and cursor keys, plain and with Shift/Alt/Ctrl, in the xterm, rxvt
// and Linux console forms. Terminfo entries (TERM=screen above all) leave many out; the
// terminal binds the ones curses does not know. Any modifier gives the plain key, except that
// Ctrl with Left, Right, Home, End and PgDn gives the Ctrl key the program tells apart.
std::vector<KeySequence> CommonKeySequences();

}  // namespace zimvel
