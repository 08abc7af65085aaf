// Arbitrary bytes through every normal form, with and without offset maps.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"
#include "nlp/preproc/internal/html_utils.h"
#include "nlp/preproc/internal/normalize_utf8.h"
#include "util/utf8/internal/offset_map.h"

// Every result is thrown away; the run only checks that each call finishes on any byte sequence,
// invalid UTF-8 included.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  std::string out;
  OffsetMap map;
  nlp::NormalizeUTF8::NormalizeToVNFC(text, false, &out, &map);
  // Maps the end of the VNFC output back through the edits that call just recorded.
  map.MapBack(static_cast<int>(out.size()));
  nlp::NormalizeUTF8::NormalizeToVNFC(text, true, &out, nullptr);
  // The same map is passed again; each call empties it before recording its own edits.
  nlp::NormalizeUTF8::NormalizeForDisplay(text, false, &out, &map);
  nlp::NormalizeUTF8::NormalizeForMatch(text, &out, &map);
  nlp::NormalizeUTF8::NormalizeForMatchHtml(text, &out, &map);
  nlp::NormalizeUTF8::IsNormalizedForMatch(text);
  std::string copy(text);
  nlp::NormalizeUTF8::NormalizeDecimalDigits(&copy, &map);
  int consumed = 0;
  // ReadEntity gets the raw bytes, so it reads whatever reference the input starts with.
  utf8::HtmlUtils::ReadEntity(text.data(), static_cast<int>(text.size()), &consumed);
  return 0;
}
