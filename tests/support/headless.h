// A whole program without a terminal: a scripted terminal, a fake clock, a temporary directory
// as the current one, a printer that keeps its bytes in memory, and helpers to read the screen
// model.
#pragma once

#include <string>

#include "printer/printer.h"
#include "printer/printer_port.h"
#include "program/program.h"
#include "shell/console.h"
#include "shell/key_traps.h"
#include "store/directory.h"
#include "store/file_table.h"
#include "support/fake_clock.h"
#include "support/memory_port.h"
#include "support/scripted_terminal.h"
#include "support/temp_dir.h"

namespace zimvel::testing {

struct RunResult {
  bool ended = false;  // the program ended (rather than the script)
  int status = -1;
  std::string why;  // why the script stopped it, when it did
};

class Headless {
 public:
  // `working_dir`, when given, is the program's directory instead of a fresh temporary one
  // (for several programs sharing one data file).
  explicit Headless(ScreenEntries screens = DefaultScreens(),
                    LocalTime start = {2024, 12, 21, 9, 5, 7, 0},
                    const std::string& working_dir = "");

  // The stand-in screens of the program, or what a test binds instead.
  static ScreenEntries DefaultScreens();

  // Runs the program from start-up until it ends or the script stops it.
  RunResult Run();

  // The text of `length` cells of a row from `column` (1-based).
  std::string Text(int row, int column = 1, int length = kColumns) const;
  uint8_t Attr(int row, int column) const { return console.Screen().At(row, column).attr; }
  // True when `text` stands anywhere on the screen.
  bool Shows(const std::string& text) const;
  // True when every cell in the range has attribute `attr`.
  bool AllAttr(int row, int column, int length, uint8_t attr) const;
  std::string Path(const std::string& name) const { return root + "/" + name; }
  // Everything the program sent to its printer.
  const std::string& PrinterBytes() const { return printer_port.Bytes(); }

  FakeClock clock;
  ScriptedTerminal terminal{clock};
  KeyTrapTable traps;
  TempDir dir;
  const std::string root;  // the program's directory: dir, or the one given
  Directory directory{root};
  Console console{terminal, clock, traps,
                  [this](std::string_view pattern) { return directory.FindFile(pattern); }};
  FileTable files{directory, console.BeforeEachOperation()};
  MemoryPort printer_port;
  Printer printer{printer_port, console.BeforeEachOperation()};
  Program program;
};

}  // namespace zimvel::testing
