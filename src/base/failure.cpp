/*
 * Maps failure numbers to their report texts and builds the exception that carries one. Whichever
 * constructor runs, the code is kept as a plain int, and the message is looked up from it on
 * demand rather than stored. Detail text is optional and held through a pointer that stays null
 * without it.
 */
#include "base/failure.h"

#include <cstdio>
#include <string_view>
#include <utility>

namespace zimvel {

// Any int may be passed: the enum's underlying type is fixed as int, so the cast is defined for
// unlisted numbers too, and they fall past the switch to the final return.
const char* FailureMessage(int code) {
  switch (static_cast<FailureCode>(code)) {
    case FailureCode::kIllegalFunctionCall:
      return "Illegal function call";
    case FailureCode::kOverflow:
      return "Overflow";
    case FailureCode::kOutOfMemory:
      return "Out of memory";
    case FailureCode::kOutOfStringSpace:
      return "Out of string space";
    case FailureCode::kDeviceTimeout:
      return "Device timeout";
    case FailureCode::kDeviceFault:
      return "Device fault";
    case FailureCode::kOutOfPaper:
      return "Out of paper";
    case FailureCode::kFileNotFound:
      return "File not found";
    case FailureCode::kDeviceIoError:
      return "Device I/O error";
    case FailureCode::kFileAlreadyExists:
      return "File already exists";
    case FailureCode::kDiskFull:
      return "Disk full";
    case FailureCode::kInputPastEnd:
      return "Input past end of file";
    case FailureCode::kBadRecordNumber:
      return "Bad record number";
    case FailureCode::kBadFileName:
      return "Bad file name";
    case FailureCode::kTooManyFiles:
      return "Too many files";
    case FailureCode::kDeviceUnavailable:
      return "Device unavailable";
    case FailureCode::kPermissionDenied:
      return "Permission denied";
    case FailureCode::kDiskNotReady:
      return "Disk not ready";
    case FailureCode::kDiskMediaError:
      return "Disk-media error";
    case FailureCode::kRenameAcrossDisks:
      return "Rename across disks";
    case FailureCode::kPathFileAccessError:
      return "Path/File access error";
    case FailureCode::kPathNotFound:
      return "Path not found";
  }
  return "Unprintable error";
}

Failure::Failure(FailureCode code, SourcePlace where) : Failure(static_cast<int>(code), where) {}

Failure::Failure(int code, SourcePlace where) : code_(code), where_(where) {}

// The detail is allocated here, once; copies of the failure then share it.
Failure::Failure(FailureCode code, std::string detail, SourcePlace where)
    : code_(static_cast<int>(code)),
      where_(where),
      detail_(std::make_shared<const std::string>(std::move(detail))) {}

const std::string& Failure::Detail() const {
  // Gives the returned reference something lasting to bind to when there is no detail.
  static const std::string kNone;
  return detail_ ? *detail_ : kNone;
}

std::string Failure::Address() const {
  // The segment names the source file (FNV-1a folded to 16 bits), the offset its line.
  uint32_t hash = 2166136261u;
  for (char c : std::string_view(where_.file)) {
    // Without the cast, a negative char would sign-extend and disturb the hash's upper bits. The
    // product wraps modulo 2^32.
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  char text[10];
  std::snprintf(text, sizeof text, "%04X:%04X", (hash ^ (hash >> 16)) & 0xFFFFu,
                where_.line & 0xFFFFu);
  return text;
}

}  // namespace zimvel
