/*
 * Translates errno values into the program's failures, the meaning depending on what was being
 * done. One switch does the mapping; the name-aware form first checks whether a missing file's
 * folder exists, and the functions that build a Failure add the name and the system's reason. A
 * name that leads to something other than a regular file is judged by its mode instead.
 */
#include "store/file_errors.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zimvel {
namespace {

// Opening, erasing and renaming work on a name, so their errors can blame it; reading and writing
// use a file already open, where ENOENT, say, becomes a device error.
bool NamesAFile(FileOperation operation) {
  return operation == FileOperation::kOpen || operation == FileOperation::kErase ||
         operation == FileOperation::kRename;
}

// True when the part of `name` before its last slash is an existing directory (or absent).
bool DirectoryPartExists(int directory_fd, std::string_view name) {
  const size_t slash = name.rfind('/');
  if (slash == std::string_view::npos) return true;
  // The slash is kept so that "/a.txt" yields "/" and not an empty path, which fstatat would
  // refuse.
  const std::string folder(name.substr(0, slash + 1));
  struct stat info {};
  return fstatat(directory_fd, folder.c_str(), &info, 0) == 0 && S_ISDIR(info.st_mode);
}

// "name: reason"; just the reason for a file without a name.
std::string WhatFailed(int error, std::string_view name) {
  std::string text(name);
  if (!text.empty()) text += ": ";
  return text + std::strerror(error);
}

}  // namespace

FailureCode FailureForError(int error, FileOperation operation) {
  const bool names_a_file = NamesAFile(operation);
  switch (error) {
    case ENOENT:
      return names_a_file ? FailureCode::kFileNotFound : FailureCode::kDeviceIoError;
    case ENOTDIR:
    case ELOOP:
      return names_a_file ? FailureCode::kPathNotFound : FailureCode::kDeviceIoError;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return FailureCode::kDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      // Refused to open or remove: the name is out of reach. Refused mid-read or mid-write:
      // the file itself may not be touched.
      return names_a_file ? FailureCode::kPathFileAccessError : FailureCode::kPermissionDenied;
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
      return names_a_file ? FailureCode::kPathFileAccessError : FailureCode::kDeviceIoError;
    case EMFILE:
    case ENFILE:
      return FailureCode::kTooManyFiles;
    case ENOMEM:
      return FailureCode::kOutOfMemory;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return names_a_file ? FailureCode::kBadFileName : FailureCode::kDeviceIoError;
    case EEXIST:
    case ENOTEMPTY:
      return names_a_file ? FailureCode::kFileAlreadyExists : FailureCode::kDeviceIoError;
    case EXDEV:
      return FailureCode::kRenameAcrossDisks;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return FailureCode::kDiskNotReady;
    case EMEDIUMTYPE:
      return FailureCode::kDiskMediaError;
    default:
      return FailureCode::kDeviceIoError;
  }
}

FailureCode FailureForName(int error, FileOperation operation, int directory_fd,
                           std::string_view name) {
  // With no folder "sub", ENOENT on "sub/a.txt" becomes kPathNotFound; with "sub" there, or for a
  // bare "a.txt", it falls through to kFileNotFound.
  if (error == ENOENT && NamesAFile(operation) && !DirectoryPartExists(directory_fd, name)) {
    return FailureCode::kPathNotFound;
  }
  return FailureForError(error, operation);
}

Failure NamedFailure(int error, FileOperation operation, int directory_fd, std::string_view name) {
  // `error` is passed by value, so the fstatat behind FailureForName may change errno without
  // altering the reason shown.
  return Failure(FailureForName(error, operation, directory_fd, name), WhatFailed(error, name));
}

Failure FileFailure(int error, FileOperation operation, std::string_view name) {
  return Failure(FailureForError(error, operation), WhatFailed(error, name));
}

Failure NotAPlainFile(unsigned mode, std::string_view name) {
  // No call need have failed for a directory, so EISDIR is supplied here to get the system's own
  // wording.
  if (S_ISDIR(mode)) return Failure(FailureCode::kPathFileAccessError, WhatFailed(EISDIR, name));
  return Failure(FailureCode::kPathFileAccessError, std::string(name) + ": not a plain file");
}

}  // namespace zimvel
