// Fuzz target: Base32 decoding. Any input either fails with an empty result or decodes to bytes
// that encode back to the input; encoding any bytes decodes back to them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "strings/base32.h"

namespace s = NUVIOx_strings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::string decoded;
  if (s::Base32Unescape(input, &decoded)) {
    std::string again;
    s::Base32Escape(decoded, &again);
    CHECK_EQ(again, input);
  } else {
    CHECK(decoded.empty());
  }
  std::string encoded;
  s::Base32Escape(input, &encoded);
  std::string back;
  CHECK(s::Base32Unescape(encoded, &back));
  CHECK_EQ(back, input);
  return 0;
}
