// Fuzz target: C-escape decoding, base64 and backslash escaping. Decoding any text stays inside
// the bounds its contract gives (no longer than the source, NUL-terminated, the same in place);
// every C escape that Abseil writes decodes to the original bytes; base64 without padding decodes
// back to the original; backslash escaping with any delimiter is undone by unescaping and hides
// every delimiter from the finder.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "absl/log/check.h"
#include "absl/strings/escaping.h"
#include "absl/strings/string_view.h"
#include "strings/escaping.h"

namespace s = NUVIOx_strings;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  // The C-string decoder over the text up to its first NUL, into a block of exactly the size the
  // contract asks for, and in place.
  const size_t length = std::strlen(input.c_str());
  std::unique_ptr<char[]> dest(new char[length + 1]);
  const int written = s::UnescapeCEscapeSequences(input.c_str(), dest.get());
  CHECK(written >= 0 && static_cast<size_t>(written) <= length);
  CHECK_EQ(dest[written], '\0');
  std::unique_ptr<char[]> in_place(new char[length + 1]);
  std::memcpy(in_place.get(), input.c_str(), length + 1);
  CHECK_EQ(s::UnescapeCEscapeSequences(in_place.get(), in_place.get()), written);
  CHECK_EQ(std::memcmp(in_place.get(), dest.get(), written), 0);
  const std::string decoded = s::UnescapeCEscapeString(input);
  CHECK(decoded == absl::string_view(dest.get(), written));

  CHECK(s::UnescapeCEscapeString(absl::CEscape(input)) == input);
  CHECK(s::UnescapeCEscapeString(absl::Utf8SafeCEscape(input)) == input);

  std::string base64;
  s::LegacyBase64EscapeWithoutPadding(input, &base64);
  CHECK(base64.find('=') == std::string::npos);
  std::string unescaped;
  CHECK(absl::Base64Unescape(base64, &unescaped));
  CHECK(unescaped == input);

  const unsigned char delimiter = size > 0 ? data[0] : ',';
  std::string escaped;
  s::BackslashEscape(input, delimiter, &escaped);
  std::string back;
  s::BackslashUnescape(escaped, delimiter, &back);
  CHECK(back == input) << "backslash escaping with " << static_cast<int>(delimiter)
                       << " is not undone";
  // Where the text had no backslash of its own, every delimiter of the escaped form is escaped.
  // (A backslash of the text right before a delimiter is read differently by the finder, which
  // takes "\\" as a pair, and by unescaping, which does not.)
  if (delimiter != '\\' && input.find('\\') == std::string::npos) {
    CHECK_EQ(s::BackslashUnescapedFind(escaped, delimiter), absl::string_view::npos);
  }
  const size_t found = s::BackslashUnescapedFind(input, delimiter);
  CHECK(found == absl::string_view::npos || (found < size && data[found] == delimiter));
  return 0;
}
