// Fuzz target: URI parsing and percent decoding. A URI that parses prints to a text that parses to
// an equal URI and prints the same; the builder started from a hierarchical URI builds it again;
// decoding inverts every component encoder, and decoded components re-encode to text that decodes
// to them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "search/common/vorpex_uri/percent_encoder.h"
#include "search/common/vorpex_uri/uri_encoders.h"
#include "search/common/vorpex_uri/vorpex_uri.h"
#include "search/common/vorpex_uri/vorpex_uri_builder.h"

namespace {

using search_common::PercentEncoder;
using search_common::vorpex_uri::Uri;
using search_common::vorpex_uri::UriBuilder;

// Holds one encoder per URI component, and CheckRoundTrips runs each of them on every text it is
// given.
constexpr const PercentEncoder* kEncoders[] = {
    &search_common::vorpex_uri::kAuthorityEncoder, &search_common::vorpex_uri::kPathSegmentEncoder,
    &search_common::vorpex_uri::kQueryEncoder, &search_common::vorpex_uri::kFragmentEncoder};

// For each encoder, NeedsEncoding must be true exactly when Encode changes the text, and Decode
// must give back the original. Any CHECK failure aborts, which the fuzzer reports as a crash.
void CheckRoundTrips(absl::string_view plain) {
  for (const PercentEncoder* encoder : kEncoders) {
    const std::string encoded = encoder->Encode(plain);
    CHECK_EQ(encoder->NeedsEncoding(plain), encoded != plain);
    absl::StatusOr<std::string> decoded = PercentEncoder::Decode(encoded);
    CHECK_OK(decoded.status());
    CHECK(*decoded == plain) << "decoding does not invert encoding";
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view input(reinterpret_cast<const char*>(data), size);

  CheckRoundTrips(input);
  absl::StatusOr<std::string> decoded = PercentEncoder::Decode(input);
  std::string buffer;
  // Both decoders must fail on the same inputs and, on success, produce the same text.
  absl::StatusOr<absl::string_view> with_buffer = PercentEncoder::DecodeWithBuffer(input, &buffer);
  CHECK_EQ(decoded.ok(), with_buffer.ok());
  if (decoded.ok()) {
    CHECK(*decoded == *with_buffer);
    // For input that decodes, NeedsDecoding must match the presence of a '%'. The decoded text
    // must then survive encoding round trips too.
    CHECK_EQ(PercentEncoder::NeedsDecoding(input), input.find('%') != absl::string_view::npos);
    CheckRoundTrips(*decoded);
  }
  // The results are discarded: these parsers only have to return on arbitrary input without
  // crashing.
  Uri::ParseKeyValueParams(input).ok();
  Uri::ParsePathSegments(input).ok();

  absl::StatusOr<Uri> uri = Uri::Parse(input);
  // libFuzzer expects 0, so input that does not parse simply ends the run.
  if (!uri.ok()) return 0;
  const std::string printed = uri->ToString();
  absl::StatusOr<Uri> again = Uri::Parse(printed);
  CHECK_OK(again.status()) << "the printed form of " << printed << " does not parse";
  // Printing must be a fixed point: the reparsed URI equals the first one and prints to the same
  // text.
  CHECK(*again == *uri) << printed << " parses to " << again->ToString();
  CHECK_EQ(again->ToString(), printed);
  for (const std::string& segment : uri->path_segments()) CheckRoundTrips(segment);
  CheckRoundTrips(uri->authority());
  CheckRoundTrips(uri->fragment());
  uri->Path();
  uri->IsOpaque();
  for (const auto& [name, value] : uri->query_params()) {
    CHECK(uri->GetQueryParam(name) == value);
  }
  // Only URIs without an opaque part are rebuilt, since the builder does not carry the opaque part
  // across.
  if (uri->encoded_opaque_part().empty()) {
    absl::StatusOr<Uri> built = UriBuilder(*uri).Build();
    CHECK_OK(built.status()) << printed;
    CHECK(*built == *uri) << printed << " builds as " << built->ToString();
  }
  return 0;
}
