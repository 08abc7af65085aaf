// The validating conversion from a "file" URI to a POSIX path, for code that must hand a path to
// a library outside the storage (the zip extractor of the model file facade).
#ifndef PODVAULT_FILE_BACKENDS_ADAPTERS_FILE_URI_ADAPTER_H_
#define PODVAULT_FILE_BACKENDS_ADAPTERS_FILE_URI_ADAPTER_H_

#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "search/common/vorpex_uri/vorpex_uri.h"

namespace podvault {
namespace backends {

class FileUriAdapter {
 public:
  // The decoded, uncleaned `Path()` of `uri`. InvalidArgument "Scheme must be file: <scheme>"
  // unless the scheme is exactly "file", "Authority must be empty: <authority>" for a URI naming
  // a host, and "Must not be opaque" for "file:x".
  static absl::StatusOr<std::string> ToPosixPath(const search_common::vorpex_uri::Uri& uri);

  // Parses `uri_string` (its parse error is returned) and converts it as above.
  static absl::StatusOr<std::string> ToPosixPath(absl::string_view uri_string);
};

}  // namespace backends
}  // namespace podvault

#endif  // PODVAULT_FILE_BACKENDS_ADAPTERS_FILE_URI_ADAPTER_H_
