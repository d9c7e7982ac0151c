/*
 * Prints one memo, or feeds a page, and gives an exit status. PrintNumberedMemo finds the memo,
 * marks it, closes the files and opens it again by that mark, so a memo changed in between is
 * refused before a Printer is even made. Both entry points report printer failures themselves and
 * let other failures pass to the caller.
 */
#include "commands/print_command.h"

#include "base/failure.h"
#include "commands/change_commands.h"
#include "commands/exit_status.h"
#include "printer/memo_layout.h"
#include "printer/printer.h"
#include "store/end_mark.h"
#include "store/file_table.h"
#include "store/memo_mark.h"
#include "store/memos.h"

namespace zimvel {
namespace {

// Decides who reports a failure: these device codes are said here, while the rest are thrown on to
// RunWithOutput, which puts the data file's name before them.
bool IsPrinterFailure(const Failure& failure) {
  switch (static_cast<FailureCode>(failure.Code())) {
    case FailureCode::kDeviceTimeout:
    case FailureCode::kDeviceFault:
    case FailureCode::kOutOfPaper:
    case FailureCode::kDeviceIoError:
    case FailureCode::kDeviceUnavailable:
      return true;
    default:
      return false;
  }
}

// The printer's failure as the screens write it on standard error.
int SayPrinterFailure(const Failure& failure, std::FILE* messages) {
  std::string text = failure.Message();
  if (!failure.Detail().empty()) text += " (" + failure.Detail() + ")";
  Say(messages, text);
  return kRefused;
}

}  // namespace

int PrintNumberedMemo(FileTable& files, uint64_t number, PrinterPort& port,
                      const std::string& date_line, ChangeHost& host, const std::string& shown,
                      std::FILE* messages, std::string_view typed) {
  MemoStart start;
  TextFile* const found = OpenNumberedMemo(files, number, shown, messages, start, typed);
  if (found == nullptr) return kRefused;
  found->SeekTo(start.title_position);
  const MemoMark mark = MarkMemo(*found, number);
  files.CloseAllFiles();
  // As F5 prints it: from the file checked under the writers' lock to hold the memo found.
  TextFile* file = nullptr;
  {
    // The block ends the WholeChange before printing starts, so a slow printer does not prolong
    // it.
    const WholeChange whole(host);
    file = OpenMarkedMemo(files, files.Dir(), kDataFileName, mark);
  }
  if (file == nullptr) {
    Say(messages, "memo " + std::to_string(number) + " changed while it was being printed " +
                      "(another program changed " + shown + "); nothing was printed");
    return kRefused;
  }
  Printer printer(port);
  try {
    // Declared inside the try, so a throw destroys the job before the catch below runs.
    PrinterJob job(printer);
    // Read apart from the body, so a title that looks like an end mark is still printed as the
    // title.
    const std::string title = file->ReadLine();
    // Hands over body lines until the end mark or the end of the file: for "a", "b", "**" it
    // returns true, true, false. The files are closed on that false, so it must not be called
    // again.
    const auto next_line = [&](std::string& line) {
      if (!file->AtEnd()) {
        file->ReadLineInto(line);
        if (!IsTrimmedEndMark(line)) return true;
      }
      files.CloseAllFiles();
      return false;
    };
    int printed_line_count = 0;
    PrintMemo(printer, title, date_line, next_line, printed_line_count);
    job.Finish();
  } catch (const Failure& failure) {
    // A throw may come before next_line has reached the end, so the files are closed here too,
    // ahead of the rethrow.
    files.CloseAllFiles();
    if (!IsPrinterFailure(failure)) throw;
    return SayPrinterFailure(failure, messages);
  }
  return kDone;
}

int FeedPrinterPage(PrinterPort& port, std::FILE* messages) {
  Printer printer(port);
  try {
    FeedPage(printer);
  } catch (const Failure& failure) {
    if (!IsPrinterFailure(failure)) throw;
    return SayPrinterFailure(failure, messages);
  }
  return kDone;
}

}  // namespace zimvel
