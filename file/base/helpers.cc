#include "file/base/helpers.h"

namespace file {

absl::Status GetSize(File* f, int64_t* size, const Options& options) {
  Options copy = options;
  copy.mutable_stat()->set_stat_mask(tech::file::STAT_LENGTH);
  FileStat stat;
  absl::Status status = f->Stat(&stat, copy);
  *size = status.ok() ? stat.length : -1;
  return status;
}

absl::StatusOr<int64_t> GetSize(File* f, const Options& options) {
  int64_t size = -1;
  absl::Status status = GetSize(f, &size, options);
  if (!status.ok()) return status;
  return size;
}

}  // namespace file
