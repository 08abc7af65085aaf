// Fuzzes the letter and case helpers over arbitrary bytes: nothing may crash or read out of
// bounds, the letter walk must move forward within the text, and the conversions must give
// structurally valid UTF-8.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>

#include "absl/log/globals.h"
#include "absl/strings/string_view.h"
#include "i18n/utf8/letters_and_case.h"
#include "util/utf8/internal/unilib.h"

namespace {

// Aborts on a failed property so the fuzzing engine records the input as a crash.
void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs over 4096 bytes are skipped to keep each run short.
  if (size > 4096) return 0;
  // Logging is silenced because ill-formed input makes several helpers log at ERROR on every run.
  absl::SetMinLogLevel(absl::LogSeverityAtLeast::kInfinity);
  const char* p = reinterpret_cast<const char*>(data);
  const int n = static_cast<int>(size);
  const absl::string_view text(p, size);

  // The loop ends only because each step must advance by at least one byte and stay inside the
  // text, which the Require below checks for every character, valid or not.
  for (const char* at = p; at < p + n;) {
    int code_point, length;
    bool is_cjk;
    IsVorpexUTF8Letter(at, p + n, &code_point, &length, &is_cjk);
    Require(length >= 1 && at + length <= p + n);
    at += length;
  }
  absl::string_view term;
  const int end = LeadingVorpexUTF8Term(text, &term);
  Require(end >= 0 && end <= n);

  const int capitalization = GetCapitalizationFromUTF8String(p, n);
  Require(capitalization >= 0 && capitalization <= 4);
  UTF8CompareIgnoreCase(text, text.substr(size / 2));
  Require(UTF8CompareIgnoreCase(text, text) == 0);
  UTF8FingerprintIgnoreCase(text);

  char out[4];
  int consumed, written;
  // The low bit of the first byte picks the direction (0 kUTF8ToLower, 1 kUTF8ToUpper); empty
  // input uses kUTF8ToLower.
  UTF8CharConvertCase(p, out, n, sizeof out, &consumed, &written, size > 0 ? data[0] & 1 : 0);
  Require(consumed >= 0 && consumed <= n && written >= 0 && written <= 4);
  std::string first(text);
  UTF8UpperFirstChar(&first);
  Require(PreviousUTF8CharInBuffer(p, n) < n);

  std::string out_text;
  UTF8HalfWidthKatakanaToFullWidth(text, &out_text);
  // Validity of the output is required only for valid input, since bytes that are not half-width
  // katakana may be copied through as they are.
  if (UniLib::IsStructurallyValid(text)) Require(UniLib::IsStructurallyValid(out_text));
  Require(UniLib::IsStructurallyValid(UTF8ToLower(text)));
  Require(UniLib::IsStructurallyValid(UTF8ToUpper(text)));
  std::string in_place(text);
  int new_len;
  // The in-place form must report a length within the n bytes given, whether it converted or left
  // the buffer unchanged.
  util_utf8_deprecated::UTF8ToLower(&in_place[0], n, &new_len);
  Require(new_len >= 0 && new_len <= n);
  return 0;
}
