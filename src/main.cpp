// Zimvel: a memo keeper for the terminal. Wires the real terminal, clock and directory to the
// screens and runs them, or runs a command from the shell.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/failure.h"
#include "commands/command_line.h"
#include "commands/run_command.h"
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

// Gives each of standard input, output and error that the caller left closed /dev/null. Until
// then the program's first open would take the lowest free number, and a data file opened as
// descriptor 2 would get every message written over its memos. False when /dev/null cannot be
// opened: nothing may run then.
bool OpenStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lower ones are open, so the lowest free number is this one.
    if (::open("/dev/null", O_RDWR) != fd) return false;
  }
  return true;
}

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
  zimvel::FileTable files(directory, console.BeforeEachOperation());
  // A termination signal ends a wait on a printer that takes nothing, as it ends every other.
  const std::unique_ptr<zimvel::PrinterPort> port =
      zimvel::PrinterPortFor(std::getenv("ZIMVEL_PRINTER"), zimvel::kPrinterPatience, [&terminal] {
        if (terminal) terminal->ThrowIfEnding();
      });
  zimvel::Printer printer(*port, console.BeforeEachOperation());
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
  // Before anything opens a file or writes a message.
  if (!OpenStandardDescriptors()) return zimvel::kNothingToShow;
  // A file-size limit makes a write fail ("Disk full") rather than kill the program mid-save,
  // and a printer pipe whose reader went away fails the write ("Device I/O error") rather
  // than kill the program with the terminal still raw; a command's reader that went away ends
  // the command quietly.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  zimvel::CommandLine line = zimvel::ReadCommandLine({argv + 1, argv + argc});
  zimvel::TakeDirectoryFromEnvironment(line, std::getenv("ZIMVEL_DIR"));
  if (line.command != zimvel::Command::kScreens || !line.refusal.empty()) {
    return zimvel::RunCommand(line, ZIMVEL_VERSION, STDOUT_FILENO, stderr,
                              zimvel::TextFormOfLocale);
  }
  if (!zimvel::EnterDirectories(line, stderr)) return zimvel::kNothingToShow;
  try {
    // Memory refused outside the screen loop (making the terminal, or in the failure report
    // itself) ends the program as a failure too, the terminal handed back on the way.
    return zimvel::OutOfMemoryAsFailure(Run);
  } catch (const zimvel::Failure& failure) {  // before the screen exists (the directory), or after
    if (failure.Detail().empty()) {
      std::fprintf(stderr, "zimvel: %s\n", failure.Message());
    } else {
      std::fprintf(stderr, "zimvel: %s (%s)\n", failure.Message(), failure.Detail().c_str());
    }
    return 255;
  }
}
