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

// The failure of FailureForName, telling which file it was and the system's reason for `error`
// ("Zimvel.Txt: Permission denied").
Failure NamedFailure(int error, FileOperation operation, int directory_fd, std::string_view name);
// The failure of FailureForError, with the file's name and the system's reason.
Failure FileFailure(int error, FileOperation operation, std::string_view name);
// "Path/File access error" for a name that leads to no plain file (`mode` is its st_mode): a
// directory, a pipe, a device or a socket holds no memos.
Failure NotAPlainFile(unsigned mode, std::string_view name);

}  // namespace zimvel
