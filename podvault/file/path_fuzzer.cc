// Fuzz target: the model storage's path and URI-text helpers. Its cleaning agrees with the file
// library's (which the path fuzzer there checks in depth); the last name and extension of any URI
// text are pieces of it; joining any path onto a storage URI builds a URI (never a fatal error)
// whose path segments are the directory's followed by the pieces of that path.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/status/statusor.h"
#include "absl/strings/match.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "file/base/path.h"
#include "podvault/file/path.h"
#include "search/common/vorpex_uri/vorpex_uri.h"

using search_common::vorpex_uri::Uri;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string clean = podvault::io::CleanPath(input);
  CHECK_EQ(clean, file::CleanPath(input)) << "the two cleanings disagree";
  CHECK_EQ(podvault::io::IsAbsolutePath(input), file::IsAbsolutePath(input));

  podvault::io::Dirname(input);
  const std::string base = podvault::io::Basename(input);
  const std::string extension = podvault::io::Extension(input);
  CHECK(absl::EndsWith(base, extension));
  absl::StatusOr<Uri> parsed = Uri::Parse(input);
  if (!parsed.ok()) CHECK(base.empty());

  static const Uri* const kRoots[] = {new Uri(*Uri::Parse("file:/models")),
                                      new Uri(*Uri::Parse("file:///")),
                                      new Uri(*Uri::Parse("file://host/a/b?x=1"))};
  const std::vector<std::string> pieces = absl::StrSplit(input, '/');
  for (const Uri* root : kRoots) {
    const Uri joined = podvault::io::UriJoinPath(*root, input);
    // Each piece is added as a segment, replacing an empty last segment (a trailing '/').
    std::vector<std::string> expected = root->path_segments();
    for (const std::string& piece : pieces) {
      if (!expected.empty() && expected.back().empty()) expected.pop_back();
      expected.push_back(piece);
    }
    CHECK(joined.path_segments() == expected)
        << "joining " << input << " to " << root->ToString() << " gives " << joined.ToString();
    absl::StatusOr<Uri> again = Uri::Parse(joined.ToString());
    CHECK_OK(again.status());
    CHECK(*again == joined);
  }
  return 0;
}
