// Random key sequences against the whole headless program on the fake clock, with a data file
// of three memos or none at the start. Before every file operation and at the end, the data
// file must read (by the model in memo_model.h) as whole memos, each one it held before or one
// the run saved, none gone except by a removal of the memo shown or a deletion answered with
// Y. A change to it is one of: the memo being composed added at the end; the memo shown
// removed, the others kept in order; the file gone after the deletion's Y. No failure is ever
// reported.
//
// Input: byte 0 bit 0 starts with the three memos; then one byte a key (see KeyFor).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "program/screen_loop.h"
#include "support/headless.h"
#include "support/memo_model.h"

namespace {

using zimvel::KeyStroke;
using zimvel::model::ModelMemo;
using zimvel::model::ModelMemos;
using zimvel::testing::Headless;

const char kStart[] =
    "Alpha\r\na1\r\n**\r\n"
    "**\r\ntitled like an end line\r\n**\r\n"
    "Beta\r\n  **\r\nb2\r\n**\r\n";

[[noreturn]] void Fault(const std::string& what) {
  std::fprintf(stderr, "keys fault: %s\n", what.c_str());
  std::abort();
}

// A line with its control bytes and those above 126 written as \xNN.
std::string Shown(const std::string& line) {
  std::string out;
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    }
  }
  return out;
}

std::string Describe(const std::vector<ModelMemo>& memos) {
  std::string out;
  for (const ModelMemo& memo : memos) {
    out += "  [";
    for (const std::string& line : memo.lines) out += "'" + Shown(line) + "' ";
    out += memo.ended ? "]\n" : "(no end line)]\n";
  }
  return out.empty() ? "  (none)\n" : out;
}

bool SameMemos(const std::vector<ModelMemo>& a, const std::vector<ModelMemo>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].lines != b[i].lines || a[i].ended != b[i].ended) return false;
  }
  return true;
}

// The whole program with a file table that checks the data file before every operation.
class CheckedRun : public Headless {
 public:
  explicit CheckedRun(bool with_memos) {
    if (with_memos) dir.Write("Zimvel.Txt", kStart);
    kept_ = ModelMemos(std::string(with_memos ? kStart : ""));
  }

  void Run() {
    try {
      RunProgram(checked_);
    } catch (const zimvel::testing::ScriptDone&) {
    }
    Check();
    if (Shows("in line No line number in module ZIMVEL")) {
      Fault("a failure report: " + Text(24) + " / " + Text(25));
    }
  }

 private:
  std::optional<std::string> DataFile() const {
    std::ifstream in(Path("Zimvel.Txt"), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // The memo being composed, as a save writes it.
  ModelMemo Composed() const {
    ModelMemo memo;
    memo.lines.push_back(checked_.compose.memo_title);
    for (int slot = 1; slot <= checked_.compose.line_count; ++slot) {
      memo.lines.push_back(checked_.compose.line_table[slot]);
    }
    memo.ended = !memo.lines.empty() && memo.lines.back() == "**";
    return memo;
  }

  bool IsSave(const std::vector<ModelMemo>& now) const {
    if (now.size() != kept_.size() + 1) return false;
    std::vector<ModelMemo> expected = kept_;
    expected.push_back(Composed());
    return SameMemos(now, expected);
  }

  bool IsRemoval(const std::vector<ModelMemo>& now) const {
    const float number = checked_.view.chosen_number;
    if (now.size() + 1 != kept_.size() || number < 1 || number > kept_.size()) return false;
    const size_t index = static_cast<size_t>(number) - 1;
    if (static_cast<float>(index + 1) != number) return false;
    if (kept_[index].lines[0] != checked_.view.chosen_title) return false;
    std::vector<ModelMemo> expected = kept_;
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(index));
    return SameMemos(now, expected);
  }

  void Check() {
    const std::optional<std::string> bytes = DataFile();
    const std::vector<ModelMemo> now = ModelMemos(bytes.value_or(""));
    if (SameMemos(now, kept_)) {
      // An empty file is no memo, like no file.
    } else if (IsSave(now) || IsRemoval(now) || (!bytes && deletion_answered_)) {
      kept_ = now;
    } else {
      Fault("the data file changed unasked:\nbefore\n" + Describe(kept_) + "now\n" + Describe(now) +
            "composed\n" + Describe({Composed()}));
    }
    deletion_answered_ = Text(7, 8, 39) == "You're Absolute Sure You Want To Delete" &&
                         console.UpperCase(checked_.values.keystroke) == "Y";
  }

  std::vector<ModelMemo> kept_;
  bool deletion_answered_ = false;
  zimvel::FileTable checked_files_{directory, [this] {
                                     Check();
                                     console.Step();
                                   }};
  zimvel::Program checked_{console,          directory, checked_files_,
                           DefaultScreens(), &printer,  &printer_port};
};

// The key (or keys pressed together) for the input at `at`; advances `at`.
std::vector<KeyStroke> KeyFor(const uint8_t* data, size_t size, size_t& at) {
  const uint8_t b = data[at++];
  const auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  switch (b % 48) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
      return {KeyStroke::Function(b % 48 + 1)};
    case 10:
    case 11:
    case 12:
      return {KeyStroke::Char('\r')};
    case 13:
    case 14:
      return {KeyStroke::Char('*'), KeyStroke::Char('*'), KeyStroke::Char('\r')};
    case 15:
      return {KeyStroke::Char(8)};  // Backspace
    case 16:
      return {KeyStroke::Char(27)};  // Esc
    case 17:
      return {KeyStroke::Extended(zimvel::scan::kHome)};
    case 18:
      return {KeyStroke::Extended(zimvel::scan::kLeft)};
    case 19:
      return {KeyStroke::Extended(zimvel::scan::kRight)};
    case 20:
      return {KeyStroke::Extended(zimvel::scan::kDelete)};
    case 21:
      return {KeyStroke::Extended(zimvel::scan::kInsert)};
    case 22:
      return {KeyStroke::Char('\t')};
    case 23:
      return {next() < 16 ? KeyStroke::Char(3) : KeyStroke::Char('c')};  // Ctrl+C, seldom
    case 24:
      return {KeyStroke::Char('Y')};
    case 25:
      return {KeyStroke::Char('N')};
    case 26:
      return {KeyStroke::Char('y')};
    case 27:
      return {KeyStroke::Char('n')};
    case 28:
    case 29:
    case 30:
    case 31:
      return {KeyStroke::Char(static_cast<uint8_t>('0' + b % 10))};
    case 32:
      return {KeyStroke::Char('.')};
    case 33:
      return {KeyStroke::Char('-')};
    case 34:
    case 35:
      return {KeyStroke::Char(' ')};
    case 36: {  // any character byte
      const uint8_t c = next();
      return {KeyStroke::Char(c == 0 ? 1 : c)};
    }
    case 37:
      return {KeyStroke::Extended(next())};  // any extended key
    case 38:
      return {};  // a wait with no key
    case 40: {    // one of the control characters the line editor types into the text
      static constexpr uint8_t kTyped[] = {1, 4, 15, 16, 17, 19, 22, 23, 24, 25, 26};
      return {KeyStroke::Char(kTyped[next() % std::size(kTyped)])};
    }
    case 39: {  // the next few keys pressed together
      std::vector<KeyStroke> keys;
      for (int n = next() % 6; n > 0 && at < size; --n) {
        const std::vector<KeyStroke> more = KeyFor(data, size, at);
        keys.insert(keys.end(), more.begin(), more.end());
      }
      return keys;
    }
    default:
      return {KeyStroke::Char(static_cast<uint8_t>('a' + b % 26))};
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  CheckedRun run((data[0] & 1) != 0);
  for (size_t at = 1; at < size;) run.terminal.PressAtNextWait(KeyFor(data, size, at));
  run.Run();
  return 0;
}
