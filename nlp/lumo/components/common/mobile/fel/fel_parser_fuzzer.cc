// Parses arbitrary text as a list of feature descriptions. A successful parse must print a form that
// parses again to the same form. Nothing may stop the process or read outside the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "absl/strings/string_view.h"
#include "nlp/lumo/components/common/mobile/fel/fel_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  nlp_lumo::mobile::FeatureExtractorDescriptor descriptor;
  nlp_lumo::mobile::FELParser parser;
  if (!parser.Parse(text, &descriptor)) return 0;
  const std::string printed = descriptor.DebugString();
  nlp_lumo::mobile::FeatureExtractorDescriptor reparsed;
  if (!parser.Parse(printed, &reparsed) || reparsed.DebugString() != printed) {
    std::fprintf(stderr, "printed form does not round-trip: %s\n", printed.c_str());
    std::abort();
  }
  return 0;
}
