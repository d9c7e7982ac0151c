// Where the printer's bytes go: a printer device, a plain file standing in for one, a command
// that takes them on its standard input. Every failure is a Failure
// with one of the printer's messages.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace zimvel {

class PrinterPort {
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
  // Closes when open, swallowing any failure: for a restart and every end of the program,
  // when nothing can be reported any more.
  virtual void CloseUnreported() noexcept = 0;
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

}  // namespace zimvel
