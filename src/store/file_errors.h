// What a refused file operation means to the user: the failure for the system's error number.
#pragma once

#include <string_view>

#include "base/failure.h"

namespace zimvel {

enum class FileOperation { kOpen, kRead, kWrite, kErase, kRename };

// The failure for `error` (an errno value) met while doing `operation`. A missing name is
// "File not found" here; FailureForName tells a missing directory part apart.
FailureCode FailureForError(int error, FileOperation operation);

// As FailureForError, for an operation on `name` (relative to `directory_fd`): a missing
// name whose directory part is missing too is "Path not found".
FailureCode FailureForName(int error, FileOperation operation, int directory_fd,
                           std::string_view name);

}  // namespace zimvel
