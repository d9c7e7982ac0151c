// What each refusal from the system is reported as, by the kind of operation refused.
#include "store/file_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace zimvel {
namespace {

using Op = FileOperation;
using Code = FailureCode;

// The mapping is called directly with errno values, so refusals that are hard to bring about on a
// real file, such as EIO or EMEDIUMTYPE, are checked without opening one.
TEST(FileErrors, FailureByOperation) {
  struct Case {
    int error;
    Op operation;
    Code failure;
  };
  // A row holds only for its own pair of errno and operation. EACCES is kPathFileAccessError for
  // an open or a rename but kPermissionDenied for a read or a write, and EINVAL is kBadFileName
  // for a rename but kDeviceIoError for a write. A change made for one operation can therefore
  // break another row with the same errno.
  const Case cases[] = {
      {ENOENT, Op::kOpen, Code::kFileNotFound},
      {ENOENT, Op::kErase, Code::kFileNotFound},
      {ENOENT, Op::kRename, Code::kFileNotFound},
      {ENOTDIR, Op::kOpen, Code::kPathNotFound},
      {ENOTDIR, Op::kRename, Code::kPathNotFound},
      {ENOSPC, Op::kWrite, Code::kDiskFull},
      {EFBIG, Op::kWrite, Code::kDiskFull},
      {EDQUOT, Op::kWrite, Code::kDiskFull},
      {ENOSPC, Op::kOpen, Code::kDiskFull},
      {EACCES, Op::kOpen, Code::kPathFileAccessError},
      {EPERM, Op::kErase, Code::kPathFileAccessError},
      {EROFS, Op::kOpen, Code::kPathFileAccessError},
      {EACCES, Op::kRename, Code::kPathFileAccessError},
      {EISDIR, Op::kErase, Code::kPathFileAccessError},
      {EACCES, Op::kWrite, Code::kPermissionDenied},
      {EROFS, Op::kWrite, Code::kPermissionDenied},
      {EACCES, Op::kRead, Code::kPermissionDenied},
      {EMFILE, Op::kOpen, Code::kTooManyFiles},
      {ENFILE, Op::kOpen, Code::kTooManyFiles},
      {EIO, Op::kRead, Code::kDeviceIoError},
      {EIO, Op::kWrite, Code::kDeviceIoError},
      {ENOMEM, Op::kOpen, Code::kOutOfMemory},
      {ENAMETOOLONG, Op::kOpen, Code::kBadFileName},
      {EINVAL, Op::kRename, Code::kBadFileName},
      {EINVAL, Op::kWrite, Code::kDeviceIoError},
      {EEXIST, Op::kRename, Code::kFileAlreadyExists},
      {ENOTEMPTY, Op::kRename, Code::kFileAlreadyExists},
      {EXDEV, Op::kRename, Code::kRenameAcrossDisks},
      {ENXIO, Op::kOpen, Code::kDiskNotReady},
      {EMEDIUMTYPE, Op::kRead, Code::kDiskMediaError},
      {EAGAIN, Op::kRead, Code::kDeviceIoError},
      {EBADF, Op::kWrite, Code::kDeviceIoError},
  };
  for (const Case& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run shows every wrong row. The
    // message gives the operation's number too, because errno alone does not pick out a row:
    // EACCES stands in four of them.
    EXPECT_EQ(FailureForError(c.error, c.operation), c.failure)
        << "errno " << c.error << " on operation " << static_cast<int>(c.operation);
  }
}

}  // namespace
}  // namespace zimvel
