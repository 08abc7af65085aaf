// Feeds arbitrary text to the SI-prefix parsers: they must answer without reading past the text,
// and what they leave over must be a suffix of it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "util/math/si_prefix.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  namespace si = NUVIOx_strings::si_prefix;
  if (auto parsed = si::Consume(text)) {
    CHECK_GE(parsed->rest.data(), text.data());
    CHECK_EQ(parsed->rest.data() + parsed->rest.size(), text.data() + text.size());
    CHECK_GE(parsed->exponent, -8);
    CHECK_LE(parsed->exponent, 8);
  }
  const char* end = nullptr;
  si::ParseDouble(text.c_str(), &end);
  CHECK(end >= text.c_str() && end <= text.c_str() + text.size());
  std::string rest;
  si::ParseOptionalDecimalDouble(text, &rest);
  si::LessThan(text, "1k");
  return 0;
}
