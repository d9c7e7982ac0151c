// The line printer: the byte rules between what the memo print asks for and what the port
// is sent. It keeps the column count of the printer line (0 at its start, 80 wide): a byte of
// code 32 or more adds 1, CR sets it to 0, backspace takes 1 off, other control bytes leave it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "printer/printer_port.h"

namespace zimvel {

class Printer {
 public:
  static constexpr int kWidth = 80;

  // `before_each` runs first in every operation (the program's trap check).
  explicit Printer(PrinterPort& port, std::function<void()> before_each = {});

  int Column() const { return column_; }

  // The fit test (a line end first when the text is longer than what is left of a line that
  // is not empty), the text, then a line end when asked.
  void PrintText(std::string_view text, bool line_end);
  // Blanks until the next byte lands in column n (1-based), after a line end when the line is
  // already past it: the rule of the console's AdvanceToColumn.
  void PrintToColumn(int n);
  // The single byte 0x0C.
  void PrintFormFeed();

 private:
  friend class PrinterJob;

  // Appends one byte to `out` under the rules: every CR followed by LF, a LF right after that
  // CR not sent again, and a line end after the byte that reaches column 80.
  void Put(unsigned char byte, std::string& out);
  void PutLineEnd(std::string& out) {
    Put('\r', out);
    Put('\n', out);
  }
  // Opens the port when needed and writes `out` to it.
  void Send(const std::string& out);

  PrinterPort& port_;
  const std::function<void()> before_each_;
  int column_ = 0;
  bool after_cr_ = false;  // the last byte sent was the LF that follows a CR
  int jobs_ = 0;           // prints and page feeds under way, nested
};

// One print or page feed. The port opens with the first byte sent and closes when the
// outermost job ends: each print is one job for a spooler, and a page feed pressed during a
// print goes into the same job.
class PrinterJob {
 public:
  explicit PrinterJob(Printer& printer) : printer_(printer) { ++printer_.jobs_; }
  // Left without Finish (a restart, a failure, another screen entered): the outermost job
  // closes the port without reporting.
  ~PrinterJob();
  PrinterJob(const PrinterJob&) = delete;
  PrinterJob& operator=(const PrinterJob&) = delete;

  // The job is done: the outermost closes the port, and a failure to close is thrown.
  void Finish();

 private:
  Printer& printer_;
  bool finished_ = false;
};

}  // namespace zimvel
