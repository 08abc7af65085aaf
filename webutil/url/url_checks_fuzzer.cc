// Feeds arbitrary text to the URL and host-name checks of HtmlUtils and extracts every link from
// it as script text. Links must lie inside the text, and the extraction must move forward.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "webutil/html/html_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* begin = text.data();
  const char* end = begin + text.size();
  const int length = static_cast<int>(size);

  for (bool popular : {false, true}) {
    HtmlUtils::IsValidUrl(begin, end, popular);
    HtmlUtils::IsValid8BitUrl(begin, end, popular);
    HtmlUtils::IsValidAbsoluteUrl(begin, end, popular);
    HtmlUtils::IsValid8BitAbsoluteUrl(begin, end, popular);
    HtmlUtils::IsValidDNSName(begin, length, popular, popular);
    HtmlUtils::IsGoodUrl(begin, end, popular);
  }
  HtmlUtils::IsValidWINSName(begin, length);
  HtmlUtils::IsLegalHostname(begin, length, true);
  HtmlUtils::IsValidTLD(text, true);
  HtmlUtils::LookupCCTLD(text);

  const char* from = begin;
  const char* link = nullptr;
  int link_length = 0;
  const char* next = nullptr;
  while (HtmlUtils::ParseLinkFromText(from, end, &link, &link_length, &next)) {
    CHECK(link > from && link_length >= 0 && link + link_length < end);
    CHECK(next > link + link_length && next <= end);
    from = next;
  }
  CHECK(link == nullptr && link_length == 0 && next == end);
  return 0;
}
