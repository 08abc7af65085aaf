/*
 * Implements ReadOnlyFile's write operations as refusals. The Status-returning forms give
 * UNIMPLEMENTED with the call's name and set a non-null count to -1. The raw-buffer forms only
 * return -1, and the two WithOp forms share RefuseWithOp.
 */
#include "file/base/readonlyfile.h"

namespace {

int64_t RefuseWithOp(file::Operation* op) {
  // A null record is allowed. Only an OK record is overwritten, so an earlier error stays as the
  // record's status.
  if (op != nullptr && op->status().ok()) {
    op->set_status(absl::UnimplementedError("file is readonly"));
  }
  return -1;
}

}  // namespace

absl::Status ReadOnlyFile::Write(const absl::Cord& /*data*/, int64_t* written,
                                 const file::Options& /*options*/) {
  // A null count pointer is allowed; otherwise the count becomes -1 before the refusal is
  // returned.
  if (written != nullptr) *written = -1;
  return absl::UnimplementedError("File::Write is unimplemented for ReadOnlyFile");
}

absl::Status ReadOnlyFile::PWrite(int64_t /*offset*/, const absl::Cord& /*data*/, int64_t* written,
                                  const file::Options& /*options*/) {
  if (written != nullptr) *written = -1;
  return absl::UnimplementedError("File::PWrite is unimplemented for ReadOnlyFile");
}

absl::Status ReadOnlyFile::Flush(const file::Options& /*options*/) {
  return absl::UnimplementedError("File::Flush is unimplemented for ReadOnlyFile");
}

absl::Status ReadOnlyFile::Truncate(int64_t /*length*/, const file::Options& /*options*/) {
  return absl::UnimplementedError("File::Truncate is unimplemented for ReadOnlyFile");
}

// The raw-buffer forms report the refusal only through the -1 result; no status or record is
// touched.
int64_t ReadOnlyFile::Write(const void* /*buffer*/, uint64_t /*length*/) { return -1; }

int64_t ReadOnlyFile::PWrite(int64_t /*offset*/, const void* /*buffer*/, int64_t /*length*/) {
  return -1;
}

int64_t ReadOnlyFile::WriteWithOp(const void* /*buffer*/, uint64_t /*length*/,
                                  file::Operation* op) {
  return RefuseWithOp(op);
}

int64_t ReadOnlyFile::PWriteWithOp(int64_t /*offset*/, const void* /*buffer*/,
                                   int64_t /*length*/, file::Operation* op) {
  return RefuseWithOp(op);
}
