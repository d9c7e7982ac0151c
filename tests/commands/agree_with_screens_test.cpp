// `zimvel list` and `zimvel show N` against the memo list and the memo screen themselves, on
// the odd files the reading tests use: the same count, the same numbers, the same titles and
// lines. What a command writes (as Unicode) is put back into bytes and drawn the way its
// screen draws it; the rows must come out the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/cp437.h"
#include "commands/captured.h"
#include "commands/memo_commands.h"
#include "shell/screen.h"
#include "view/viewing.h"

namespace zimvel {
namespace {

using namespace std::string_literals;
using testing::Captured;
using testing::DataFile;
using testing::MemoFile;
using testing::Viewing;

// The bytes of UTF-8 text through the terminal's table back to code page 437.
std::string Cp437Of(const std::string& utf8) {
  std::string bytes;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t ch = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) ch = (ch << 6) | (utf8[i + k] & 0x3F);
    i += static_cast<size_t>(length);
    const std::optional<uint8_t> byte = ch < 0x80 ? std::optional<uint8_t>(ch) : UnicodeToCp437(ch);
    EXPECT_TRUE(byte) << "U+" << std::hex << static_cast<uint32_t>(ch) << " is no glyph";
    bytes += static_cast<char>(byte.value_or('?'));
  }
  return bytes;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "the output ends with a line end";
  return lines;
}

std::vector<std::string> Rows(const ScreenModel& screen, int top, int bottom) {
  std::vector<std::string> rows;
  for (int row = top; row <= bottom; ++row) rows.push_back(screen.RowText(row));
  return rows;
}

// The odd files: what the memo list, memo screen and reading tests are given.
const std::vector<std::string>& OddFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> twelve;
    for (int i = 1; i <= 12; ++i) twelve.push_back("Memo " + std::to_string(i));
    std::string twenty_lines = "Long\r\n";
    for (int i = 1; i <= 20; ++i) twenty_lines += "line " + std::to_string(i) + "\r\n";
    return std::vector<std::string>{
        "Shopping\r\nMilk\r\n\r\n  Bread\r\n**\r\nCall back\r\n**\r\n",
        "**\r\nbody\r\n**\r\n",                       // a title of "**"
        "A\r\n  **\r\nstill A\r\n**\r\nB\r\n**\r\n",  // "  **" is a body line
        "A\r\n**\r\nB\r\nno end line\r\n",            // a last memo without "**"
        "A\r\n**\r\nB",                               // nor a line end
        "A\r\n**\r\n\r\n",                            // an empty line after the last memo
        "Alpha\na1\n**\nBeta\nb1\n**\n",              // LF-only lines: one line
        "Al\0pha\r\na\0\0001\r\n*\0*\r\n\0\r\nBeta\r\n**\r\n"s,  // NULs dropped
        "Alpha\r\na1\r\n**\r\nBe\x1Ata\r\nb1\r\n**\r\n",         // a Ctrl-Z ends the file
        "T\r\n**\r\n\x1AHidden\r\n**\r\n",
        "Alpha\ra1\r\n**\rBeta\r\nb\r1\r\n**\r\n\r",  // lone CRs
        "Alpha\n\r\na1\n\r\n**\n\r\n",                // LF CR pairs
        "**\r\n**\r\n**\r\n  **\r\n",                 // end lines only
        "\r\n\r\n\r\n\r\n",                           // empty lines only
        "Caf\x82 \xF0\r\n\x01\x02\x7F tab\there \xFF\r\n**\r\nx\x0By\r\n**\r\n",  // glyphs,
                                                                                  // controls
        MemoFile(twelve, "b\r\n"),                       // the list scrolls
        twenty_lines + "**\r\n",                         // the memo screen scrolls
        "T\r\n" + std::string(200, 'w') + "\r\n**\r\n",  // a line wraps
    };
  }();
  return files;
}

TEST(AgreeWithScreens, ListNumbersAndTitlesAsTheMemoListShowsThem) {
  for (const std::string& file : OddFiles()) {
    SCOPED_TRACE(::testing::PrintToString(file));
    DataFile data(file);
    const std::vector<std::string> listed =
        Lines(Captured(TextForm::kUnicode, [&](TextOut& out) { ListMemos(data.Files(), out); }));

    Viewing h(file, "");
    h.terminal.StopWhenShown("Enter A Left Reference #: ");
    h.Run();
    ASSERT_EQ(static_cast<size_t>(h.program.view.memo_count), listed.size());

    ScreenModel drawn;
    drawn.SetScrollWindow(4, 21);
    for (size_t n = 0; n < listed.size(); ++n) {
      const size_t tab = listed[n].find('\t');
      ASSERT_NE(tab, std::string::npos) << listed[n];
      EXPECT_EQ(listed[n].substr(0, tab), std::to_string(n + 1));
      drawn.WriteNumberField("#,### > ", static_cast<double>(n + 1));
      drawn.WriteText(Cp437Of(listed[n].substr(tab + 1)), true);
    }
    EXPECT_EQ(Rows(drawn, 4, 21), Rows(h.console.Screen(), 4, 21));
  }
}

TEST(AgreeWithScreens, ShowGivesTheMemoTheMemoScreenShows) {
  for (const std::string& file : OddFiles()) {
    DataFile data(file);
    uint64_t count = 0;
    Captured(TextForm::kBytes, [&](TextOut& out) { count = ListMemos(data.Files(), out); });
    for (uint64_t n = 1; n <= count; ++n) {
      SCOPED_TRACE(::testing::PrintToString(file) + " memo " + std::to_string(n));
      bool found = false;
      const std::vector<std::string> shown = Lines(Captured(
          TextForm::kUnicode, [&](TextOut& out) { found = ShowMemo(data.Files(), n, out); }));
      ASSERT_TRUE(found);
      ASSERT_FALSE(shown.empty());

      Viewing h(file, std::to_string(n) + "\r");
      h.terminal.StopWhenShown("F3 > Exit");
      h.Run();
      EXPECT_EQ(Cp437Of(shown[0]), h.program.view.chosen_title);

      ScreenModel drawn;
      drawn.SetScrollWindow(5, 21);
      drawn.AdvanceToColumn(3);
      drawn.WriteText(Cp437Of(shown[0]), true);
      drawn.WriteText(" ", true);
      for (size_t k = 1; k < shown.size(); ++k) drawn.WriteText(Cp437Of(shown[k]), true);
      EXPECT_EQ(Rows(drawn, 5, 21), Rows(h.console.Screen(), 5, 21));
    }
    bool found = true;
    const std::string past = Captured(
        TextForm::kUnicode, [&](TextOut& out) { found = ShowMemo(data.Files(), count + 1, out); });
    EXPECT_FALSE(found) << "no memo after the last the list counts";
    EXPECT_EQ(past, "");
  }
}

TEST(AgreeWithScreens, AFileWithoutMemosListsNothingAsTheMemoListShowsNothing) {
  for (const std::string& file : {""s, "\x1A"s, "\x1AT\r\n**\r\n"s}) {
    DataFile data(file);
    uint64_t count = 1;
    EXPECT_EQ(
        Captured(TextForm::kUnicode, [&](TextOut& out) { count = ListMemos(data.Files(), out); }),
        "");
    EXPECT_EQ(count, 0u);
    Viewing h(file, "");
    h.Run();
    EXPECT_TRUE(h.OnMainMenu()) << "the memo list went back";
  }
}

}  // namespace
}  // namespace zimvel
