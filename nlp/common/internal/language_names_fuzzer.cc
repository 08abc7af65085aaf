// Feeds arbitrary text to the readers of language names and language pairs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "absl/strings/string_view.h"
#include "nlp/common/internal/language_name_to_code.h"
#include "nlp/common/internal/language_pair.h"

// Sends every fuzz input, viewed as text, through each reader of language names, codes and pairs,
// and discards the results so that only crashes and failed checks count. The one property it
// checks is that a code pair read from any text holds two non-empty codes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  static_cast<void>(nlp::GetLanguageCode(text));
  static_cast<void>(nlp::GetDisplayLanguageNames(text));
  static_cast<void>(nlp::GetBackwardsCompatibleLanguageCode(text));
  const auto pair = nlp::GetLanguagePairFromString(text, ":");
  static_cast<void>(nlp::PrintLanguagePair(pair, ":", true));
  const auto codes = nlp::GetLanguageCodePairFromString(text, ":", true);
  CHECK(!codes.first.empty() && !codes.second.empty()) << "a code pair holds an empty code";
  return 0;
}
