// Where the printer's bytes go: a printer device, a plain file standing in for one, a command
// that takes them on its standard input, or memory (for tests). Every failure is a Failure
// with one of the printer's messages.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/failure.h"
#include "shell/held_device.h"

namespace zimvel {

class PrinterPort : public HeldDevice {
 public:
  virtual ~PrinterPort() = default;

  virtual bool IsOpen() const = 0;
  // "Device unavailable" when there is no such printer or it cannot be opened.
  virtual void Open() = 0;
  // Every byte, or a failure: "Device timeout" when the printer takes nothing for a while,
  // "Out of paper", "Device fault", "Device I/O error".
  virtual void Write(std::string_view bytes) = 0;
  // Closes; a failure to finish the output ("Device I/O error", ...) is thrown once closed.
  virtual void Close() = 0;
};

// How long a printer may take no byte at all before it counts as not ready.
inline constexpr std::chrono::milliseconds kPrinterPatience{30'000};

// The port that a setting of ZIMVEL_PRINTER names: none or empty, the first parallel port
// /dev/lp0; "|command", a command run by /bin/sh; anything else, the path of a device or of a
// file that collects the bytes (created when missing). `while_waiting` runs every few
// milliseconds while the port waits on the printer; what it throws (the program must end)
// ends the wait at once and is thrown on, once the port is closed and a command it ran has
// been ended and reaped. A port closed without reporting swallows it.
std::unique_ptr<PrinterPort> PrinterPortFor(const char* setting,
                                            std::chrono::milliseconds patience = kPrinterPatience,
                                            std::function<void()> while_waiting = {});

// What the status byte of a Linux parallel port (LPGETSTATUS) says is wrong with a printer
// that refused or stopped taking bytes: paper out, off line ("Device timeout"), a fault.
FailureCode ParallelPortFailure(int status);

// Keeps what it is sent, one text per opening, and acts out the failures it is told to.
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
