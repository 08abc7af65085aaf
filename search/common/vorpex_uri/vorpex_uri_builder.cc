/*
 * Implements `UriBuilder`, which keeps each component escaped and switches the path and query to
 * an editable decoded form when an edit needs it. Segment and parameter edits first call
 * `SwitchToPathVector` or `SwitchToQueryMap`, which decode the escaped text into `path_segments_`
 * or `query_params_` and clear it. `Build` escapes those again with the component encoders and
 * clears them. It then hands the escaped strings to the same `Uri` constructor and `Initialize`
 * that `Parse` uses. Whenever the escaped path or query is non-empty, `Build` uses it and ignores
 * the decoded form.
 */
#include "search/common/vorpex_uri/vorpex_uri_builder.h"

#include <utility>

#include "absl/strings/str_cat.h"
#include "search/common/vorpex_uri/uri_encoders.h"
#include "util/task/status_macros.h"

namespace search_common {
namespace vorpex_uri {
namespace {

// Replaces `*out` with the pairs of `params` escaped by `encoder`, as name=value joined by '&'.
void EncodeMapAndAppend(const std::map<std::string, std::string>& params,
                        const PercentEncoder& encoder, std::string* out) {
  // Clearing first makes the output exactly the pairs of `params`; iterating the `std::map` writes
  // them sorted by name.
  out->clear();
  for (const auto& [name, value] : params) {
    if (!out->empty()) out->push_back('&');
    // With the query encoder, '=' and '&' inside names and values are escaped, so they cannot be
    // read back as separators.
    absl::StrAppend(out, encoder.Encode(name), "=", encoder.Encode(value));
  }
}

}  // namespace

// Path and query are copied still escaped and are decoded only when an edit needs them; the opaque
// part is not copied.
UriBuilder::UriBuilder(const Uri& uri)
    : scheme_(uri.scheme()),
      encoded_authority_(uri.encoded_authority()),
      encoded_path_(uri.encoded_path()),
      encoded_query_(uri.encoded_query()),
      encoded_fragment_(uri.encoded_fragment()) {}

UriBuilder& UriBuilder::set_scheme(absl::string_view scheme) {
  scheme_ = std::string(scheme);
  return *this;
}

UriBuilder& UriBuilder::set_encoded_authority(absl::string_view encoded_authority) {
  encoded_authority_ = std::string(encoded_authority);
  return *this;
}

UriBuilder& UriBuilder::set_encoded_path(absl::string_view encoded_path) {
  encoded_path_ = std::string(encoded_path);
  return *this;
}

UriBuilder& UriBuilder::set_encoded_query(absl::string_view encoded_query) {
  encoded_query_ = std::string(encoded_query);
  return *this;
}

UriBuilder& UriBuilder::set_encoded_fragment(absl::string_view encoded_fragment) {
  encoded_fragment_ = std::string(encoded_fragment);
  return *this;
}

UriBuilder& UriBuilder::SetAuthority(absl::string_view plain) {
  // For example "h-1:80" is stored as "h%2D1%3A80", since the authority encoder keeps only
  // letters, digits and '.'.
  encoded_authority_ = kAuthorityEncoder.Encode(plain);
  return *this;
}

UriBuilder& UriBuilder::SetFragment(absl::string_view plain) {
  encoded_fragment_ = kFragmentEncoder.Encode(plain);
  return *this;
}

UriBuilder& UriBuilder::AddPathSegment(absl::string_view plain) {
  SwitchToPathVector();
  // A trailing empty segment is dropped before appending: the escaped path "/a/" becomes [a, ""]
  // and then [a, b], and "/" becomes [""] and then [b].
  if (!path_segments_.empty() && path_segments_.back().empty()) path_segments_.pop_back();
  path_segments_.emplace_back(plain);
  return *this;
}

UriBuilder& UriBuilder::AddPathSegments(const std::vector<std::string>& plain_segments) {
  for (const std::string& segment : plain_segments) AddPathSegment(segment);
  return *this;
}

UriBuilder& UriBuilder::RemoveLastPathSegment() {
  SwitchToPathVector();
  if (!path_segments_.empty()) path_segments_.pop_back();
  return *this;
}

UriBuilder& UriBuilder::AppendToLastPathSegment(absl::string_view plain) {
  SwitchToPathVector();
  // The text joins the decoded segment, so `Build` escapes it together with the rest of that
  // segment.
  if (!path_segments_.empty()) absl::StrAppend(&path_segments_.back(), plain);
  return *this;
}

UriBuilder& UriBuilder::SetQueryParam(absl::string_view name, absl::string_view value) {
  SwitchToQueryMap();
  // A repeated name overwrites the earlier value.
  query_params_[std::string(name)] = std::string(value);
  return *this;
}

UriBuilder& UriBuilder::RemoveQueryParam(absl::string_view name) {
  SwitchToQueryMap();
  query_params_.erase(std::string(name));
  return *this;
}

void UriBuilder::SwitchToPathVector() {
  // An empty escaped path means either there is no path or it is already in segment form, so there
  // is nothing to decode.
  if (encoded_path_.empty()) return;
  absl::StatusOr<std::vector<std::string>> segments = Uri::ParsePathSegments(encoded_path_);
  // If decoding fails, the escaped path stays. Later segment edits still go to `path_segments_`,
  // but `Build` uses the non-empty escaped path and fails while decoding it.
  if (!segments.ok()) return;  // Build reports the same error
  path_segments_ = *std::move(segments);
  encoded_path_.clear();
}

void UriBuilder::SwitchToQueryMap() {
  if (encoded_query_.empty()) return;
  absl::StatusOr<std::map<std::string, std::string>> params =
      Uri::ParseKeyValueParams(encoded_query_);
  if (!params.ok()) return;  // Build reports the same error
  query_params_ = *std::move(params);
  encoded_query_.clear();
}

absl::StatusOr<Uri> UriBuilder::Build() {
  // Each segment gets its own leading '/', so ["a b", "c"] becomes "/a%20b/c". Clearing the
  // segments returns the builder to escaped form, so a later edit decodes again.
  if (encoded_path_.empty() && !path_segments_.empty()) {
    for (const std::string& segment : path_segments_) {
      absl::StrAppend(&encoded_path_, "/", kPathSegmentEncoder.Encode(segment));
    }
    path_segments_.clear();
  }
  if (encoded_query_.empty() && !query_params_.empty()) {
    // For example {k: "v 1"} becomes "k=v%201".
    EncodeMapAndAppend(query_params_, kQueryEncoder, &encoded_query_);
    query_params_.clear();
  }
  // The opaque part is always empty here, so `Initialize`'s opaque-part checks never fail for a
  // built URI.
  Uri uri(scheme_, encoded_authority_, encoded_path_, encoded_query_, absl::string_view(),
          encoded_fragment_);
  RETURN_IF_ERROR(uri.Initialize());
  return uri;
}

std::string UriBuilder::EncodeKeyValueParams(const std::map<std::string, std::string>& params) {
  std::string encoded;
  // Uses the fragment encoder, not the query encoder, so bytes such as '=', '&', '/' and '?'
  // inside names and values are kept as they are.
  EncodeMapAndAppend(params, kFragmentEncoder, &encoded);
  return encoded;
}

}  // namespace vorpex_uri
}  // namespace search_common
