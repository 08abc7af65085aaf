// Fuzzes the URL test on arbitrary token texts: it must answer for any bytes, agree with its
// documented prefix rules and answer the same when asked twice.
#include <cstddef>
#include <cstdint>

#include "absl/log/check.h"
#include "absl/strings/match.h"
#include "absl/strings/string_view.h"
#include "nlp/preproc/upp2/utilities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using nlp::universal_preprocessor::IsValidAbsoluteUrlStr;
  using nlp::universal_preprocessor::UPP2Utilities;
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  const bool url = UPP2Utilities::IsValidUrl(text);
  CHECK_EQ(url, UPP2Utilities::IsValidUrl(text));
  if (IsValidAbsoluteUrlStr(text)) CHECK(url);
  if (absl::StartsWith(text, "/") || absl::StartsWith(text, "./")) CHECK(url);
  return 0;
}
