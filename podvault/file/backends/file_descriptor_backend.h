// The storage backend of "fd" URIs: files that the host opened and hands over as descriptors.
//
// "fd:17" names descriptor 17 (the decoded opaque part, read as a decimal int). The backend never
// closes the host's descriptor: streams work on a duplicate (which shares the host's file
// position), and memory maps and statistics use the descriptor itself. A map always covers the
// whole file from offset 0, whatever the descriptor's position. Only reading, writing, statistics
// and size are supported; path and directory operations are `NullBackend`'s Unimplemented.
//
// Nothing builds "fd" URIs from package data: they come only from the host, which keeps each
// descriptor open while the engine may use it. The backend has no state and may be called from
// any thread.
#ifndef PODVAULT_FILE_BACKENDS_FILE_DESCRIPTOR_BACKEND_H_
#define PODVAULT_FILE_BACKENDS_FILE_DESCRIPTOR_BACKEND_H_

#include <memory>

#include "absl/strings/string_view.h"
#include "podvault/file/backend.h"

namespace podvault {
namespace backends {

// Errors: InvalidArgument "Expected fd URI" for another scheme and "Bad fd URI" when the opaque
// part is not a decimal int; "Failed to dup", "Failed to fdopen", "Failed to fstat" and
// "Failed to mmap", each followed by ": " and the errno text, with the errno's code.
class FileDescriptorBackend : public NullBackend {
 public:
  static constexpr absl::string_view kDefaultName = "fd";

  absl::StatusOr<std::unique_ptr<InputStream>> OpenForRead(const Uri& uri) const override;
  absl::StatusOr<std::unique_ptr<RandomAccessFile>> OpenForRandomRead(
      const Uri& uri) const override;
  // The descriptor must be open for writing; nothing is created or truncated.
  absl::StatusOr<std::unique_ptr<OutputStream>> OpenForWrite(const Uri& uri) const override;
  absl::StatusOr<std::unique_ptr<OutputStream>> OpenForAppend(const Uri& uri) const override;
  absl::StatusOr<std::unique_ptr<ReadOnlyMemoryRegion>> OpenForReadOnlyMemoryMap(
      const Uri& uri) const override;
  absl::StatusOr<FileStatistics> Stat(const Uri& uri) const override;
  absl::StatusOr<uint64_t> GetFileSize(const Uri& uri) const override;
};

}  // namespace backends
}  // namespace podvault

#endif  // PODVAULT_FILE_BACKENDS_FILE_DESCRIPTOR_BACKEND_H_
