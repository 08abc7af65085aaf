// Fuzzes the encoding utilities over arbitrary bytes: nothing may crash or read out of bounds,
// decoding then encoding must give structurally valid UTF-8, and clipping must respect its limit.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "absl/strings/cord.h"
#include "absl/strings/cord_test_helpers.h"
#include "absl/strings/string_view.h"
#include "i18n/utf8/encodingutils.h"
#include "util/utf8/internal/unilib.h"

namespace {

// Aborts, so the fuzzer records any broken property as a crash.
void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Longer inputs are skipped, which keeps each run short and the int conversions of the size in
  // range.
  if (size > 4096) return 0;
  const char* p = reinterpret_cast<const char*>(data);
  const int n = static_cast<int>(size);
  const absl::string_view text(p, size);

  const std::vector<int> code_points = EncodingUtils::DecodeUTF8(text);
  // Each code point comes from at least one byte, so there can never be more code points than
  // bytes.
  Require(code_points.size() <= size);
  Require(UniLib::IsStructurallyValid(
      EncodingUtils::EncodeAsUTF8(code_points.data(), static_cast<int>(code_points.size()))));
  Require(UniLib::IsStructurallyValid(EncodingUtils::EncodeLatin1AsUTF8(text)));
  std::string html;
  EncodingUtils::ConvertToHtmlEntityDetectCopyASCII(p, n, &html);
  Require(UniLib::IsStructurallyValid(html));

  EncodingUtils::UTF8StrWidth(p, n);
  EncodingUtils::UTF8StrLen(p, n);
  Require(EncodingUtils::UTF8StrLen(text) <= n);
  EncodingUtils::HasCJKChars(p, n);
  EncodingUtils::HasThaiChars(p, n);
  EncodingUtils::IsFirstLetterCJK(p, n);
  EncodingUtils::IsLastLetterCJK(p, n);
  EncodingUtils::IsUTF8Quote(p, n);
  int cut;
  EncodingUtils::IsTruncatedUTF8(p, p + n, &cut);
  // The partial character cannot be longer than the whole input, nor negative.
  Require(cut >= 0 && cut <= n);
  int length, code_point;
  EncodingUtils::GetUnicodeForUTF8Char(p, p + n, &length, &code_point);
  Require(length <= n);
  uint16_t unit;
  // A decoded length never exceeds the bytes supplied.
  Require(EncodingUtils::UTF8CharToUCS2Char(p, n, &unit) <= n);

  // Zero-terminated forms on a terminated copy.
  std::string terminated(text);
  EncodingUtils::UTF8StrWidth(terminated.c_str());
  EncodingUtils::AdvanceUTF8Width(terminated.c_str(), n);
  // The string's own terminator must stop the step, however many characters are asked for.
  Require(EncodingUtils::AdvanceUTF8Characters(terminated.c_str(), n) <=
          terminated.c_str() + terminated.size());
  // The first byte picks a limit from 0 to 31, so clipping is tried at many limits, including the
  // ones that empty the string.
  const int max = size == 0 ? 0 : data[0] % 32;
  std::string clipped(text);
  EncodingUtils::ClipUTF8String(&clipped, max);
  Require(clipped.size() <= size);
  // Once the input exceeds the limit, the clipped result must fit within it.
  if (size > static_cast<size_t>(max)) Require(static_cast<int>(clipped.size()) <= max);
  std::string truncated(text);
  EncodingUtils::TruncateUTF8String(&truncated, max);

  // The Cord form agrees with the flat form however the Cord is cut.
  const size_t half = size / 2;
  // Splitting at the midpoint often cuts a character across the two chunks, and the count must
  // still match the flat text.
  const absl::Cord cord = absl::MakeFragmentedCord(
      std::vector<absl::string_view>{text.substr(0, half), text.substr(half)});
  Require(EncodingUtils::UTF8StrLen(cord) == EncodingUtils::UTF8StrLen(text));
  return 0;
}
