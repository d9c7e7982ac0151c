// Failures that end the program through the failure report. Each carries its number, its
// message and the place in the program it came from.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace zimvel {

enum class FailureCode : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kOutOfStringSpace = 14,
  kDeviceTimeout = 24,
  kDeviceFault = 25,
  kOutOfPaper = 27,
  kFileNotFound = 53,
  kDeviceIoError = 57,
  kFileAlreadyExists = 58,
  kDiskFull = 61,
  kInputPastEnd = 62,
  kBadRecordNumber = 63,
  kBadFileName = 64,
  kTooManyFiles = 67,
  kDeviceUnavailable = 68,
  kPermissionDenied = 70,
  kDiskNotReady = 71,
  kDiskMediaError = 72,
  kRenameAcrossDisks = 74,
  kPathFileAccessError = 75,
  kPathNotFound = 76,
};

// The report's text for a failure number; "Unprintable error" for a number without one.
const char* FailureMessage(int code);

// A place in the program's source: the file and the line. As a default argument, Here() is the
// place of the call, as std::source_location::current() is; it is made of the builtins that
// g++ and clang 14 both have, since clang 14 cannot build libstdc++'s source_location.
struct SourcePlace {
  const char* file = "";
  unsigned line = 0;

  static constexpr SourcePlace Here(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE()) {
    return {file, line};
  }
};

class Failure : public std::exception {
 public:
  explicit Failure(FailureCode code, SourcePlace where = SourcePlace::Here());
  Failure(int code, SourcePlace where);
  // With what failed and why, in the system's words ("printer /dev/lp0: No such file or
  // directory"), for the line on standard error; the screen's report shows the message alone.
  Failure(FailureCode code, std::string detail, SourcePlace where = SourcePlace::Here());

  int Code() const { return code_; }
  const char* Message() const { return FailureMessage(code_); }
  // Empty when nothing more is known than the message.
  const std::string& Detail() const;
  const char* what() const noexcept override { return Message(); }
  // "SSSS:OOOO": which source file (a hash) and which line raised it, for the maintainers.
  std::string Address() const;

 private:
  int code_;
  SourcePlace where_;
  std::shared_ptr<const std::string> detail_;  // shared: copying a failure never throws
};

// Runs `work` and gives what it gives, the system's refusal of memory (std::bad_alloc, and
// std::length_error for a size no string or table can hold) turned into the Out-of-memory
// failure raised at `where`, so that it takes the way every other failure takes. Used where
// failures are reported, never around single allocations: the unwinding has given back what
// the work held by the time the failure is reported. Nothing else passes through changed.
template <typename Work>
decltype(auto) OutOfMemoryAsFailure(Work&& work, SourcePlace where = SourcePlace::Here()) {
  try {
    return work();
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  throw Failure(FailureCode::kOutOfMemory, where);  // a failure without a detail allocates nothing
}

}  // namespace zimvel
