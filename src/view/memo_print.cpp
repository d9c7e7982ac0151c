#include "view/memo_print.h"

#include <stdexcept>

#include "printer/printer.h"
#include "program/screen_change.h"
#include "store/end_mark.h"
#include "store/file_table.h"
#include "store/memo_mark.h"
#include "store/memos.h"

namespace zimvel {
namespace {

constexpr int kHeadingTitleColumn = 30;
constexpr int kHeadingDateColumn = 55;
constexpr int kBodyColumn = 6;
constexpr int kLinesPerPage = 60;

// The page break after every sixty body lines: the next page begins with a blank line.
void BreakPageWhenFull(Program& program, Printer& printer) {
  program.console.Step();
  if (program.view.printed_line_count <= kLinesPerPage - 1) return;
  printer.PrintFormFeed();
  printer.PrintText(" ", true);
  program.console.Step();
  program.view.printed_line_count = 0;
}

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

  printer.PrintToColumn(kHeadingTitleColumn);
  printer.PrintText(view.chosen_title, false);
  printer.PrintToColumn(kHeadingDateColumn);
  printer.PrintText(program.values.date_line, true);
  printer.PrintText(" ", true);

  // Up to the first line that is "**" once its leading blanks are gone, or the end of the file.
  std::string line;
  while (!file.AtEnd()) {
    file.ReadLineInto(line);
    console.Step();
    if (IsTrimmedEndMark(line)) break;
    printer.PrintToColumn(kBodyColumn);
    printer.PrintText(line, true);
    console.Step();
    ++view.printed_line_count;
    BreakPageWhenFull(program, printer);
  }
  program.files.CloseAllFiles();

  printer.PrintText(" ", true);
  printer.PrintText(" ", true);
  job.Finish();
}

void PageFeed(Program& program) {
  Printer& printer = ProgramPrinter(program);
  PrinterJob job(printer);
  printer.PrintFormFeed();
  job.Finish();
}

}  // namespace zimvel
