// A printer port that keeps what it is sent, for tests: one text per opening, and the failures
// it is told to act out.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"
#include "printer/printer_port.h"

namespace zimvel {

class MemoryPort final : public PrinterPort {
 public:
  bool IsOpen() const override { return open_; }
  void Open() override;
  void Write(std::string_view bytes) override;
  void Close() override;
  void CloseUnreported() noexcept override { open_ = false; }

  // Every byte sent, over every opening.
  const std::string& Bytes() const { return bytes_; }
  // The bytes of each opening in turn: one for each spooler job.
  const std::vector<std::string>& Jobs() const { return jobs_; }

  std::optional<FailureCode> refuse_open;
  std::optional<FailureCode> refuse_write;
  std::optional<FailureCode> refuse_close;
  // Runs after each write, with everything sent so far (a test presses keys from here).
  std::function<void(const std::string& bytes)> after_write;

 private:
  bool open_ = false;
  std::string bytes_;
  std::vector<std::string> jobs_;
};

}  // namespace zimvel
