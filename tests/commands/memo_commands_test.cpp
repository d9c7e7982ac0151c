// find and export over small data files: what matches and how it is written, and the two
// promises of export: text is the memos' own bytes, JSON gives each byte its own character.
#include "commands/memo_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "base/cp437.h"
#include "commands/captured.h"

namespace zimvel {
namespace {

using namespace std::string_literals;
using testing::Captured;
using testing::DataFile;

struct Found {
  bool searchable = false;
  uint64_t matched = 0;
  std::string out;
};

Found Find(DataFile& data, const std::string& typed, bool ignore_case, bool line_numbers,
           TextForm form = TextForm::kUnicode) {
  Found found;
  Search search;
  found.searchable = SearchFor(typed, form, ignore_case, line_numbers, search);
  if (found.searchable) {
    found.out =
        Captured(form, [&](TextOut& out) { found.matched = FindMemos(data.Open(), search, out); });
  }
  return found;
}

constexpr char kMemos[] =
    "Shopping\r\nMilk\r\n\r\n  Bread\r\n**\r\n"
    "Call back\r\nask about bread\r\n**\r\n"
    "Bread title\r\nnothing\r\n**\r\n"
    "Split\r\nMi\r\nlk\r\n**\r\n"
    "Caf\x82\r\nCAF\x90 AU LAIT\r\n**\r\n"
    "Stars\r\n ** here\r\n**\r\n";

TEST(Find, TitlesAndLinesWithAndWithoutCaseAndLineNumbers) {
  struct Case {
    const char* typed;
    bool ignore_case;
    bool line_numbers;
    const char* out;
  };
  const Case cases[] = {
      {"Bread", false, false, "1\tShopping\n3\tBread title\n"},
      {"bread", true, false, "1\tShopping\n2\tCall back\n3\tBread title\n"},
      {"Bread", false, true, "1:3:  Bread\n3:0:Bread title\n"},
      {"bread", true, true, "1:3:  Bread\n2:1:ask about bread\n3:0:Bread title\n"},
      {"title", false, false, "3\tBread title\n"},  // in the title alone
      {"Milk", false, false, "1\tShopping\n"},      // never across a line end (memo 4)
      {"i", false, true,
       "1:0:Shopping\n1:1:Milk\n3:0:Bread title\n3:1:nothing\n4:0:Split\n4:1:Mi\n"},
      {"caf\u00e9", true, true, "5:0:Caf\u00e9\n5:1:CAF\u00c9 AU LAIT\n"},  // é folds to É
      {"Caf\u00e9", false, false, "5\tCaf\u00e9\n"},
      {"**", false, true, "6:1: ** here\n"},  // the end lines are not the memo's lines
      {"zzz", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    DataFile data(kMemos);
    const Found found = Find(data, c.typed, c.ignore_case, c.line_numbers);
    ASSERT_TRUE(found.searchable);
    EXPECT_EQ(found.out, c.out);
    EXPECT_EQ(found.matched > 0, c.out[0] != '\0');
  }
}

TEST(Find, CountsMatchingMemosOnce) {
  DataFile data("T x\r\nx\r\nx\r\n**\r\nU\r\n**\r\nx\r\n**\r\n");
  EXPECT_EQ(Find(data, "x", false, false).matched, 2u);
  EXPECT_EQ(Find(data, "x", false, true).out, "1:0:T x\n1:1:x\n1:2:x\n3:0:x\n");
}

TEST(Find, TextTheScreenCannotShowFindsNothing) {
  DataFile data(kMemos);
  for (const std::string& typed : {"\u20ac"s, "Caf\xC3"s, "\xFF"s}) {  // a euro; broken UTF-8
    EXPECT_FALSE(Find(data, typed, false, false).searchable) << typed;
  }
  // Under another locale the bytes are the text: \x82 is the e acute of memo 5.
  const Found bytes = Find(data, "Caf\x82", false, false, TextForm::kBytes);
  EXPECT_EQ(bytes.out, "5\tCaf\x82\n");
  // A text with a line end is in no line of CR LF lines, only in a line that keeps a line feed.
  EXPECT_EQ(Find(data, "Milk\r\n", false, false, TextForm::kBytes).out, "");
  DataFile lf_kept("T\r\n**\r\none\ntwo\n");
  EXPECT_EQ(Find(lf_kept, "one\ntwo", false, false, TextForm::kBytes).out, "2\tone\ntwo\n\n");
  // A glyph of a control byte finds that byte: U+25D9 is the line feed kept in a line.
  DataFile lf_lines("one\ntwo\n");
  EXPECT_EQ(Find(lf_lines, "\u25d9two", false, false).out, "1\tone\u25d9two\u25d9\n");
}

// export --format=text writes each memo as the file holds it; reading the copy gives the same
// memos as reading the file.
TEST(ExportText, TheMemosAsTheFileHoldsThem) {
  struct Case {
    std::string file;
    std::string text;
  };
  const std::string clean = "Shopping\r\nMilk\r\n\r\n  Bread\r\n**\r\nCall back\r\n**\r\n";
  const Case cases[] = {
      {clean, clean},
      {"**\r\n  **\r\n**\r\n", "**\r\n  **\r\n**\r\n"},
      {clean + "\x1A" + "after\r\n", clean},                       // nothing after a Ctrl-Z
      {"A\r\n**\r\nB\r\nlast", "A\r\n**\r\nB\r\nlast\r\n**\r\n"},  // closed by "**"
      {"A\r\n**\r\n\r\n", "A\r\n**\r\n\r\n**\r\n"},
      {"A\0\r\n**\r\n"s, "A\r\n**\r\n"},   // NULs are no text
      {"A\rb\r**\r", "A\r\nb\r\n**\r\n"},  // a lone CR ends a line
      {"a\nb\n", "a\nb\n"},  // a line ending in a line feed takes any line end after it
      {"T\r\nx\n\r\ny\r\n**\r\n", "T\r\nx\n\r\ny\r\n**\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.file));
    DataFile data(c.file);
    const std::string text = Captured(TextForm::kUnicode, [&](TextOut& out) {
      ExportMemos(data.Open(), ExportFormat::kText, out);
    });
    EXPECT_EQ(text, c.text);
    // Read back: the same memos, title and lines.
    DataFile copy(text);
    const auto json = [](DataFile& d) {
      return Captured(TextForm::kBytes,
                      [&](TextOut& out) { ExportMemos(d.Open(), ExportFormat::kJson, out); });
    };
    EXPECT_EQ(json(copy), json(data));
  }
}

// The contents of the JSON strings, unescaped, as code points; Unescaped("x\\\"y") is x"y.
std::u32string Unescaped(const std::string& json) {
  std::u32string text;
  for (size_t i = 0; i < json.size();) {
    auto lead = static_cast<unsigned char>(json[i]);
    if (lead == '\\') {
      EXPECT_TRUE(json[i + 1] == '"' || json[i + 1] == '\\') << "only these are escaped";
      text += static_cast<char32_t>(json[i + 1]);
      i += 2;
      continue;
    }
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t ch = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) ch = (ch << 6) | (json[i + k] & 0x3F);
    text += ch;
    i += static_cast<size_t>(length);
  }
  return text;
}

TEST(ExportJson, EveryByteALineCanHoldIsItsOwnCharacter) {
  // Every byte but NUL (dropped), Ctrl-Z (the end of the file) and the line ends, which a
  // line holds only as a line feed and a CR after it.
  std::string bytes;
  for (int b = 1; b < 256; ++b) {
    if (b != '\n' && b != '\r' && b != 0x1A) bytes += static_cast<char>(b);
  }
  bytes += "\n\r.";
  DataFile data("T\r\n" + bytes + "\r\n**\r\n" + bytes + "\r\n**\r\n");
  const std::string json = Captured(
      TextForm::kBytes, [&](TextOut& out) { ExportMemos(data.Open(), ExportFormat::kJson, out); });

  const std::string head = "[\n  {\"number\": 1, \"title\": \"T\", \"lines\": [\"";
  ASSERT_EQ(json.substr(0, head.size()), head);
  const size_t line_end = json.find("\"]}", head.size());
  const std::u32string line = Unescaped(json.substr(head.size(), line_end - head.size()));
  ASSERT_EQ(line.size(), bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    SCOPED_TRACE("byte " + std::to_string(byte));
    EXPECT_EQ(line[i], Cp437ToUnicode(byte)) << "the character the screen shows";
    EXPECT_GE(line[i], U' ') << "no control character in the output";
    EXPECT_EQ(UnicodeToCp437(line[i]), byte) << "and back to the same byte";
  }
  const std::string title_head = ",\n  {\"number\": 2, \"title\": \"";
  const size_t title_at = json.find(title_head);
  ASSERT_NE(title_at, std::string::npos);
  const size_t title_end = json.find("\", \"lines\": []}\n]\n", title_at);
  ASSERT_NE(title_end, std::string::npos) << "the last memo, then the end of the array";
  EXPECT_EQ(Unescaped(json.substr(title_at + title_head.size(),
                                  title_end - title_at - title_head.size())),
            line);
}

TEST(ExportJson, NoMemosIsAnEmptyArray) {
  DataFile data("");
  EXPECT_EQ(Captured(TextForm::kBytes,
                     [&](TextOut& out) { ExportMemos(data.Open(), ExportFormat::kJson, out); }),
            "[]\n");
}

TEST(ExportMarkdown, EachMemoAHeadingAndItsLines) {
  DataFile data(
      "Shopping\r\nMilk\r\n\r\n  Bread\r\n**\r\nCall back\r\n**\r\nCaf\x82\r\n\xF0\r\n**\r\n");
  EXPECT_EQ(Captured(TextForm::kUnicode,
                     [&](TextOut& out) { ExportMemos(data.Open(), ExportFormat::kMarkdown, out); }),
            "## Shopping\n\nMilk\n\n  Bread\n\n## Call back\n\n## Caf\u00e9\n\n\u2261\n");
}

}  // namespace
}  // namespace zimvel
