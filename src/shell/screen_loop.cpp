#include "shell/screen_loop.h"

#include <stdexcept>

#include "shell/failure.h"
#include "shell/main_menu.h"
#include "shell/prompts.h"

namespace zimvel {

void Program::ClearForRestart() {
  values = ProgramValues{};
  compose = Composition{};
  traps.DropAll();
}

int RunProgram(Program& program, std::string* last_failure) {
  const Handler start_up{"StartUp", [&program] { StartUp(program); }, false};
  Handler next = start_up;
  for (;;) {
    try {
      try {
        next.run();
        throw std::logic_error("a screen returned to the screen loop: " + next.name);
      } catch (EnterScreen& transfer) {
        // A screen entered by its trap: nothing interrupted resumes, so the stack unwinds.
        next = std::move(transfer.handler);
      } catch (const RestartRequest&) {
        program.ClearForRestart();
        next = start_up;
      } catch (const Failure& failure) {
        if (last_failure != nullptr) {
          *last_failure = FailureReportLine(failure);
        }
        return ReportFailure(program.console, failure);
      } catch (const BreakRequest&) {
        return ReportBreak(program.console);
      }
    } catch (const EndOfProgram& end) {
      return end.status;
    }
  }
}

}  // namespace zimvel
