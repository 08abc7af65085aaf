// Feeds arbitrary bytes, read as a URI and as a POSIX path, to the "ostrel" URI builder, adapter
// and rewriting. Nothing may stop the process or read outside the input, and no accepted URI may
// name a path outside the app's files directory once the path is cleaned as the POSIX backend
// cleans it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "podvault/file/backends/adapters/ostrel_uri_adapter.h"
#include "podvault/file/backends/ostrel_backend.h"
#include "podvault/file/backends/ostrel_uri_builder.h"
#include "podvault/file/path.h"
#include "search/common/vorpex_uri/vorpex_uri.h"

namespace {

constexpr absl::string_view kPackage = "pkgA";
constexpr absl::string_view kFilesDirectory = "/data/files";

// Aborts when `path`, cleaned, is not the files directory or below it.
void CheckInsideFilesDirectory(const std::string& path) {
  const std::string clean = podvault::io::CleanPath(path);
  if (clean == kFilesDirectory) return;
  if (!absl::StartsWith(clean, absl::StrCat(kFilesDirectory, "/"))) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using search_common::vorpex_uri::Uri;
  static const podvault::backends::OstrelBackend* const backend =
      new podvault::backends::OstrelBackend(kPackage, kFilesDirectory);
  const absl::string_view text(reinterpret_cast<const char*>(data), size);

  podvault::backends::OstrelUriBuilder from_path(kPackage, kFilesDirectory);
  absl::StatusOr<Uri> built = from_path.FromPosixPath(text).Build();
  if (built.ok()) static_cast<void>(backend->RewriteUri(*built));

  absl::StatusOr<Uri> uri = Uri::Parse(text);
  if (!uri.ok()) return 0;
  static_cast<void>(
      podvault::backends::OstrelUriBuilder(kPackage, kFilesDirectory).FromUri(*uri).Build());
  absl::StatusOr<std::string> path =
      podvault::backends::OstrelUriAdapter(std::string(kPackage), std::string(kFilesDirectory))
          .ToPosixPath(*uri);
  if (path.ok()) CheckInsideFilesDirectory(*path);
  absl::StatusOr<Uri> file_uri = backend->RewriteUri(*uri);
  if (file_uri.ok()) {
    CheckInsideFilesDirectory(file_uri->Path());
    static_cast<void>(backend->ReverseRewriteUri(*file_uri));
  }
  return 0;
}
