/*
 * A read-only file handle backed by a memory map. Create maps the path or URI through the
 * FileUtils singleton and wraps the region, and data and length read straight from it.
 */
#include "translating/offline/podvault/file_handle.h"

#include <utility>

#include "absl/log/check.h"
#include "translating/offline/podvault/file_utils.h"
#include "util/task/status_macros.h"

namespace translating {
namespace offline {
namespace podvault {

absl::StatusOr<std::shared_ptr<const FileHandle>> FileHandle::Create(
    absl::string_view path_or_uri) {
  // A failed mapping is returned as the status, and no handle is made.
  ASSIGN_OR_RETURN(std::unique_ptr<::podvault::ReadOnlyMemoryRegion> region,
                   FileUtils::GetInstance()->ReadMemoryMap(path_or_uri));
  return std::make_shared<const FileHandle>(std::move(region));
}

FileHandle::FileHandle(std::unique_ptr<::podvault::ReadOnlyMemoryRegion> region)
    : region_(std::move(region)) {
  // A null region aborts here, which is why data and length use region_ without checks.
  CHECK(region_ != nullptr);
}

FileHandle::~FileHandle() = default;

const char* FileHandle::data() const { return static_cast<const char*>(region_->data()); }

size_t FileHandle::length() const { return static_cast<size_t>(region_->length()); }

}  // namespace podvault
}  // namespace offline
}  // namespace translating
