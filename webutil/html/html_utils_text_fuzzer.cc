// Feeds arbitrary page text to the text helpers of HtmlUtils. Every result must stay inside the
// input (positions) or be no longer than it allows (stripped and cleaned text).
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "absl/strings/string_view.h"
#include "webutil/html/html_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* begin = text.data();
  const char* end = begin + text.size();

  const std::string stripped = HtmlUtils::ApproximateRemoveHtmlTags(text);
  CHECK_LE(stripped.size(), text.size());
  std::string small(8, 'x');
  CHECK_LE(HtmlUtils::ApproximateRemoveHtmlTags(begin, static_cast<int>(size), &small[0], 8), 7);
  std::string in_place = text;
  CHECK_LE(HtmlUtils::ApproximateRemoveHtmlTags(in_place.data(), static_cast<int>(size),
                                                &in_place[0], static_cast<int>(size)),
           static_cast<int>(size));

  const std::string cleaned = HtmlUtils::ApproximateCleanText(text);
  CHECK(cleaned.empty() || (cleaned.front() != ' ' && cleaned.back() != ' '));
  CHECK_LE(HtmlUtils::RemoveHtmlTags(text).size(), text.size());
  HtmlUtils::IsMeaningfulTitle(begin, static_cast<int>(size));
  HtmlUtils::ParseHtmlFontSize(text.c_str());

  // The skips from the first tags (each skip may scan the rest of the text).
  int tags = 0;
  for (const char* p = begin; p < end && tags < 32; ++p) {
    if (*p != '<') continue;
    ++tags;
    const char* after = HtmlUtils::SkipPastTag(p, end);
    CHECK(after > p && after <= end);
    for (bool case_sensitive : {false, true}) {
      const char* script_end = HtmlUtils::SkipToScriptEndTag(p, end, case_sensitive);
      CHECK(script_end >= p && script_end <= end);
      const char* style_end = HtmlUtils::SkipToStyleEndTag(p, end, case_sensitive);
      CHECK(style_end >= p && style_end <= end);
    }
  }
  return 0;
}
