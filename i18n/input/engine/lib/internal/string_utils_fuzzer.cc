// Runs the UTF-8 text utilities over arbitrary bytes: nothing may crash or read outside the text
// (it sits in a heap block of exactly its size), and views and pointers stay within it.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace {

namespace su = ::i18n_input::engine::string_utils;

void Require(bool condition) {
  if (!condition) std::abort();
}

bool Within(absl::string_view view, absl::string_view text) {
  return view.data() >= text.data() && view.data() + view.size() <= text.data() + text.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  // The first two bytes choose the character counts; the rest is the text.
  const int first = data[0] % 16 - 2;
  const int second = data[1] % 16 - 2;
  std::unique_ptr<char[]> bytes(new char[size - 2]);
  std::memcpy(bytes.get(), data + 2, size - 2);
  const absl::string_view text(bytes.get(), size - 2);

  Require(Within(su::UTF8Substring(text, first, second), text));
  Require(Within(su::UTF8Suffix(text, first), text));
  Require(su::SafeAdvanceUTF8Characters(text.data(), first, text.data() + text.size()) <=
          text.data() + text.size());
  std::vector<absl::string_view> views;
  su::SplitToUTF8Chars(text, &views);
  for (absl::string_view view : views) Require(Within(view, text));
  std::vector<int> points;
  su::SplitToUnicodePoints(text, &points);
  std::string out;
  if (su::GetUTF8Substring(text, first, second, &out)) Require(out.size() <= text.size());
  su::ReverseUTF8String(text);
  su::ContainNonBmpUnicodes(text);
  su::HasChineseChar(text);
  su::ContainRepeatedUtf8Characters(text, second);
  su::ContainsAlphaNum(text);
  su::UnicodeStringToUtf8String(text);
  if (!text.empty()) {
    su::GetFirstUTF8Char(std::string(text));
    su::GetLastUTF8Char(std::string(text));
  }
  std::string tagged(text);
  su::StripWordSeparatorTags("<r>", "<s>", &tagged);
  return 0;
}
