// `file::FileByteSource`: a byte source (strings/bytestream.h) that reads an open `File` chunk by
// chunk, so that stream readers can consume a file without loading it whole.
#ifndef FILE_BASE_FILE_BYTE_SOURCE_H_
#define FILE_BASE_FILE_BYTE_SOURCE_H_

#include <cstddef>
#include <cstdint>

#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "file/base/file.h"
#include "file/base/options.h"
#include "strings/bytestream.h"

namespace file {

// Reads `chunk_size` bytes per File::Read from the file's current position. The file is not owned
// and must outlive the source, which does not close it. When `status` is not null it receives the
// status of every read (end of file counts as OK). Reads allow partial results and carry only the
// credential of `options`. One thread at a time.
class FileByteSource : public NUVIOx_strings::ByteSource {
 public:
  // Fetches the first chunk.
  FileByteSource(File* file, int chunk_size, absl::Status* status, const Options& options);

  // Bytes left in the current chunk plus the file bytes not yet fetched (by the file's size).
  size_t Available() const override;
  absl::string_view Peek() override;
  void Skip(size_t n) override;

 private:
  void FetchChunk();
  size_t LeftInChunk() const { return chunk_.size() - consumed_; }

  File* file_;
  int chunk_size_;
  absl::Status* status_;
  Options read_options_;
  absl::Cord chunk_;
  // The read position in `chunk_`, and how many of its bytes lie before it.
  absl::Cord::CharIterator reader_;
  size_t consumed_ = 0;
  // File bytes not fetched yet.
  int64_t remaining_ = 0;
};

}  // namespace file

#endif  // FILE_BASE_FILE_BYTE_SOURCE_H_
