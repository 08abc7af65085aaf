// Fuzzes the e-mail address test on arbitrary token texts: every grammar kind answers for any
// bytes with a match inside the text, and the address test follows the first kind that matches.
#include <cstddef>
#include <cstdint>

#include "absl/log/check.h"
#include "absl/strings/string_view.h"
#include "nlp/preproc/upp2/utilities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using nlp::universal_preprocessor::UPP2Utilities;
  using nlp::universal_preprocessor::Validate;
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  int deciding = -1;
  for (int kind : {3, 1, 2, 4}) {
    const int matched = Validate(text, kind);
    CHECK_GE(matched, -1);
    CHECK_LE(matched, static_cast<int>(text.size()));
    if (deciding == -1) deciding = matched;
  }
  CHECK_EQ(UPP2Utilities::IsValidAddress(text),
           deciding == static_cast<int>(text.size()));
  return 0;
}
