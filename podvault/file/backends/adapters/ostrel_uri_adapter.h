// Turns an "ostrel" URI (ostrel_uri_builder.h) into the POSIX path of the file it names inside
// the app's internal files directory:
//
//   ostrel://pkgA/files/common/shared/m/x.bin  ->  /data/files/common/shared/m/x.bin
//
// The location segment ("files") is not part of the path. Only the app's own package (or an
// empty authority) is accepted, and the path never leaves the files directory: a module, account
// or relative segment that is "." or "..", or that holds '/' (an escaped "%2F") or a NUL byte, is
// refused. Immutable; may be used from any thread.
#ifndef PODVAULT_FILE_BACKENDS_ADAPTERS_OSTREL_URI_ADAPTER_H_
#define PODVAULT_FILE_BACKENDS_ADAPTERS_OSTREL_URI_ADAPTER_H_

#include <string>

#include "absl/status/statusor.h"
#include "search/common/vorpex_uri/vorpex_uri.h"

namespace podvault {
namespace backends {

class OstrelUriAdapter {
 public:
  // One trailing '/' of `files_directory` is dropped.
  OstrelUriAdapter(const std::string& package, const std::string& files_directory);

  // The files directory, "/", and the decoded module, account and relative segments joined with
  // "/". Errors: those of `OstrelUriBuilder::FromUri(uri).Build()`; InvalidArgument "Wrong
  // package. Expected <package> got <authority>"; InvalidArgument "Invalid path segment
  // '<segment, C-escaped>'" for a segment that could lead out of the files directory.
  absl::StatusOr<std::string> ToPosixPath(const search_common::vorpex_uri::Uri& uri) const;

 private:
  std::string package_;
  std::string files_directory_;
};

}  // namespace backends
}  // namespace podvault

#endif  // PODVAULT_FILE_BACKENDS_ADAPTERS_OSTREL_URI_ADAPTER_H_
