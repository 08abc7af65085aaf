// `ReadOnlyFile`: a base for drivers' files that cannot be written. Every write operation fails
// (UNIMPLEMENTED, or -1 for the raw-buffer ones); a subclass implements the reading operations
// (Close, Read, Seek, Tell, eof, PRead). Nothing is logged.
#ifndef FILE_BASE_READONLYFILE_H_
#define FILE_BASE_READONLYFILE_H_

#include <cstdint>

#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "file/base/file.h"

class ReadOnlyFile : public File {
 public:
  using File::PWrite;
  using File::Write;

  // `*written` (when not null) is -1.
  absl::Status Write(const absl::Cord& data, int64_t* written,
                     const file::Options& options) override;
  absl::Status PWrite(int64_t offset, const absl::Cord& data, int64_t* written,
                      const file::Options& options) override;
  absl::Status Flush(const file::Options& options) override;
  absl::Status Truncate(int64_t length, const file::Options& options) override;
  int64_t Write(const void* buffer, uint64_t length) override;
  int64_t PWrite(int64_t offset, const void* buffer, int64_t length) override;
  // -1, with UNIMPLEMENTED "file is readonly" stored in a record that is still OK.
  int64_t WriteWithOp(const void* buffer, uint64_t length, file::Operation* op) override;
  int64_t PWriteWithOp(int64_t offset, const void* buffer, int64_t length,
                       file::Operation* op) override;

 protected:
  explicit ReadOnlyFile(absl::string_view name) : File(name) {}
};

#endif  // FILE_BASE_READONLYFILE_H_
