/*
 * Reads transform names from the still-escaped fragment of a URI, and builds such a fragment from
 * specs. Only the name prefix of each '+'-separated spec is read; parameters are left unparsed.
 */
#include "podvault/file/lite_transform_fragments.h"

#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"

namespace podvault {
namespace {

constexpr absl::string_view kTransformPrefix = "transform=";

// The cast to unsigned char keeps bytes of 0x80 and above non-negative before the classification
// call.
bool IsNameChar(char c) { return absl::ascii_isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

absl::StatusOr<std::vector<std::string>> ParseTransformNames(
    const search_common::vorpex_uri::Uri& uri) {
  std::vector<std::string> names;
  absl::string_view fragment = uri.encoded_fragment();
  // A fragment without the prefix is not an error: the empty list means that no transforms are
  // named.
  if (!absl::ConsumePrefix(&fragment, kTransformPrefix)) return names;
  for (absl::string_view spec : absl::StrSplit(fragment, '+')) {
    // Empty pieces come from "transform=", from a leading or trailing '+', and from "++".
    if (spec.empty()) return absl::InvalidArgumentError("Invalid fragment spec");
    size_t name_length = 0;
    while (name_length < spec.size() && IsNameChar(spec[name_length])) ++name_length;
    // A spec that starts with a character outside [A-Za-z0-9_] still adds an entry: the empty
    // name.
    names.emplace_back(spec.substr(0, name_length));
  }
  return names;
}

std::string JoinTransformSpecs(const std::vector<std::string>& specs) {
  if (specs.empty()) return "";
  return absl::StrCat(kTransformPrefix, absl::StrJoin(specs, "+"));
}

}  // namespace podvault
