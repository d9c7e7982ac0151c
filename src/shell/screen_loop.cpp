#include "shell/screen_loop.h"

#include <stdexcept>

#include "shell/failure.h"
#include "shell/main_menu.h"
#include "shell/prompts.h"
#include "store/file_table.h"

namespace zimvel {

void Program::ClearForRestart() {
  files.CloseAllFilesUnchecked();
  ClosePrinter();
  values = ProgramValues{};
  compose = Composition{};
  view = ViewState{};
  traps.DropAll();
}

namespace {

// Every way out closes the files and the printer; a failure to write them out can no longer
// be reported.
void CloseFilesAtEnd(Program& program) {
  program.ClosePrinter();
  try {
    program.files.CloseAllFilesUnchecked();
  } catch (const Failure&) {
  }
}

// Runs one of the reports that end the program; a termination signal meanwhile ends it too.
template <typename Report>
int Ending(Program& program, Report report) {
  try {
    return report();
  } catch (const EndOfProgram& end) {
    CloseFilesAtEnd(program);
    return end.status;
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
        next.run();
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
    return Ending(program, [&] { return ReportFailure(program.console, failure, program.files); });
  } catch (const BreakRequest&) {
    program.ClosePrinter();
    return Ending(program, [&] { return ReportBreak(program.console, program.files); });
  } catch (const EndOfProgram& end) {
    CloseFilesAtEnd(program);
    return end.status;
  }
}

}  // namespace zimvel
