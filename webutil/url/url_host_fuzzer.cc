// Runs arbitrary text through the host utilities: the top-level domain of a host, conversion to
// ASCII and back, and the ASCII-form tests. Nothing may read outside the input, a failed
// conversion leaves its output alone, and a top-level domain found is a known one.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>

#include "absl/strings/string_view.h"
#include "webutil/url/idna.h"
#include "webutil/url/tld.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  const absl::string_view host(reinterpret_cast<const char*>(data), size);
  const std::string tld = webutil_url::ExtractTLD(host);
  Require(tld.empty() || webutil_url::IsTLD(tld));
  std::string ascii = "unchanged";
  if (webutil_url::ToASCII(host, &ascii)) {
    std::string unicode;
    webutil_url::ToUTF8(ascii, &unicode);
  } else {
    Require(ascii == "unchanged");
  }
  std::string unicode = "unchanged";
  if (!webutil_url::ToUTF8(host, &unicode)) Require(unicode == "unchanged");
  webutil_url::IsPunycodeHost(host.data(), static_cast<int>(size));
  webutil_url::IsPunycodeLabel(host.data(), static_cast<int>(size));
  return 0;
}
