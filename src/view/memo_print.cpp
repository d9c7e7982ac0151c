#include "view/memo_print.h"

#include <stdexcept>

#include "printer/memo_layout.h"
#include "printer/printer.h"
#include "program/screen_change.h"
#include "store/end_mark.h"
#include "store/file_table.h"
#include "store/memo_mark.h"
#include "store/memos.h"

namespace zimvel {
namespace {

// The data file at the memo shown, or null when another program changed it (see
// OpenMarkedMemo). Whole: no handler may enter while the lock is held.
TextFile* OpenShownMemo(Program& program) {
  ScreenChange change(program);
  const WholeChange whole(change);
  return OpenMarkedMemo(program.files, program.files.Dir(), kDataFileName,
                        *program.view.shown_memo);
}

Printer& ProgramPrinter(Program& program) {
  if (program.printer == nullptr) throw std::logic_error("the program was built without a printer");
  return *program.printer;
}

}  // namespace

void MemoPrint(Program& program) {
  Console& console = program.console;
  ViewState& view = program.view;
  Printer& printer = ProgramPrinter(program);
  PrinterJob job(printer);

  program.files.CloseAllFiles();
  // Removed by this program (F5 during the removal's notice): nothing is left to print.
  if (!view.shown_memo) {
    job.Finish();
    return;
  }
  TextFile* shown = OpenShownMemo(program);
  if (shown == nullptr) program.Restart();  // another program changed it: print nothing
  TextFile& file = *shown;
  view.chosen_title = file.ReadLine();

  // The body: up to the first line that is "**" once its leading blanks are gone, or the end
  // of the file, which is closed then, before the closing lines.
  const auto next_line = [&](std::string& line) {
    if (!file.AtEnd()) {
      file.ReadLineInto(line);
      console.Step();
      if (!IsTrimmedEndMark(line)) return true;
    }
    program.files.CloseAllFiles();
    return false;
  };
  PrintMemo(printer, view.chosen_title, program.values.date_line, next_line,
            view.printed_line_count, [&console] { console.Step(); });
  job.Finish();
}

void PageFeed(Program& program) {
  Printer& printer = ProgramPrinter(program);
  FeedPage(printer);
}

}  // namespace zimvel
