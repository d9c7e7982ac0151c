/*
 * Builds the bytes of each operation in a local string through Put, which keeps column_ and
 * after_cr_ in step, then hands them to the port in one Send. Both fields outlive the call, so
 * several operations can build one line.
 */
#include "printer/printer.h"

#include <utility>

#include "base/text.h"

namespace zimvel {
namespace {

constexpr unsigned char kBackspace = 0x08;
constexpr unsigned char kFormFeed = 0x0C;

}  // namespace

Printer::Printer(PrinterPort& port, std::function<void()> before_each)
    : port_(port), before_each_(std::move(before_each)) {}

void Printer::Put(unsigned char byte, std::string& out) {
  if (byte == '\n' && after_cr_) {
    after_cr_ = false;
    return;
  }
  after_cr_ = false;
  out.push_back(static_cast<char>(byte));
  if (byte == '\r') {
    out.push_back('\n');
    after_cr_ = true;
    column_ = 0;
  } else if (byte >= 32) {
    if (++column_ == kWidth) Put('\r', out);
  } else if (byte == kBackspace && column_ > 0) {
    --column_;
  }
}

void Printer::Send(const std::string& out) {
  // An operation with no bytes must not open the port and so start a job.
  if (out.empty()) return;
  port_.Open();
  port_.Write(out);
}

void Printer::PrintText(std::string_view text, bool line_end) {
  if (before_each_) before_each_();
  std::string out;
  // With column_ at 70, ten bytes still fit and fill the line; eleven start a new one.
  if (column_ != 0 && text.size() > static_cast<size_t>(kWidth - column_)) PutLineEnd(out);
  for (const char c : text) Put(static_cast<unsigned char>(c), out);
  if (line_end) PutLineEnd(out);
  Send(out);
}

void Printer::PrintToColumn(int n) {
  if (before_each_) before_each_();
  const int last_before = AdvanceTarget(n, kWidth) - 1;
  std::string out;
  // With last_before at 54, column 40 gets 14 blanks, and column 60 a line end and then 54.
  if (column_ > last_before) PutLineEnd(out);
  while (column_ < last_before) Put(' ', out);
  Send(out);
}

void Printer::PrintFormFeed() {
  if (before_each_) before_each_();
  std::string out;
  Put(kFormFeed, out);
  Send(out);
}

PrinterJob::~PrinterJob() {
  if (finished_) return;
  if (--printer_.jobs_ == 0) printer_.port_.CloseUnreported();
}

void PrinterJob::Finish() {
  // Set before Close, which may throw: the destructor would otherwise lower jobs_ a second time.
  finished_ = true;
  if (--printer_.jobs_ == 0) printer_.port_.Close();
}

}  // namespace zimvel
