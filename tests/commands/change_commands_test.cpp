// The commands that change the data file, in-process over a temporary directory: every check
// of the text that comes in (one table: each refusal leaves the file byte for byte as it was,
// each boundary that is fine is written as it should be), import's JSON, the round trip of
// export and import, removal by number and title, and edit with small editors.
#include "commands/change_commands.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/failure.h"
#include "commands/captured.h"
#include "commands/held_signals.h"
#include "commands/memo_commands.h"
#include "store/directory.h"
#include "store/file_table.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace zimvel {
namespace {

using namespace std::string_literals;
using testing::AsUser;
using testing::Captured;
using testing::kUserA;
using testing::kUserB;
using testing::TempDir;

// Runs the add, import, remove and edit commands on a data file and compares exit status, message
// and file bytes with expected values. A Changing holds the directory, the file table and the
// signal host; its Run wraps them in a ChangeIo with a fresh input and message stream, calls the
// command and leaves the message in `said`, after which Data reads the file back from disk. Many
// cases start from kOld, one whole memo, so a lost byte shows as well as an added one. The edit
// tests also set EDITOR and TMPDIR, which belong to the whole process and are unset again.
constexpr char kOld[] = "Old\r\nline\r\n**\r\n";

// A file in memory holding `bytes`, read from its start.
int InputOf(const std::string& bytes) {
  const int fd = memfd_create("input", MFD_CLOEXEC);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("cannot make the input");
  }
  // Writing left the offset at the end, and a command reads from the current offset: without this
  // it would find no input at all.
  lseek(fd, 0, SEEK_SET);
  return fd;
}

// A directory with or without a data file, and a changing command run over it with an input.
struct Changing {
  // The optional tells no file from an empty one: nullopt creates nothing, while "" still writes a
  // data file of zero bytes.
  explicit Changing(std::optional<std::string> data = kOld) {
    if (data) dir.Write("Zimvel.Txt", *data);
  }

  int Run(const std::function<int(ChangeIo&)>& command, const std::string& input = "",
          TextForm form = TextForm::kUnicode) {
    const int in = InputOf(input);
    std::FILE* messages = std::tmpfile();
    ChangeIo io{files, host, form, messages, "Zimvel.Txt", in, ""};
    const int status = command(io);
    std::rewind(messages);
    said.clear();
    for (int c; (c = std::fgetc(messages)) != EOF;) said.push_back(static_cast<char>(c));
    std::fclose(messages);
    close(in);
    return status;
  }

  // The data file's bytes, or nullopt when there is none.
  std::optional<std::string> Data() const {
    // Existence is asked first because "no file" and "an empty file" are different results: a
    // refused add must not leave even an empty file behind.
    if (access((dir.path() + "/Zimvel.Txt").c_str(), F_OK) != 0) return std::nullopt;
    return dir.Read("Zimvel.Txt");
  }

  // The order of these members matters: each of the first three is built from the one before it,
  // and they are destroyed in reverse, so the file table goes before the directory it refers to.
  TempDir dir;
  Directory directory{dir.path()};
  FileTable files{directory};
  SignalHoldingChange host;
  std::string said;
};

const auto kAdd = [](ChangeIo& io) { return AddMemo(io, nullptr); };

TEST(MemoChecks, EachRefusalNamesItsLineAndWritesNothingAndEachBoundaryIsWritten) {
  struct Case {
    const char* label;
    std::string input;
    std::optional<std::string> title;  // add TITLE
    TextForm form;
    std::string refusal;  // where and why, in the message; empty when the memo is fine
    std::string written;  // what is appended when it is fine
  };
  constexpr TextForm kU = TextForm::kUnicode;
  constexpr TextForm kB = TextForm::kBytes;
  const std::string long_line(100'000, 'x');
  const Case cases[] = {
      // Refused.
      {"no text at all", "", {}, kU, "standard input, line 1: the title is empty", ""},
      {"an empty first line", "\nbody\n", {}, kU, "line 1: the title is empty", ""},
      {"a blank title", "   \nbody\n", {}, kU, "line 1: the title is all blanks", ""},
      {"a blank TITLE", "x\n", "  ", kU, "the title: the title is all blanks", ""},
      {"an empty TITLE", "", "", kU, "the title: the title is empty", ""},
      {"a character beyond the table",
       "T\n\U0001F600\n",
       {},
       kU,
       "line 2: U+1F600, a character",
       ""},
      {"the euro sign", "T\nok\n5 \u20AC\n", {}, kU, "line 3: U+20AC, a character", ""},
      {"a C1 control", "T\n\u0085\n", {}, kU, "line 2: U+0085, a character", ""},
      {"in a TITLE", "", "\u20AC", kU, "the title: U+20AC", ""},
      {"a Ctrl-Z", "T\na\x1A b\n", {}, kU, "line 2: a Ctrl-Z", ""},
      {"the Ctrl-Z's glyph", "T\n\u2192\n", {}, kU, "line 2: a Ctrl-Z", ""},
      {"a Ctrl-Z in bytes", "T\n\x1A\n", {}, kB, "line 2: a Ctrl-Z", ""},
      {"a NUL", "T\na\0b\n"s, {}, kU, "line 2: a NUL byte", ""},
      {"a NUL in the title", "T\0\n"s, {}, kB, "line 1: a NUL byte", ""},
      {"an end line",
       "T\nx\n**\nmore\n",
       {},
       kU,
       "line 3: a line that is exactly \"**\" would "
       "end the memo early",
       ""},
      {"an end line last, no line end", "T\n**", {}, kU, "line 2: a line that is exactly", ""},
      {"an end line after TITLE", "**\n", "T", kU, "line 1: a line that is exactly", ""},
      {"an end line in bytes", "T\r\n**\r\n", {}, kB, "line 2: a line that is exactly", ""},
      {"not UTF-8", "T\nab\xFF\n", {}, kU, "line 2: not UTF-8 (byte 0xFF at byte 3", ""},
      {"an overlong form", "T\n\xC0\xAF\n", {}, kU, "line 2: not UTF-8", ""},
      {"a cut sequence", "T\n\xE2\x89\n", {}, kU, "line 2: not UTF-8", ""},
      {"a surrogate", "T\n\xED\xA0\x80\n", {}, kU, "line 2: not UTF-8", ""},
      {"a CR alone", "T\na\rb\n", {}, kU, "line 2: a carriage return", ""},
      {"the CR's glyph", "T\nx\u266A\n", {}, kU, "line 2: a carriage return", ""},
      {"a line feed that ends a line", "T\nx\u25D9\n", {}, kU, "line 2: a line feed", ""},
      {"a title ending in a line feed", "T\u25D9\n", {}, kU, "line 1: a line feed", ""},
      // Fine.
      {"a title of one character", "A\n", {}, kU, "", "A\r\n**\r\n"},
      {"an empty body after TITLE", "", "A", kU, "", "A\r\n**\r\n"},
      {"a line of 100,000 characters",
       "T\n" + long_line + "\n",
       {},
       kU,
       "",
       "T\r\n" + long_line + "\r\n**\r\n"},
      {"a line \" **\"", "T\n **\n", {}, kU, "", "T\r\n **\r\n**\r\n"},
      {"a title \"**\"", "**\nx\n", {}, kU, "", "**\r\nx\r\n**\r\n"},
      {"CR LF line ends", "T\r\na\r\n\r\n", {}, kU, "", "T\r\na\r\n\r\n**\r\n"},
      {"no final line end", "T\nlast", {}, kU, "", "T\r\nlast\r\n**\r\n"},
      {"empty lines", "T\n\n\n", {}, kU, "", "T\r\n\r\n\r\n**\r\n"},
      {"the glyphs of code page 437",
       "Caf\u00E9 \u2261\n\u263A\u00A0\n",
       {},
       kU,
       "",
       "Caf\x82 \xF0\r\n\x01\xFF\r\n**\r\n"},
      {"a line feed inside a line", "T\na\u25D9b\n", {}, kU, "", "T\r\na\nb\r\n**\r\n"},
      {"a tab as itself", "T\na\tb\n", {}, kU, "", "T\r\na\tb\r\n**\r\n"},
      {"bytes as they are", "Caf\x82\n\xFF\x01\n", {}, kB, "", "Caf\x82\r\n\xFF\x01\r\n**\r\n"},
      {"a TITLE and lines", "milk\nbread\n", "Groceries", kU, "",
       "Groceries\r\nmilk\r\nbread\r\n**\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const bool with_file : {true, false}) {
      Changing h(with_file ? std::optional<std::string>(kOld) : std::nullopt);
      const std::string* title = c.title ? &*c.title : nullptr;
      const int status = h.Run([&](ChangeIo& io) { return AddMemo(io, title); }, c.input, c.form);
      const std::string before = with_file ? kOld : "";
      if (c.refusal.empty()) {
        EXPECT_EQ(status, 0) << h.said;
        const std::string title = c.written.substr(0, c.written.find("\r\n"));
        EXPECT_EQ(h.said, "Added memo "s + (with_file ? "2" : "1") + ": " +
                              TextInForm(title, c.form) + "\n");
        EXPECT_EQ(h.Data(), before + c.written);
      } else {
        EXPECT_EQ(status, 1);
        EXPECT_NE(h.said.find(c.refusal), std::string::npos) << h.said;
        EXPECT_TRUE(h.said.ends_with("; nothing was written\n")) << h.said;
        EXPECT_EQ(h.Data(), with_file ? std::optional<std::string>(kOld) : std::nullopt)
            << "the data file as it was";
      }
    }
  }
}

// Takes the JSON from the input that Run sets up, which is why the refusals name standard input or
// a memo rather than a file.
const auto kImport = [](ChangeIo& io) { return ImportMemos(io, ""); };

// add and import name the number the first memo got: one past the memos of the file as every
// reader counts them, however the file ended, so that show N shows it.
TEST(AddAndImport, SayTheNumbersTheMemosGot) {
  struct Case {
    const char* label;
    std::optional<std::string> data;
    int memos;  // before
  };
  const Case cases[] = {
      {"no data file", std::nullopt, 0},
      {"an empty one", "", 0},
      {"two memos", "A\r\n**\r\nB\r\nb\r\n**\r\n", 2},
      {"the last memo open", "A\r\n**\r\nB\r\nb", 2},
      {"a stray line after the last", "A\r\n**\r\nstray\r\n", 2},
      {"LF alone ends no line: one title", "A\n**\nB\n**\n", 1},
      {"a title \"**\"", "**\r\nx\r\n**\r\n", 1},
      {"a Ctrl-Z tail", "A\r\n**\r\n\x1A", 1},
      {"memos after a Ctrl-Z",
       "A\r\n**\r\n\x1A"
       "B\r\n**\r\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Changing add(c.data);
    EXPECT_EQ(add.Run(kAdd, "New\nline\n"), 0) << add.said;
    EXPECT_EQ(add.said, "Added memo " + std::to_string(c.memos + 1) + ": New\n");
    const std::string shown = Captured(TextForm::kBytes, [&](TextOut& out) {
      EXPECT_TRUE(ShowMemo(add.files, static_cast<uint64_t>(c.memos + 1), out));
    });
    EXPECT_EQ(shown, "New\nline\n") << "show N shows the memo added";

    Changing import(c.data);
    EXPECT_EQ(import.Run(kImport, R"([{"title": "X", "lines": []}, {"title": "Y", "lines": []}])"),
              0);
    EXPECT_EQ(import.said, "Imported 2 memos: " + std::to_string(c.memos + 1) + " to " +
                               std::to_string(c.memos + 2) + "\n");
  }
}

TEST(Import, AllTheMemosOrNone) {
  struct Case {
    const char* label;
    std::string json;
    std::string refusal;  // empty when fine
    std::string written;
  };
  const Case cases[] = {
      {"no memo", "[]\n", "", ""},
      {"as export writes it",
       "[\n  {\"number\": 1, \"title\": \"A\", \"lines\": [\"x\", \"\"]},\n"
       "  {\"number\": 2, \"title\": \"B\", \"lines\": []}\n]\n",
       "", "A\r\nx\r\n\r\n**\r\nB\r\n**\r\n"},
      {"keys in any order, no number", "[{\"lines\":[\"y\"],\"title\":\"C\"}]", "",
       "C\r\ny\r\n**\r\n"},
      {"escapes", R"([{"title": "\u2261\"\\\/", "lines": ["\t\ud83d\ude00"]}])",
       "memo 1, line 1: U+1F600", ""},
      {"escapes that code page 437 holds", R"([{"title": "\u2261\"\\\/", "lines": ["a\tb"]}])", "",
       "\xF0\"\\/\r\na\tb\r\n**\r\n"},
      {"the second memo refused, the first not written",
       "[{\"title\": \"A\", \"lines\": []}, {\"title\": \" \", \"lines\": []}]",
       "memo 2, the title: the title is all blanks", ""},
      {"an end line", "[{\"title\": \"A\", \"lines\": [\"**\"]}]",
       "memo 1, line 1: a line that is exactly", ""},
      {"a NUL", R"([{"title": "A", "lines": ["\u0000"]}])", "memo 1, line 1: a NUL", ""},
      {"cut short", "[{\"title\": \"A\", \"lines\": []}", "expected ']'", ""},
      {"not an array", "{}", "byte 1: expected '['", ""},
      {"an unknown key", "[{\"title\": \"A\", \"lines\": [], \"date\": 1}]",
       "in memo 1: a key \"date\"", ""},
      {"no lines", "[{\"title\": \"A\"}]", "no \"lines\"", ""},
      {"no title", "[{\"lines\": []}]", "no \"title\"", ""},
      {"a line that is no string", "[{\"title\": \"A\", \"lines\": [1]}]", "expected '\"'", ""},
      {"a raw control character", "[{\"title\": \"A\tB\", \"lines\": []}]", "a control character",
       ""},
      {"a lone surrogate", R"([{"title": "\udc00", "lines": []}])", "a lone low surrogate", ""},
      {"more after the array", "[] []", "expected the end", ""},
      {"a number with a leading zero", "[{\"number\": 01, \"title\": \"A\", \"lines\": []}]",
       "byte 13, in memo 1: a number with a leading zero", ""},
      {"a number that is not whole", "[{\"number\": 1e3, \"title\": \"A\", \"lines\": []}]",
       "expected a whole number", ""},
      {"a string that is not UTF-8", "[{\"title\": \"A\xC3(\", \"lines\": []}]",
       "byte 14, in memo 1: a string that is not UTF-8", ""},
      {"empty", "", "expected '['", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Changing h;
    const int status = h.Run(kImport, c.json, TextForm::kBytes);  // JSON is UTF-8 regardless
    if (c.refusal.empty()) {
      EXPECT_EQ(status, 0) << h.said;
      EXPECT_EQ(h.Data(), kOld + c.written);
    } else {
      EXPECT_EQ(status, 1);
      EXPECT_NE(h.said.find(c.refusal), std::string::npos) << h.said;
      EXPECT_NE(h.said.find("nothing was written"), std::string::npos) << h.said;
      EXPECT_EQ(h.Data(), kOld);
    }
  }
}

// Import reads its text a block at a time and checks each memo as it comes, yet says exactly
// what reading the whole text first and then checking every memo says: a fault of the JSON after
// a refused memo is the one told, the first memo refused when the JSON is sound, and a read that
// fails wherever the JSON went wrong before it. Memos longer than a block land whole.
TEST(Import, SaysWhatReadingTheWholeTextFirstSays) {
  struct Case {
    const char* label;
    std::string json;
    std::string said;
  };
  const std::string past_a_block(70'000, 'a');
  // The whole message is compared here, byte numbers included. They count from one: in the first
  // case the quote that opens the second "lines" is byte 50, where '}' was due. The text that is
  // cut short has 58 bytes, and the fault is told at byte 59, just past its end. In the case of
  // 70,000 letters, 27 bytes stand before them and 15 between them and the faulty 1, which makes
  // it byte 70,043.
  const Case cases[] = {
      {"a memo refused, then the JSON at fault",
       R"([{"title": "\u0000", "lines": []}, {"title": "B" "lines": []}])",
       "zimvel: standard input, byte 50, in memo 2: expected '}'; nothing was written\n"},
      {"two memos refused: the first told",
       "[{\"title\": \"A\", \"lines\": [\"x\"]},\n {\"title\": \"B\", \"lines\": [\"ok\", "
       "\"\\u001a\"]}, {\"lines\": [\"**\"], \"title\": \"C\"}]",
       "zimvel: standard input, memo 2, line 2: a Ctrl-Z (byte 26, typed as U+2192 in UTF-8), "
       "where every reader would stop; nothing was written\n"},
      {"cut short", R"([{"title": "A", "lines": ["x"]}, {"title": "B", "lines": [)",
       "zimvel: standard input, byte 59, in memo 2: expected '\"'; nothing was written\n"},
      {"a fault past the first block",
       "[{\"title\": \"T\", \"lines\": [\"" + past_a_block + "\"]}, {\"title\": 1}]",
       "zimvel: standard input, byte 70043, in memo 2: expected '\"'; nothing was written\n"},
      // The escape's backslash at byte 65,534, its digits in the next block.
      {"an escape across a block's end",
       "[{\"title\": \"T\", \"lines\": [\"" + std::string(65'506, 'a') + "\\u0g00\"]}]",
       "zimvel: standard input, byte 65538, in memo 1: expected four hex digits after \\u; nothing "
       "was written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Changing h;
    EXPECT_EQ(h.Run(kImport, c.json), 1);
    EXPECT_EQ(h.said, c.said);
    EXPECT_EQ(h.Data(), kOld);
  }
  Changing h;
  // A memo longer than a block, an escape across the block's end.
  const std::string long_line(65'503, 'a');
  // The text before the letters takes 30 bytes, so after 65,503 letters the escape fills bytes
  // 65,534 to 65,539 and a boundary at 65,536 falls inside it. It must still come out as the
  // single byte 0x82.
  const std::string json = "[{\"title\": \"Long\", \"lines\": [\"" + long_line +
                           "\\u00e9\", \"b\"]},{\"title\":\"\\u2261\",\"lines\":[]}]";
  EXPECT_EQ(h.Run(kImport, json), 0) << h.said;
  EXPECT_EQ(h.Data(), kOld + "Long\r\n"s + long_line + "\x82\r\nb\r\n**\r\n\xF0\r\n**\r\n");
}

TEST(Import, AReadThatFailsIsTold) {
  Changing h;
  const auto from_a_directory = [&](ChangeIo& io) {
    // A directory can be opened for reading, but read() on it fails, which gives a real read error
    // without any special device. Run still holds its own input descriptor and closes that one, so
    // this one is closed here.
    io.in_fd = open(h.dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int status = ImportMemos(io, "");
    close(io.in_fd);
    return status;
  };
  EXPECT_EQ(h.Run(from_a_directory), 1);
  EXPECT_EQ(h.said, "zimvel: standard input: Device I/O error\n");
  // A failed read must not be taken for the end of the text: the file stays as it was.
  EXPECT_EQ(h.Data(), kOld);
}

// Every byte a line can hold: all but NUL, CR and Ctrl-Z, and a line feed anywhere but last.
std::string EveryLineByte() {
  std::string bytes;
  // The counter is an int because an unsigned char would wrap to 0 and never reach 256.
  for (int b = 1; b < 256; ++b) {
    if (b != '\r' && b != '\x1A' && b != '\n') bytes.push_back(static_cast<char>(b));
  }
  // The loop leaves out the line feed, which is put in here after the first 100 bytes, so that it
  // can never be the last byte of the line, where it would be refused. That makes 252 bytes and
  // the line feed, 253 in all.
  return bytes.substr(0, 100) + "\n" + bytes.substr(100);
}

TEST(Import, GivesBackTheBytesThatExportWroteOut) {
  const std::string every = EveryLineByte();
  // The first memo has every byte in its title and in a line, then an empty line and " ** ", which
  // resembles an end line but is not one. The second has no lines, and the third has a title of
  // high bytes. These are the places where a round trip could lose or merge something.
  const std::string data = every + "\r\n" + every + "\r\n\r\n ** \r\n**\r\n" + "Second\r\n**\r\n" +
                           "\x7F\xFF\r\n" + every.substr(50) + "\r\n**\r\n";
  TempDir from;
  from.Write("Zimvel.Txt", data);
  const Directory from_directory(from.path());
  FileTable from_files(from_directory);
  const std::string json = Captured(TextForm::kBytes, [&](TextOut& out) {
    ExportMemos(from_files.OpenForReading("Zimvel.Txt"), ExportFormat::kJson, out);
  });
  Changing into(std::nullopt);
  // The form must make no difference, since the JSON is the same UTF-8 text for both.
  for (const TextForm form : {TextForm::kUnicode, TextForm::kBytes}) {
    EXPECT_EQ(into.Run(kImport, json, form), 0) << into.said;
    EXPECT_EQ(into.Data(), data);
    // Import appends, so without removing the file the second round would find the memos twice.
    unlink((into.dir.path() + "/Zimvel.Txt").c_str());
  }
}

const std::string kThree = "First\r\na\r\n**\r\nCaf\x82\r\nb\r\n**\r\nThird\r\n**\r\n";

TEST(Remove, TheMemoNamedOnlyAndOnlyWithItsTitle) {
  struct Case {
    uint64_t number;
    std::optional<std::string> title;
    int status;
    std::string said;
    std::string left;
  };
  // A given title has to match in full: "Caf" is the start of memo 2's title and is refused. A
  // title with no form in the code page, such as U+1F600, is an ordinary mismatch and is quoted
  // back as it was given. On success the memo's bytes go and the others close up unchanged,
  // whether it was first, in the middle or last.
  const Case cases[] = {
      {1, {}, 0, "Removed memo 1: First\n", "Caf\x82\r\nb\r\n**\r\nThird\r\n**\r\n"},
      {2, "Caf\u00E9", 0, "Removed memo 2: Caf\u00E9\n", "First\r\na\r\n**\r\nThird\r\n**\r\n"},
      {3, "Third", 0, "Removed memo 3: Third\n", "First\r\na\r\n**\r\nCaf\x82\r\nb\r\n**\r\n"},
      {2, "First", 1, "zimvel: memo 2 is titled 'Caf\u00E9', not 'First'; nothing was removed\n",
       kThree},
      {2, "Caf", 1, "zimvel: memo 2 is titled 'Caf\u00E9', not 'Caf'; nothing was removed\n",
       kThree},
      {2, "\U0001F600", 1,
       "zimvel: memo 2 is titled 'Caf\u00E9', not '\U0001F600'; nothing was removed\n", kThree},
      {4, {}, 1, "zimvel: no memo 4 in Zimvel.Txt\n", kThree},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    Changing h(kThree);
    const std::string* title = c.title ? &*c.title : nullptr;
    EXPECT_EQ(h.Run([&](ChangeIo& io) { return RemoveMemo(io, c.number, title); }), c.status);
    EXPECT_EQ(h.said, c.said);
    EXPECT_EQ(h.Data(), c.left);
  }
  // A missing file is thrown as a Failure, while an empty file is an ordinary refusal with status
  // 1 and its own message.
  Changing none(std::nullopt);
  EXPECT_THROW(none.Run([](ChangeIo& io) { return RemoveMemo(io, 1, nullptr); }), Failure)
      << "File not found, said by the command runner";
  Changing empty("");
  EXPECT_EQ(empty.Run([](ChangeIo& io) { return RemoveMemo(io, 1, nullptr); }), 1);
  EXPECT_EQ(empty.said, "zimvel: Zimvel.Txt: no memo in it\n");
}

// The editor for one test: a shell command run on the memo's file.
class EditorScope {
 public:
  explicit EditorScope(const std::string& editor) {
    // VISUAL is by custom preferred to EDITOR, so one set where the tests run could otherwise
    // start a real editor.
    unsetenv("VISUAL");
    setenv("EDITOR", editor.c_str(), 1);
  }
  ~EditorScope() { unsetenv("EDITOR"); }
  // A copy would unset EDITOR when it is destroyed, while the original is still in use.
  EditorScope(const EditorScope&) = delete;
  EditorScope& operator=(const EditorScope&) = delete;
};

// How many entries a folder holds.
int EntriesOf(const std::string& path) {
  DIR* const folder = opendir(path.c_str());
  int count = 0;
  while (const dirent* entry = readdir(folder)) {
    // Every folder lists "." and "..", so they are left out and an empty folder counts as 0.
    if (std::string_view(entry->d_name) != "." && std::string_view(entry->d_name) != "..") ++count;
  }
  closedir(folder);
  return count;
}

// The path of the kept text named at the end of a message, or empty.
std::string KeptFile(const std::string& said) {
  constexpr std::string_view kKept = "the text is kept in ";
  const size_t at = said.find(kKept);
  if (at == std::string::npos) return "";
  // The path runs to the end of the message less its final newline, hence the 1. With 20
  // characters in kKept and a path of 10 at the very end, the size is `at` + 31 and the length
  // comes to 10.
  return said.substr(at + kKept.size(), said.size() - at - kKept.size() - 1);
}

TEST(Edit, ReplacedInPlaceOnlyWhenTheEditorEndsWellWithNewText) {
  struct Case {
    std::string editor;
    int status;
    std::string said;  // a part of it
    std::string data;  // the data file afterwards
    bool kept;         // the edited text kept in its file
  };
  const std::string cafe_edited = "First\r\na\r\n**\r\nCaf\x82\r\nb \xF0\r\n**\r\nThird\r\n**\r\n";
  const Case cases[] = {
      {"sed -i 's/^b$/b \u2261/'", 0, "", cafe_edited, false},
      {"true", 0, "memo 2 is unchanged; nothing was written", kThree, false},
      {"sed -i 's/$/\\r/'", 0, "memo 2 is unchanged", kThree, false},  // CR LF ends: the same
      {"false", 1, "the editor ended with status 1; nothing was written", kThree, false},
      {"sed -i 's/^b$/c/' \"$1\"; exit 3; :", 1, "the editor ended with status 3", kThree, true},
      {"sh -c 'echo \"**\" >>\"$1\"' sh", 1, "the edited text, line 3: a line that is exactly",
       kThree, true},
      {"sed -i '1s/.*/  /'", 1, "the edited text, line 1: the title is all blanks", kThree, true},
      {"sh -c ': >\"$1\"' sh", 1, "the edited text, line 1: the title is empty", kThree, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.editor);
    Changing h(kThree);
    TempDir temp;
    setenv("TMPDIR", temp.path().c_str(), 1);
    const EditorScope editor(c.editor);
    EXPECT_EQ(h.Run([](ChangeIo& io) { return EditMemo(io, 2); }), c.status);
    EXPECT_NE(h.said.find(c.said), std::string::npos) << h.said;
    EXPECT_EQ(h.Data(), c.data);
    const std::string kept = KeptFile(h.said);
    EXPECT_EQ(!kept.empty(), c.kept) << h.said;
    if (!kept.empty()) {
      EXPECT_EQ(access(kept.c_str(), F_OK), 0) << "the file named is there";
    }
    EXPECT_EQ(EntriesOf(temp.path()), c.kept ? 1 : 0) << "no other file left in $TMPDIR";
    unsetenv("TMPDIR");
  }
}

TEST(Edit, TheEditorGetsTheMemoAsTextInAPrivateFile) {
  Changing h(kThree);
  Changing bytes(kThree);
  TempDir temp;
  setenv("TMPDIR", temp.path().c_str(), 1);
  const std::string seen = temp.path() + "/seen";
  const EditorScope editor("sh -c 'stat -c %a \"$(dirname \"$1\")\" \"$1\" >\"" + seen +
                           "\"; cat \"$1\" >>\"" + seen + "\"' sh");
  EXPECT_EQ(h.Run([](ChangeIo& io) { return EditMemo(io, 2); }), 0);
  EXPECT_EQ(temp.Read("seen"), "700\n600\nCaf\u00E9\nb\n");
  EXPECT_EQ(bytes.Run([](ChangeIo& io) { return EditMemo(io, 2); }, "", TextForm::kBytes), 0);
  EXPECT_EQ(temp.Read("seen"), "700\n600\nCaf\x82\nb\n");
  unsetenv("TMPDIR");
}

TEST(Edit, WhatTheEditorLeavesUnderTheFilesNameIsReadOnlyWhenARegularFileOfTheUsers) {
  // The editor's file lies in a folder only this user may enter, so whatever stands under its
  // name was put there by the user's own editor: a new file renamed into place (as sed -i and
  // many editors save) or a hard link to another file of the user's is taken; a symbolic link,
  // a pipe or a folder is not. Each holds a memo that would be taken if it were read.
  const TempDir elsewhere;
  elsewhere.Write("secret", "Secret\nstolen\n");
  const std::string secret = elsewhere.path() + "/secret";
  const std::string refused =
      " is no longer the file made for the editor (something else was "
      "put in its place); it was not read; nothing was written\n";
  struct Case {
    const char* label;
    std::string editor;
    std::string data;       // the data file afterwards
    std::string said = "";  // when refused, if not the replaced file's message
  };
  const Case cases[] = {
      {"a new file put there by rename",
       "sh -c 'printf \"Mine\\nnew\\n\" >\"$1.new\" && mv \"$1.new\" \"$1\"' sh",
       "First\r\na\r\n**\r\nMine\r\nnew\r\n**\r\nThird\r\n**\r\n"},
      {"a hard link to another file of the user's", "sh -c 'ln -f " + secret + " \"$1\"' sh",
       "First\r\na\r\n**\r\nSecret\r\nstolen\r\n**\r\nThird\r\n**\r\n"},
      {"a symbolic link to another file", "sh -c 'ln -sf " + secret + " \"$1\"' sh", kThree},
      {"a pipe, never waited on", "sh -c 'rm \"$1\" && mkfifo \"$1\"' sh", kThree},
      {"a directory", "sh -c 'rm \"$1\" && mkdir \"$1\"' sh", kThree},
      {"a link, and the editor fails", "sh -c 'ln -sf " + secret + " \"$1\"; exit 4' sh", kThree},
      {"the folder opened to others", "sh -c 'chmod 755 \"$(dirname \"$1\")\"' sh", kThree,
       " is no longer a folder only this user may enter; the editor's file was not read; "
       "nothing was written\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const bool taken = c.data != kThree;
    Changing h(kThree);
    const TempDir temp;
    setenv("TMPDIR", temp.path().c_str(), 1);
    const EditorScope editor(c.editor);
    EXPECT_EQ(h.Run([](ChangeIo& io) { return EditMemo(io, 2); }), taken ? 0 : 1);
    if (taken) {
      EXPECT_EQ(h.said, "") << h.said;
    } else {
      EXPECT_NE(h.said.find(temp.path() + "/zimvel-memo-"), std::string::npos) << h.said;
      EXPECT_NE(h.said.find(c.said.empty() ? refused : c.said), std::string::npos) << h.said;
    }
    EXPECT_EQ(KeptFile(h.said), "") << "nothing is kept";
    EXPECT_EQ(h.Data(), c.data);
    EXPECT_EQ(EntriesOf(temp.path()), 0) << "the private folder and what stood in it removed";
    EXPECT_EQ(elsewhere.Read("secret"), "Secret\nstolen\n");
    unsetenv("TMPDIR");
  }
}

TEST(Edit, AFolderPutInPlaceOfThePrivateOneIsNeverRead) {
  // While the editor runs, the private folder is moved away under its path and a folder with
  // a memo file of the same name put there, as another user may in a folder all can write to:
  // the edit made in the folder made is the one taken, and the planted folder is left alone.
  Changing h(kThree);
  const TempDir temp;
  const TempDir elsewhere;
  setenv("TMPDIR", temp.path().c_str(), 1);
  const std::string where = elsewhere.path() + "/where";
  const EditorScope editor(
      "sh -c 'sed -i s/^b$/B/ \"$1\" && d=$(dirname \"$1\") && mv \"$d\" \"$d.away\" && "
      "mkdir \"$d\" && printf \"Planted\\nmemo\\n\" >\"$1\" && echo \"$d\" >" +
      where + "' sh");
  EXPECT_EQ(h.Run([](ChangeIo& io) { return EditMemo(io, 2); }), 0) << h.said;
  EXPECT_EQ(h.Data(), "First\r\na\r\n**\r\nCaf\x82\r\nB\r\n**\r\nThird\r\n**\r\n");
  const std::string planted = elsewhere.Read("where");
  ASSERT_FALSE(planted.empty());
  const std::string folder = planted.substr(0, planted.size() - 1);
  std::ifstream planted_file(folder + "/memo.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(planted_file), {}), "Planted\nmemo\n")
      << "the planted folder is not ours to empty";
  EXPECT_EQ(EntriesOf(folder + ".away"), 0) << "our own file removed through the folder held";
  unsetenv("TMPDIR");
}

// The private folder in a $TMPDIR both users may write to, without the sticky bit: while A's
// editor runs, B may not put a file into A's folder, and when B moves the folder away and puts
// a folder of B's with a memo file in its place, A's edit still takes A's own text.
TEST(Edit, AnotherUserCannotPutAFileInThePrivateFolderNorHaveAPlantedOneRead) {
  if (!AsUser(kUserA, [] { return std::string(); })) {
    GTEST_SKIP() << "needs root, to run as two other users";
  }
  const TempDir shared;
  const TempDir sync;  // where the editor and B's step meet
  ASSERT_EQ(chmod(shared.path().c_str(), 0777), 0);
  ASSERT_EQ(chmod(sync.path().c_str(), 0777), 0);
  const std::string ready = sync.path() + "/ready";
  const std::string go = sync.path() + "/go";
  setenv("TMPDIR", shared.path().c_str(), 1);
  const EditorScope editor("sh -c 'sed -i s/^b$/B/ \"$1\" && touch " + ready +
                           " && i=0 && while [ ! -e " + go +
                           " ] && [ $i -lt 500 ]; do sleep 0.02; i=$((i+1)); done' sh");
  // B, in a child of its own, once A's editor has written its edit.
  const pid_t attacker = fork();
  ASSERT_GE(attacker, 0);
  if (attacker == 0) {
    for (int i = 0; i < 500 && access(ready.c_str(), F_OK) != 0; ++i) usleep(20000);
    const std::optional<std::string> report = AsUser(kUserB, [&]() -> std::string {
      DIR* const folder = opendir(shared.path().c_str());
      std::string made;
      while (const dirent* entry = readdir(folder)) {
        if (std::string_view(entry->d_name).starts_with("zimvel-memo-")) made = entry->d_name;
      }
      closedir(folder);
      if (made.empty()) return "no private folder seen";
      const std::string path = shared.path() + "/" + made;
      const int planted = open((path + "/memo.txt.new").c_str(), O_WRONLY | O_CREAT, 0644);
      if (planted >= 0 || errno != EACCES) return "B could create a file in A's folder";
      if (rename(path.c_str(), (path + ".away").c_str()) != 0 || mkdir(path.c_str(), 0755) != 0) {
        return "B could not put a folder in place of A's";
      }
      const int evil = open((path + "/memo.txt").c_str(), O_WRONLY | O_CREAT, 0644);
      const bool wrote = evil >= 0 && write(evil, "Evil\nplanted\n", 13) == 13;
      if (evil >= 0) close(evil);
      return wrote ? "" : "B could not write its memo file";
    });
    const int done = open(go.c_str(), O_WRONLY | O_CREAT, 0644);
    if (done >= 0) {
      const std::string said = report ? *report : "cannot run as user B";
      if (write(done, said.data(), said.size()) < 0) _exit(1);
      close(done);
    }
    _exit(0);
  }
  const std::optional<std::string> edit = AsUser(kUserA, [] {
    Changing h(kThree);
    const int status = h.Run([](ChangeIo& io) { return EditMemo(io, 2); });
    const std::string edited = "First\r\na\r\n**\r\nCaf\x82\r\nB\r\n**\r\nThird\r\n**\r\n";
    if (status != 0 || h.Data() != edited)
      return "status " + std::to_string(status) + ": " + h.said;
    return std::string();
  });
  int status = 0;
  waitpid(attacker, &status, 0);
  unsetenv("TMPDIR");
  EXPECT_EQ(sync.Read("go"), "") << "B's step";
  EXPECT_EQ(edit, std::optional<std::string>("")) << "A's edit";
}

TEST(Edit, AMemoWithALineFeedInALineIsRefusedAsBytesAndEditedAsUnicode) {
  const std::string data = "T\r\na\nb\r\n**\r\n";
  Changing bytes(data);
  Changing unicode(data);
  TempDir temp;
  setenv("TMPDIR", temp.path().c_str(), 1);
  // Only the title is changed, so the edit is really written and the line feed has to survive the
  // way out and back.
  const EditorScope editor("sed -i 's/^T$/U/'");
  EXPECT_EQ(bytes.Run([](ChangeIo& io) { return EditMemo(io, 1); }, "", TextForm::kBytes), 1);
  EXPECT_NE(bytes.said.find("memo 1 holds a line feed inside line 2"), std::string::npos)
      << bytes.said;
  EXPECT_EQ(bytes.Data(), data);
  EXPECT_EQ(unicode.Run([](ChangeIo& io) { return EditMemo(io, 1); }), 0) << unicode.said;
  EXPECT_EQ(unicode.Data(), "U\r\na\nb\r\n**\r\n") << "the line feed kept in its line";
  EXPECT_EQ(EntriesOf(temp.path()), 0);
  unsetenv("TMPDIR");
}

TEST(SignalHoldingChange, ASignalDuringTheChangeActsAfterIt) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  // The signal is meant to end the process, so it is raised in a child; the letters sent through
  // the pipe show how far the child came.
  const pid_t child = fork();
  if (child == 0) {
    SignalHoldingChange host;
    host.BeginWhole();
    host.BeginWhole();  // nested
    kill(getpid(), SIGTERM);
    (void)!write(pipe_ends[1], "a", 1);
    // This ends only the inner of two nested changes, so the signal must stay held and "b" must
    // still be sent.
    host.EndWhole();
    (void)!write(pipe_ends[1], "b", 1);
    host.EndWhole();
    (void)!write(pipe_ends[1], "c", 1);  // never: the held signal ends it first
    // Should the signal not come, the child leaves here without running the test program's exit
    // handlers or the remaining tests a second time.
    _exit(0);
  }
  // The parent's copy of the writing end has to be closed, or the read loop would wait for ever
  // instead of seeing the end once the child is gone.
  close(pipe_ends[1]);
  std::string got;
  char c;
  while (read(pipe_ends[0], &c, 1) == 1) got.push_back(c);
  close(pipe_ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(got, "ab");
  // An ASSERT, because the signal number means something only when a signal ended the child.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

}  // namespace
}  // namespace zimvel
