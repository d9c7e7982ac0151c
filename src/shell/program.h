// The program's context, handed to every screen: the console, the traps, the directory, the
// entry points of the screens and the program-wide values, which a restart clears.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/console.h"
#include "shell/held_device.h"
#include "shell/key_traps.h"
#include "shell/title_table.h"

namespace zimvel {

class Directory;
class FileTable;
class Printer;  // view/printer.h: the shell only closes its port
class Program;

using ScreenFn = void (*)(Program&);

// The screens the main menu opens, wired by main (the shell does not link the screens).
struct ScreenEntries {
  ScreenFn memo_list = nullptr;
  ScreenFn memo_entry = nullptr;
  ScreenFn data_file_deletion = nullptr;
};

// Values start-up sets, in this order, every time it runs.
struct ProgramValues {
  std::string blank_line;
  std::string program_title;
  int title_column = 0;
  int bar_row = 0;
  std::string data_file_name;
  int line_table_size = 0;
  std::vector<std::string> line_table;
  std::array<std::string, 13> month_names{};  // slots 1..12
  std::string date_line;
  std::string keystroke;  // what the idle loops read and throw away
};

// The memo being composed: its title and how many slots of the line table it fills, the
// closing "**" line included.
struct Composition {
  std::string memo_title;
  int line_count = 0;
};

// What the viewing screens hand on to one another, and the titles the memo list read (slot 0
// is never a title; the table grows with the file).
struct ViewState {
  int memo_count = 0;
  float chosen_number = 0;
  uint64_t title_position = 0;  // 1-based; files may pass 4 GiB
  std::string chosen_title;
  int printed_line_count = 0;
  TitleTable title_table;
};

// Thrown by Restart; the screen loop clears everything and runs start-up again.
struct RestartRequest {};

class Program {
 public:
  // `printer_port` is the port `printer` writes to; a program built without them (to test
  // screens that never print) has no printer.
  Program(Console& console, const Directory& directory, FileTable& files, ScreenEntries screens,
          Printer* printer = nullptr, HeldDevice* printer_port = nullptr)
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
  void ClosePrinter() noexcept {
    if (printer_port != nullptr) printer_port->CloseUnreported();
  }

  Console& console;
  KeyTrapTable& traps;
  const Directory& directory;
  FileTable& files;
  const ScreenEntries screens;
  Printer* const printer;
  HeldDevice* const printer_port;
  ProgramValues values;
  Composition compose;
  ViewState view;
};

}  // namespace zimvel
