// A shared, read-only view of one memory-mapped model file.
//
//   absl::StatusOr<std::shared_ptr<const FileHandle>> handle = FileHandle::Create("/m/enc.bin");
//   loader.Load((*handle)->data(), (*handle)->length());
//
// The file stays mapped (read-only, private) until the last shared reference to its handle is
// dropped, so a loader that keeps the handle may read the bytes in place for as long as it likes,
// whatever happens to the map it was handed in. Two handles of one file are independent
// mappings. Handles are immutable and may be shared across threads.
#ifndef TRANSLATING_OFFLINE_PODVAULT_FILE_HANDLE_H_
#define TRANSLATING_OFFLINE_PODVAULT_FILE_HANDLE_H_

#include <cstddef>
#include <memory>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "podvault/file/streams.h"
#include "quillmere/device/mt/embedded/file_handle.h"

namespace translating {
namespace offline {
namespace podvault {

class FileHandle : public quillmere::device::mt::embedded::FileHandle {
 public:
  // Maps the file named as the model file facade accepts it (an absolute path, a "file:" or an
  // "fd:" URI) and reports the facade's errors: "Absolute path required." for a relative path,
  // NotFound for a missing file, and a mapping error for an empty file.
  static absl::StatusOr<std::shared_ptr<const FileHandle>> Create(absl::string_view path_or_uri);

  // Takes the region, which must not be null.
  explicit FileHandle(std::unique_ptr<::podvault::ReadOnlyMemoryRegion> region);
  // Unmaps the file.
  ~FileHandle() override;

  const char* data() const override;
  size_t length() const override;

 private:
  const std::unique_ptr<::podvault::ReadOnlyMemoryRegion> region_;
};

}  // namespace podvault
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_PODVAULT_FILE_HANDLE_H_
