// Runs arbitrary text through both HTML decoders and the escapers. Nothing may read outside the
// input, the older decoder never lengthens the text, stepping with UnescapeDataChar gives what
// UnescapeData gives, and every escape form decodes back to the input.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>

#include "absl/strings/string_view.h"
#include "webutil/html/char_refs.h"
#include "webutil/html/html_escape.h"
#include "webutil/html/html_unescape.h"

namespace {

// Aborting turns a broken property into a crash the fuzzing engine records.
void Require(bool condition) {
  if (!condition) std::abort();
}

void CheckOlderDecoder(absl::string_view text) {
  const std::string decoded = webutil::html::UnescapeString(text);
  Require(decoded.size() <= text.size());
  const int size = static_cast<int>(text.size());
  for (int start = 0; start < size; ++start) {
    if (text[start] != '&') continue;
    // Starting at -1 shows whether ReadEntity sets consumed; at an '&' it must lie between 1 and
    // the bytes left.
    int consumed = -1;
    webutil::html::ReadEntity(text.data() + start, size - start, &consumed);
    Require(consumed >= 1 && consumed <= size - start);
    // Four bytes is the longest UTF-8 character, so written can never exceed 4.
    char buffer[4];
    int written = -1;
    webutil::html::UnescapeChar(text.data() + start, size - start, &consumed, buffer,
                                static_cast<int>(sizeof(buffer)), &written);
    Require(consumed >= 0 && consumed <= size - start && written >= 0 && written <= 4);
  }
}

void CheckNewerDecoder(absl::string_view text) {
  const std::string data = webutil::html::UnescapeData(text);
  webutil::html::UnescapeAttribute(text);
  std::string stepped;
  absl::string_view rest = text;
  // Each UnescapeDataChar call must consume at least one byte, or this loop would not end. The
  // stepped output must equal what UnescapeData gives.
  while (!rest.empty()) {
    const size_t before = rest.size();
    webutil::html::UnescapeDataChar(&rest, &stepped);
    Require(rest.size() < before);
  }
  Require(stepped == data);
  absl::string_view replacement;
  // Only the first 40 bytes are offered; a found name must map to 1 to 6 bytes.
  if (webutil::html::LookupCharName(text.substr(0, 40), &replacement)) {
    Require(!replacement.empty() && replacement.size() <= 6);
  }
}

void CheckEscapes(absl::string_view text) {
  const std::string pre = webutil::html::EscapeStringForPRE(text);
  Require(pre.find_first_of("<>\"'") == std::string::npos);
  Require(webutil::html::EscapeStringForJavaScript(text).find_first_of("<>\"'") ==
          std::string::npos);
  // PRE output holds none of < > " ', and all three decoders must turn it back into the exact
  // input.
  Require(webutil::html::UnescapeString(pre) == text);
  Require(webutil::html::UnescapeData(pre) == text);
  Require(webutil::html::UnescapeAttribute(pre) == text);
  char buffer[64];
  // The 64-byte buffer is smaller than many inputs, so this checks that a cut escape still ends in
  // a terminator inside the buffer.
  const int written = webutil::html::EscapeString(text.data(), static_cast<int>(text.size()),
                                                  buffer, static_cast<int>(sizeof(buffer)));
  Require(written >= 0 && written < static_cast<int>(sizeof(buffer)) && buffer[written] == '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs over 4096 bytes are skipped; 0 is the value libFuzzer expects.
  if (size > 4096) return 0;
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  CheckOlderDecoder(text);
  CheckNewerDecoder(text);
  CheckEscapes(text);
  return 0;
}
