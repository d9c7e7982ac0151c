// Zimvel: a memo keeper for the terminal. Wires the real terminal, clock and directory to the
// screens and runs them.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/failure.h"
#include "compose/memo_entry.h"
#include "printer/printer.h"
#include "printer/printer_port.h"
#include "program/program.h"
#include "program/screen_loop.h"
#include "purge/data_file_deletion.h"
#include "shell/console.h"
#include "shell/key_traps.h"
#include "store/directory.h"
#include "store/file_table.h"
#include "terminal/curses_terminal.h"
#include "view/memo_list.h"

namespace {

constexpr const char* kUsage =
    "Usage: zimvel [--help | --version]\n"
    "A memo keeper for an 80 x 25 colour terminal, driven by function keys.\n"
    "\n"
    "Main menu:  F1 view a memo   F3 create a memo   F5 delete the data file   F7 quit\n"
    "Memos are kept in the plain-text file Zimvel.Txt in the current directory.\n"
    "Printing goes to /dev/lp0, or where ZIMVEL_PRINTER says: a device or file path,\n"
    "or |command to pipe each print into a command (for example \"|lp -o raw\").\n";

int Run() {
  std::string why_not;
  std::unique_ptr<zimvel::CursesTerminal> terminal = zimvel::CursesTerminal::Open(why_not);
  if (!terminal) {
    std::fprintf(stderr, "zimvel: %s\n", why_not.c_str());
    return 2;
  }
  const zimvel::SystemClock clock;
  zimvel::KeyTrapTable traps;
  const zimvel::Directory directory(".");
  zimvel::Console console(*terminal, clock, traps, [&directory](std::string_view pattern) {
    return directory.FindFile(pattern);
  });
  zimvel::FileTable files(directory, [&console] { console.Step(); });
  // A termination signal ends a wait on a printer that takes nothing, as it ends every other.
  const std::unique_ptr<zimvel::PrinterPort> port =
      zimvel::PrinterPortFor(std::getenv("ZIMVEL_PRINTER"), zimvel::kPrinterPatience, [&terminal] {
        if (terminal) terminal->ThrowIfEnding();
      });
  zimvel::Printer printer(*port, [&console] { console.Step(); });
  zimvel::Program program(console, directory, files,
                          {zimvel::MemoList, zimvel::MemoEntry, zimvel::DataFileDeletion}, &printer,
                          port.get());
  std::string failure;
  const int status = zimvel::RunProgram(program, &failure);
  terminal.reset();  // the terminal is handed back before anything more is printed
  if (!failure.empty()) std::fprintf(stderr, "zimvel: %s\n", failure.c_str());
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("zimvel %s\n", ZIMVEL_VERSION);
    return 0;
  }
  if (argc > 1) {
    std::fprintf(stderr, "zimvel: unknown argument '%s'\n%s", argv[1], kUsage);
    return 2;
  }
  // A file-size limit makes a write fail ("Disk full") rather than kill the program mid-save,
  // and a printer pipe whose reader went away fails the write ("Device I/O error") rather
  // than kill the program with the terminal still raw.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return Run();
  } catch (const zimvel::Failure& failure) {  // before the screen exists: the directory
    if (failure.Detail().empty()) {
      std::fprintf(stderr, "zimvel: %s\n", failure.Message());
    } else {
      std::fprintf(stderr, "zimvel: %s (%s)\n", failure.Message(), failure.Detail().c_str());
    }
    return 255;
  }
}
