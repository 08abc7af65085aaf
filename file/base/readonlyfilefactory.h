// `ReadOnlyFileFactory`: a base for drivers of read-only file systems. Rename, CreateDir, Delete
// and their bulk forms fail with UNIMPLEMENTED; a subclass implements Open and the other
// operations every driver supplies. Nothing is logged.
#ifndef FILE_BASE_READONLYFILEFACTORY_H_
#define FILE_BASE_READONLYFILEFACTORY_H_

#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "file/base/file_factory.h"

class ReadOnlyFileFactory : public FileFactory {
 public:
  absl::Status Rename(absl::string_view from, absl::string_view to,
                      const file::Options& options) override;
  absl::Status CreateDir(absl::string_view path, const file::Options& options) override;
  absl::Status Delete(absl::string_view path, const file::Options& options) override;
  // One copy of the refusal per path in `results`, which is replaced.
  absl::Status BulkDelete(const std::vector<absl::string_view>& paths,
                          std::vector<absl::Status>* results,
                          const file::Options& options) override;
  absl::Status BulkRename(const std::vector<absl::string_view>& from,
                          const std::vector<absl::string_view>& to,
                          std::vector<absl::Status>* results,
                          const file::Options& options) override;
};

#endif  // FILE_BASE_READONLYFILEFACTORY_H_
