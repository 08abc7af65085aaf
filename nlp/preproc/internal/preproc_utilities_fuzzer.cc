// Arbitrary bytes as raw text: sanitising, conversion into segments and the segment texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "nlp/preproc/internal/preproc_utilities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using nlp::PreprocUtilities;
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  // Each input runs once unsanitised and once sanitised, so both conversion paths are exercised;
  // every result is discarded, since the run only has to complete.
  for (bool sanitize : {false, true}) {
    const std::vector<nlp::Segment> segments = PreprocUtilities::ConvertTextToSegments(
        text, false, sanitize, PreprocUtilities::kTokenSplitChars, "\t");
    PreprocUtilities::GetTokenizedText(segments);
    PreprocUtilities::GetSurfaceText(segments);
    PreprocUtilities::GetTrimmedRawText(segments);
    PreprocUtilities::IsUserInputConsistent(segments);
    for (const nlp::Segment& segment : segments) {
      PreprocUtilities::GetBracketView(segment);
      if (segment.token_size() > 0) {
        // `last` is exclusive, so 0 to token_size covers every token; empty segments are skipped.
        PreprocUtilities::GetRawTextForTokenRange(segment, 0, segment.token_size());
      }
    }
    // MergeSegments may fail on arbitrary input; its status is dropped.
    PreprocUtilities::MergeSegments(segments).IgnoreError();
  }
  return 0;
}
