// The grammar of the transform fragment of a URI.
//
// A URI names transforms (transform.h) when its escaped fragment is "transform=" followed by one
// or more specs separated by '+': "transform=gz(level=9)+check". A spec's name is its longest
// prefix of ASCII letters, digits and '_'; what follows (its parameters) is not read here.
#ifndef PODVAULT_FILE_LITE_TRANSFORM_FRAGMENTS_H_
#define PODVAULT_FILE_LITE_TRANSFORM_FRAGMENTS_H_

#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "search/common/vorpex_uri/vorpex_uri.h"

namespace podvault {

// The transform names of `uri`'s fragment, in order; none when the fragment does not begin with
// "transform=". An empty spec ("transform=", "transform=a++b") is InvalidArgument
// "Invalid fragment spec". A spec not beginning with a name character gives an empty name.
absl::StatusOr<std::vector<std::string>> ParseTransformNames(
    const search_common::vorpex_uri::Uri& uri);

// The fragment text naming `specs`: empty for none, else "transform=" + specs joined by '+'.
std::string JoinTransformSpecs(const std::vector<std::string>& specs);

}  // namespace podvault

#endif  // PODVAULT_FILE_LITE_TRANSFORM_FRAGMENTS_H_
