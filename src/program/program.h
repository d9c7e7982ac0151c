// The program's context, handed to every screen: the services (console, traps, directory, files,
// printer), the entry points of the screens, and the state the screens hand on to one another,
// which a restart clears. What never changes is a constant here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/console.h"
#include "shell/key_traps.h"
#include "shell/screen.h"
#include "shell/transfers.h"
#include "store/memo_mark.h"
#include "store/memos.h"

namespace zimvel {

class Directory;
class FileTable;
class Printer;
class PrinterPort;
class Program;

using ScreenFn = void (*)(Program&);

// The screens the main menu opens, wired by main (the shell does not link the screens).
struct ScreenEntries {
  ScreenFn memo_list = nullptr;
  ScreenFn memo_entry = nullptr;
  ScreenFn data_file_deletion = nullptr;
};

// --- What every screen draws with ---------------------------------------------------------------
inline constexpr std::string_view kProgramTitle = "Zimvel Software";
inline constexpr int kTitleColumn = 30;  // where the header writes the program title
inline constexpr int kBarRow = 22;       // the action bar's row; every scrolling band ends above
// A row of blanks, to blank a row with.
inline constexpr std::array<char, kColumns> kBlankRow = [] {
  std::array<char, kColumns> row{};
  row.fill(' ');
  return row;
}();
inline constexpr std::string_view kBlankLine{kBlankRow.data(), kBlankRow.size()};
// The slots of the line table: lines 1 to 1000 of a memo, its closing "**" included.
inline constexpr int kLineTableSize = 1000;

// Values the program keeps across screens.
struct ProgramValues {
  // Today's date written out ("December 21, 2024"): written by start-up, read by every header
  // and by the print's heading.
  std::string date_line;
  // The last keystroke an idle loop or a yes/no question read: written by them, and read only
  // by the question that reads it.
  std::string keystroke;
};

// The memo being composed. Memo entry writes it; the line correction reads the count and
// retypes lines; the save reads it all.
struct Composition {
  std::string memo_title;
  // Slots 1 to kLineTableSize hold the lines (slot 0 is never a line).
  std::vector<std::string> line_table = std::vector<std::string>(kLineTableSize + 1);
  int line_count = 0;  // slots filled, the closing "**" line included
};

// What the viewing screens hand on to one another.
struct ViewState {
  int memo_count = 0;  // written and read by the memo list: how many memos it listed
  // Written by the memo list's prompt; read by the memo screen and the removal.
  float chosen_number = 0;
  // Written by the memo screen; read by the print, which starts there.
  uint64_t title_position = 0;  // 1-based; files may pass 4 GiB
  // Written by the memo screen and again by each print; read by the removal, which checks the
  // file still holds it and names it in its notice.
  std::string chosen_title;
  // Body lines printed since the last page break: written and read by the print, carried over
  // from print to print.
  int printed_line_count = 0;
  // Written by the memo screen as it reads the memo; read by the print and the removal, which
  // act only on that very memo. None once this program removed it.
  std::optional<MemoMark> shown_memo;
};

class Program {
 public:
  // `printer_port` is the port `printer` writes to; a program built without them (to test
  // screens that never print) has no printer.
  Program(Console& console, const Directory& directory, FileTable& files, ScreenEntries screens,
          Printer* printer = nullptr, PrinterPort* printer_port = nullptr)
      : console(console),
        traps(console.Traps()),
        directory(directory),
        files(files),
        screens(screens),
        printer(printer),
        printer_port(printer_port) {}

  // A handler that enters `screen` (it never returns).
  Handler ScreenHandler(std::string name, ScreenFn screen) {
    return {std::move(name), [this, screen] { screen(*this); }, false};
  }
  // Back to the main menu through start-up, abandoning every handler in progress.
  [[noreturn]] void Restart() {
    console.Step();
    throw RestartRequest{};
  }
  // What a restart clears: every open file and the printer, every program-wide value and
  // every trap.
  void ClearForRestart();
  // Closes the printer's port, as a restart and every end of the program do.
  void ClosePrinter() noexcept;

  Console& console;
  KeyTrapTable& traps;
  const Directory& directory;
  FileTable& files;
  const ScreenEntries screens;
  Printer* const printer;
  PrinterPort* const printer_port;
  ProgramValues values;
  Composition compose;
  ViewState view;
};

}  // namespace zimvel
