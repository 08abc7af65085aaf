// Parses any bytes as fallback rules and matches a few sentences, among them the bytes
// themselves: creation fails with a status or gives rules that match without failing.
#include <cstddef>
#include <cstdint>

#include "absl/log/check.h"
#include "translating/offline/rapid_response/fallback_to_pb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto fallback = translating::offline::FallbackToPB::Create(bytes);
  if (!fallback.ok()) {
    CHECK(fallback.status().code() == absl::StatusCode::kInvalidArgument);
    return 0;
  }
  for (absl::string_view sentence : {bytes, absl::string_view(""), absl::string_view("a b c"),
                                     absl::string_view("Hello World")}) {
    (*fallback)->Match(sentence);
  }
  return 0;
}
