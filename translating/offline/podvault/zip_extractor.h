// Extraction of one downloaded archive into one directory for the model file facade
// (file_utils.h), entry by entry, never writing outside that directory and never more than the
// archive declares and the limits allow.
//
// Entry names come from outside the process. Names holding ".." or beginning with '/' are
// refused; directories are walked and created one component at a time relative to the
// destination's open descriptor, refusing symbolic links, and files are opened without following
// a link, so neither a crafted name nor a link already present below the destination leads out
// of it. An entry that fails after its file was opened is removed again, with the directories
// made for it, so a failed entry never looks complete.
//
// Sizes come from outside too, so a small archive could expand without bound. Before anything is
// written the central directory is read whole: an archive with more entries than
// `ZipLimits::max_entries`, or whose declared uncompressed sizes add up to more than
// `ZipLimits::max_total_bytes` or to more than the destination's file system can spare, is
// refused (ResourceExhausted). While writing, each entry is inflated here rather than by minizip,
// so that data running past the entry's declared size is seen and refused instead of silently
// cut at that size; a refused archive has every file and directory it made removed again.
//
// One extractor serves one `Unzip` call.
#ifndef TRANSLATING_OFFLINE_PODVAULT_ZIP_EXTRACTOR_H_
#define TRANSLATING_OFFLINE_PODVAULT_ZIP_EXTRACTOR_H_

#include <minizip/unzip.h>

#include <cstdint>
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

// What one archive may hold.
struct ZipLimits {
  // The sum of the entries' declared uncompressed sizes.
  uint64_t max_total_bytes;
  // Entries of the central directory, directories included.
  uint64_t max_entries;
};

class ZipExtractor {
 public:
  // `zip_argument` is the archive as the caller named it, for messages; `storage` must outlive
  // the extractor.
  ZipExtractor(const ::podvault::FileStorage* storage, absl::string_view zip_argument,
               search_common::vorpex_uri::Uri destination, ZipLimits limits);
  ~ZipExtractor();
  ZipExtractor(const ZipExtractor&) = delete;
  ZipExtractor& operator=(const ZipExtractor&) = delete;

  // Extracts the archive at the POSIX path `zip_path`; returns the entry names in archive order.
  absl::StatusOr<std::vector<std::string>> Extract(const std::string& zip_path);

 private:
  // Walks the central directory and refuses an archive over the limits.
  absl::Status CheckDeclaredSizes(unzFile archive);
  // Refuses `total_bytes` when the destination's file system has not that much room to spare.
  absl::Status CheckFreeSpace(uint64_t total_bytes);
  // Writes the current entry, described by `info`, below the destination.
  absl::Status ExtractEntry(unzFile archive, const unz_file_info64& info, const std::string& name);
  // Makes the destination exist and opens it, once.
  absl::Status OpenDestination();
  // The data of the entry opened raw in `archive`, compressed with `method`, into `fd` (a new,
  // empty regular file); closes `fd`.
  absl::Status CopyEntryData(unzFile archive, const unz_file_info64& info, const std::string& name,
                             const search_common::vorpex_uri::Uri& target, int method, int fd);
  // Removes the files written and the directories made so far, newest first.
  void RemoveWritten();

  const ::podvault::FileStorage* storage_;
  std::string zip_argument_;
  search_common::vorpex_uri::Uri destination_;
  const ZipLimits limits_;
  int destination_fd_ = -1;
  // Set when an entry broke a limit: the archive is refused and what it wrote removed.
  bool refused_ = false;
  // Relative to the destination, as components: the files this extraction wrote and the
  // directories it made, each in the order they came into being.
  std::vector<std::vector<std::string>> written_files_;
  std::vector<std::vector<std::string>> made_directories_;
};

}  // namespace podvault
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_PODVAULT_ZIP_EXTRACTOR_H_
