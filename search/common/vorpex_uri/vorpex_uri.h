// A parsed and validated URI: the address of every file in the model storage.
//
// A `Uri` is either opaque ("scheme:opaque#fragment", as in "fd:3") or hierarchical
// ("scheme://authority/path?query#fragment", the authority optional, as in "file:/a/b"). It keeps
// each component twice: as stored (still percent-escaped, which is what it prints and compares)
// and decoded (what the storage uses: `path_segments()`, `Path()`, `authority()` ...). A `Uri` is
// validated once, when `Parse` or `UriBuilder::Build` (vorpex_uri_builder.h) makes it, and never
// changes afterwards; it is a plain value that may be read from any number of threads.
//
//   absl::StatusOr<Uri> uri = Uri::Parse("file:///models/a%20b.bin");
//   uri->Path();       // "/models/a b.bin"
//   uri->ToString();   // "file:/models/a%20b.bin"
//
// Decoding is by component: "%2F" inside a path segment is a '/' byte of that segment, so
// "file:/a%2Fb" has the one segment "a/b", and `Path()`, which joins the segments, gives "/a/b".
#ifndef SEARCH_COMMON_VORPEX_URI_VORPEX_URI_H_
#define SEARCH_COMMON_VORPEX_URI_VORPEX_URI_H_

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"

namespace search_common {
namespace vorpex_uri {

class UriBuilder;

class Uri {
 public:
  // Parses and validates `text`. Errors (all InvalidArgument unless said otherwise): "Empty URI";
  // "Invalid URI (invalid scheme)" when there is no ':' or it comes first; "Invalid URI (missing
  // absolute path)" for "//authority" without a following '/'; "Invalid URI (empty query)" and
  // "Invalid URI (empty fragment)" for a '?' or '#' of a hierarchical URI with nothing after it;
  // then the errors of validation: "Empty scheme", "Invalid scheme" (the scheme must be a letter
  // followed by letters, digits, '+', '-' or '.'), "Invalid name,value string." for a query piece
  // that is not exactly one "name=value", and the Internal decoding errors of `PercentEncoder`.
  static absl::StatusOr<Uri> Parse(absl::string_view text);

  // Splits an escaped query at '&' (empty pieces skipped) into decoded name=value pairs; a later
  // duplicate name overwrites an earlier one. The empty query gives the empty map.
  static absl::StatusOr<std::map<std::string, std::string>> ParseKeyValueParams(
      absl::string_view encoded_query);

  // Splits an escaped absolute path at '/' into decoded segments: "/a/b" gives [a, b], "/a/"
  // gives [a, ""], "/" gives [""], and "" gives no segments.
  static absl::StatusOr<std::vector<std::string>> ParsePathSegments(absl::string_view encoded_path);

  const std::string& scheme() const { return scheme_; }
  const std::string& encoded_authority() const { return encoded_authority_; }
  const std::string& encoded_path() const { return encoded_path_; }
  const std::string& encoded_query() const { return encoded_query_; }
  const std::string& encoded_opaque_part() const { return encoded_opaque_part_; }
  const std::string& encoded_fragment() const { return encoded_fragment_; }
  const std::string& authority() const { return authority_; }
  const std::vector<std::string>& path_segments() const { return path_segments_; }
  const std::map<std::string, std::string>& query_params() const { return query_params_; }
  const std::string& opaque_part() const { return opaque_part_; }
  const std::string& fragment() const { return fragment_; }

  // '/' followed by the decoded segments joined with '/'; "/" when there are none.
  std::string Path() const;

  // The decoded value of query parameter `name`, if present.
  absl::optional<std::string> GetQueryParam(const std::string& name) const;

  // True when authority, path and query are all empty.
  bool IsOpaque() const;

  // The URI as stored: scheme ':' then the opaque part, or "//" authority (when non-empty), path
  // and '?' query (when non-empty); then '#' fragment when non-empty. Escapes are printed as
  // stored, so "file:///a" prints "file:/a"; an empty authority is printed ("file:////a") when
  // the path begins with "//", so that the text always parses back to an equal URI.
  std::string ToString() const;

 private:
  friend class UriBuilder;

  // Stores the six escaped components without validating them; `Initialize` must follow.
  Uri(absl::string_view scheme, absl::string_view encoded_authority, absl::string_view encoded_path,
      absl::string_view encoded_query, absl::string_view encoded_opaque_part,
      absl::string_view encoded_fragment);

  // Validates the components and fills the decoded fields.
  absl::Status Initialize();

  std::string scheme_;
  std::string encoded_authority_;
  std::string encoded_path_;
  std::string encoded_query_;
  std::string encoded_opaque_part_;
  std::string encoded_fragment_;
  std::string authority_;
  std::vector<std::string> path_segments_;
  std::map<std::string, std::string> query_params_;
  std::string opaque_part_;
  std::string fragment_;
};

// Equal when the scheme and the five escaped components are equal byte for byte (so case and the
// spelling of escapes matter: "file:/%41" differs from "file:/A").
bool operator==(const Uri& a, const Uri& b);
bool operator!=(const Uri& a, const Uri& b);

// Writes `uri.ToString()` (for test failure messages).
void PrintTo(const Uri& uri, std::ostream* os);

}  // namespace vorpex_uri
}  // namespace search_common

#endif  // SEARCH_COMMON_VORPEX_URI_VORPEX_URI_H_
