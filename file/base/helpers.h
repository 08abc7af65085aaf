// Whole-file helpers on open files.
#ifndef FILE_BASE_HELPERS_H_
#define FILE_BASE_HELPERS_H_

#include <cstdint>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "file/base/file.h"
#include "file/base/options.h"

namespace file {

// The length of the open file `f`, from its Stat; `*size` is -1 unless OK.
absl::Status GetSize(File* f, int64_t* size, const Options& options);
absl::StatusOr<int64_t> GetSize(File* f, const Options& options);

}  // namespace file

#endif  // FILE_BASE_HELPERS_H_
