#include "program/screen_loop.h"

#include <stdexcept>

#include "base/failure.h"
#include "printer/printer_port.h"
#include "program/main_menu.h"
#include "shell/prompts.h"
#include "shell/transfers.h"
#include "store/file_table.h"

namespace zimvel {

void Program::ClosePrinter() noexcept {
  if (printer_port == nullptr || !printer_port->IsOpen()) return;
  console.PaintBeforeWaiting();  // a printer command is waited for
  printer_port->CloseUnreported();
}

void Program::ClearForRestart() {
  files.CloseAllFilesUnchecked();
  ClosePrinter();
  values = ProgramValues{};
  compose = Composition{};
  view = ViewState{};
  traps.DropAll();
}

namespace {

// The files closed on the way out; a failure to write them out can no longer be reported (the
// program is already on its way out, with a report of its own when there is one).
void CloseFilesUnreported(Program& program) {
  try {
    program.files.CloseAllFilesUnchecked();
  } catch (const Failure&) {
  }
}

// Every way out closes the files and the printer.
void CloseFilesAtEnd(Program& program) {
  program.ClosePrinter();
  CloseFilesUnreported(program);
}

// Runs one of the reports that end the program with `status`; a termination signal meanwhile
// ends it too, with the signal's status. A quit from the notice of a terminal too small (status
// 0) ends the report as its key would: with the report's status.
template <typename Report>
int Ending(Program& program, int status, Report report) {
  try {
    return report();
  } catch (const EndOfProgram& end) {
    CloseFilesAtEnd(program);
    return end.status == 0 ? status : end.status;
  }
}

}  // namespace

std::string FailureLineForLog(const Failure& failure) {
  std::string line = FailureReportLine(failure);
  if (!failure.Detail().empty()) line += " (" + failure.Detail() + ")";
  return line;
}

int RunProgram(Program& program, std::string* last_failure) {
  const Handler start_up{"StartUp", [&program] { StartUp(program); }, false};
  Handler next = start_up;
  try {
    for (;;) {
      try {
        // Memory refused is reported as every failure is, once the unwinding has given back
        // what the screen held.
        OutOfMemoryAsFailure([&] { next.run(); });
        throw std::logic_error("a screen returned to the screen loop: " + next.name);
      } catch (EnterScreen& transfer) {
        // A screen entered by its trap: nothing interrupted resumes, so the stack unwinds.
        next = std::move(transfer.handler);
      } catch (const RestartRequest&) {
        next = start_up;
        program.ClearForRestart();
      }
    }
  } catch (const Failure& failure) {
    program.ClosePrinter();  // the report closes the files
    if (last_failure != nullptr) *last_failure = FailureLineForLog(failure);
    const CloseFiles close_files = [&program] { CloseFilesUnreported(program); };
    return Ending(program, kFailureStatus,
                  [&] { return ReportFailure(program.console, failure, close_files); });
  } catch (const BreakRequest&) {
    program.ClosePrinter();
    const CloseFiles close_files = [&program] { CloseFilesUnreported(program); };
    return Ending(program, kBreakStatus, [&] { return ReportBreak(program.console, close_files); });
  } catch (const EndOfProgram& end) {
    CloseFilesAtEnd(program);
    return end.status;
  }
}

}  // namespace zimvel
