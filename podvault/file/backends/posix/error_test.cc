/*
 * Checks that `IOError` picks the status code for each listed errno and builds its message from
 * the context and `strerror`. The table covers values from every code group, several values that
 * fall through to Unknown and one number that no errno uses. Smaller tests cover an errno of 0 and
 * the exact form of the message.
 */
#include "podvault/file/backends/posix/error.h"

#include <errno.h>
#include <string.h>

#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gtest/gtest.h"

namespace podvault {
namespace backends {
namespace {

TEST(IOErrorTest, CodeByErrno) {
  using Code = absl::StatusCode;
  struct Case {
    int errno_value;
    Code code;
  };
  // EAGAIN and EWOULDBLOCK are both listed so the result holds whichever way the platform defines
  // them.
  for (const Case& c : std::vector<Case>{
           {EPERM, Code::kPermissionDenied},
           {EACCES, Code::kPermissionDenied},
           {EROFS, Code::kPermissionDenied},
           {ENOENT, Code::kNotFound},
           {ENXIO, Code::kNotFound},
           {ENODEV, Code::kNotFound},
           {EEXIST, Code::kAlreadyExists},
           {EINVAL, Code::kInvalidArgument},
           {ENAMETOOLONG, Code::kInvalidArgument},
           {ESPIPE, Code::kInvalidArgument},
           {EBADF, Code::kFailedPrecondition},
           {EISDIR, Code::kFailedPrecondition},
           {ENOTDIR, Code::kFailedPrecondition},
           {ENOTEMPTY, Code::kFailedPrecondition},
           {EBUSY, Code::kFailedPrecondition},
           {EINTR, Code::kUnavailable},
           {EAGAIN, Code::kUnavailable},
           {EWOULDBLOCK, Code::kUnavailable},
           {ECONNRESET, Code::kUnavailable},
           {ENOMEM, Code::kResourceExhausted},
           {EMFILE, Code::kResourceExhausted},
           {ENOSPC, Code::kResourceExhausted},
           {EDQUOT, Code::kResourceExhausted},
           {EXDEV, Code::kUnimplemented},
           {ENOSYS, Code::kUnimplemented},
           {ENOTSUP, Code::kUnimplemented},
           {EFBIG, Code::kOutOfRange},
           {EOVERFLOW, Code::kOutOfRange},
           {EDEADLK, Code::kAborted},
           {ESTALE, Code::kAborted},
           {ETIMEDOUT, Code::kDeadlineExceeded},
           {ECANCELED, Code::kCancelled},
           {EIO, Code::kUnknown},
           {ELOOP, Code::kUnknown},
           {EINPROGRESS, Code::kUnknown},
           {EBADMSG, Code::kUnknown},
           {12345, Code::kUnknown},
       }) {
    absl::Status status = IOError("ctx", c.errno_value);
    EXPECT_EQ(status.code(), c.code) << "errno " << c.errno_value;
    // The expected text comes from `strerror`, so the test follows the platform's wording instead
    // of fixing it.
    EXPECT_EQ(status.message(), absl::StrCat("ctx: ", strerror(c.errno_value)))
        << "errno " << c.errno_value;
  }
}

TEST(IOErrorTest, ZeroIsOk) { EXPECT_TRUE(IOError("ctx", 0).ok()); }

TEST(IOErrorTest, MessageReadsContextColonText) {
  // The context is used as given, spaces and all, with no quoting.
  EXPECT_EQ(IOError("file:/a b", ENOENT).message(), "file:/a b: No such file or directory");
  // An empty context still keeps the ": " separator.
  EXPECT_EQ(IOError("", EISDIR).message(), ": Is a directory");
}

}  // namespace
}  // namespace backends
}  // namespace podvault
