// Extraction of one downloaded archive into one directory for the model file facade
// (file_utils.h), entry by entry, never writing outside that directory.
//
// Entry names come from outside the process. Names holding ".." or beginning with '/' are
// refused; directories are walked and created one component at a time relative to the
// destination's open descriptor, refusing symbolic links, and files are opened without following
// a link, so neither a crafted name nor a link already present below the destination leads out
// of it. An entry that fails after its file was opened is removed again, with the directories
// made for it, so a failed entry never looks complete. One extractor serves one `Unzip` call.
#ifndef TRANSLATING_OFFLINE_PODVAULT_ZIP_EXTRACTOR_H_
#define TRANSLATING_OFFLINE_PODVAULT_ZIP_EXTRACTOR_H_

#include <minizip/unzip.h>

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "podvault/file/file_storage.h"
#include "search/common/vorpex_uri/vorpex_uri.h"

namespace translating {
namespace offline {
namespace podvault {

class ZipExtractor {
 public:
  // `zip_argument` is the archive as the caller named it, for messages; `storage` must outlive
  // the extractor.
  ZipExtractor(const ::podvault::FileStorage* storage, absl::string_view zip_argument,
               search_common::vorpex_uri::Uri destination);
  ~ZipExtractor();
  ZipExtractor(const ZipExtractor&) = delete;
  ZipExtractor& operator=(const ZipExtractor&) = delete;

  // Extracts the archive at the POSIX path `zip_path`; returns the entry names in archive order.
  absl::StatusOr<std::vector<std::string>> Extract(const std::string& zip_path);

 private:
  // Writes the current entry, opened in `archive`, below the destination.
  absl::Status ExtractEntry(unzFile archive, const std::string& name);
  // Makes the destination exist and opens it, once.
  absl::Status OpenDestination();
  // The entry's data into `fd` (a new, empty regular file); closes `fd`.
  absl::Status CopyEntryData(unzFile archive, const std::string& name,
                             const search_common::vorpex_uri::Uri& target, int fd);

  const ::podvault::FileStorage* storage_;
  std::string zip_argument_;
  search_common::vorpex_uri::Uri destination_;
  int destination_fd_ = -1;
};

}  // namespace podvault
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_PODVAULT_ZIP_EXTRACTOR_H_
