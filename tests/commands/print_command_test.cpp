// print N sends what F5 on memo N's screen sends: both printed into printers in memory over the
// same data file and compared byte for byte; print --feed sends F7's form feed.
#include "commands/print_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "commands/held_signals.h"
#include "store/directory.h"
#include "store/file_table.h"
#include "support/memory_port.h"
#include "view/viewing.h"

namespace zimvel {
namespace {

using testing::Viewing;

// What F5 sends on the screen of memo `answer` (typed at the memo list's prompt), the heading
// dated December 21, 2024 (the headless clock's day).
std::string PrintedByF5(const std::string& data, const std::string& answer) {
  // The carriage return ends the typed answer, so memo 2 is asked for as "2\r". F5 is held back
  // until the "F9 > Remove Memo" text shows; pressed sooner, it would reach the memo list instead
  // of the memo.
  Viewing h(data, answer + "\r");
  h.terminal.PressWhenShown("F9 > Remove Memo", KeyStroke::Function(5));
  h.Run();
  return h.PrinterBytes();
}

// The status starts at -1, which neither outcome expected here (0 or 1) equals, so a value never
// filled in can't pass for a result.
struct Printed {
  int status = -1;
  std::string bytes;
  std::string said;
};

// Runs the command once over a directory, file table and port of its own, so nothing printed or
// counted in one call carries into the next.
Printed PrintedByCommand(const std::string& data, uint64_t number) {
  testing::TempDir dir;
  dir.Write("Zimvel.Txt", data);
  const Directory directory(dir.path());
  FileTable files(directory);
  MemoryPort port;
  SignalHoldingChange host;
  std::FILE* messages = std::tmpfile();
  Printed printed;
  printed.status =
      PrintNumberedMemo(files, number, port, "December 21, 2024", host, "Zimvel.Txt", messages);
  // The messages were just written through this same stream, so it has to go back to the start
  // before it can be read.
  std::rewind(messages);
  // An int keeps EOF apart from a byte 0xFF, which a char could confuse with it.
  for (int c; (c = std::fgetc(messages)) != EOF;) printed.said.push_back(static_cast<char>(c));
  std::fclose(messages);
  printed.bytes = port.Bytes();
  // Checked for every caller, so the file and the printer must be closed after a memo that is not
  // found as well as after a print.
  EXPECT_FALSE(files.IsOpen());
  EXPECT_FALSE(port.IsOpen());
  return printed;
}

// MemoOf("One", 2) gives "One\r\nline 1\r\nline 2\r\n**\r\n". `extra` goes in as it is and must
// bring its own line ends, or the closing "**" would join its last line.
std::string MemoOf(const std::string& title, int lines, const std::string& extra = "") {
  std::string bytes = title + "\r\n";
  for (int n = 1; n <= lines; ++n) bytes += "line " + std::to_string(n) + "\r\n";
  return bytes + extra + "**\r\n";
}

TEST(PrintCommand, SendsWhatF5SendsForTheSameMemo) {
  const std::string wide(80, 'w');
  const std::string fills(75, 'f');
  struct Case {
    const char* label;
    std::string data;
    uint64_t number;
  };
  const Case cases[] = {
      {"a short memo", "Shopping\r\nMilk\r\nBread\r\n**\r\n", 1},
      {"the second of three", MemoOf("One", 2) + MemoOf("Two", 3) + MemoOf("Three", 1), 2},
      {"130 lines: two page breaks", MemoOf("Long", 130), 1},
      {"60 lines: a break after the last", MemoOf("Sixty", 60), 1},
      {"wide lines and an empty one", MemoOf("Wide", 2, wide + "\r\n" + fills + "\r\n\r\n"), 1},
      {"a title pushing the date down", MemoOf(std::string(30, 'T'), 1), 1},
      {"a title of its own line", MemoOf(std::string(60, 'T'), 1), 1},
      {"a title ending in column 54", MemoOf(std::string(25, 'T'), 1), 1},
      {"a line '  **' ends the print", "Cut\r\nbefore\r\n  **\r\nafter\r\n**\r\n", 1},
      {"a last memo without its end line", "A\r\n**\r\nB\r\nlast\r\n", 2},
      {"control and high bytes", "\x01\xF0\r\n\t\x7F\xFF\r\n**\r\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string by_f5 = PrintedByF5(c.data, std::to_string(c.number));
    // Two empty outputs would compare equal, so the screen's side must have printed something
    // first.
    ASSERT_FALSE(by_f5.empty());
    const Printed by_command = PrintedByCommand(c.data, c.number);
    EXPECT_EQ(by_command.status, 0) << by_command.said;
    EXPECT_EQ(by_command.bytes, by_f5);
    // Each command's count starts at 0: the same bytes again.
    EXPECT_EQ(PrintedByCommand(c.data, c.number).bytes, by_f5);
  }
}

TEST(PrintCommand, NoSuchMemoPrintsNothing) {
  // One past the last memo: the file holds one and the second is asked for.
  const Printed printed = PrintedByCommand(MemoOf("One", 1), 2);
  EXPECT_EQ(printed.status, 1);
  EXPECT_EQ(printed.bytes, "");
  EXPECT_EQ(printed.said, "zimvel: no memo 2 in Zimvel.Txt\n");
}

TEST(PrintCommand, APrinterFailureIsSaid) {
  testing::TempDir dir;
  dir.Write("Zimvel.Txt", MemoOf("One", 1));
  const Directory directory(dir.path());
  FileTable files(directory);
  MemoryPort port;
  port.refuse_write = FailureCode::kOutOfPaper;
  SignalHoldingChange host;
  std::FILE* messages = std::tmpfile();
  EXPECT_EQ(PrintNumberedMemo(files, 1, port, "today", host, "Zimvel.Txt", messages), 1);
  std::rewind(messages);
  // Zero-filled and read one byte short, so the text is terminated however much is read.
  char said[128] = {};
  (void)!std::fread(said, 1, sizeof said - 1, messages);
  std::fclose(messages);
  EXPECT_STREQ(said, "zimvel: Out of paper\n");
  // The data file is closed even when the print fails partway.
  EXPECT_FALSE(files.IsOpen());
}

TEST(PrintCommand, FeedSendsOneFormFeed) {
  MemoryPort port;
  EXPECT_EQ(FeedPrinterPage(port, stderr), 0);
  EXPECT_EQ(port.Bytes(), "\f");
  EXPECT_EQ(port.Jobs().size(), 1u);
}

}  // namespace
}  // namespace zimvel
