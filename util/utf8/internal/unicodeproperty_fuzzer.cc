// Runs arbitrary bytes through the character-class tests and spans: nothing may read outside the
// input, and the state-machine spans must agree with decoding one code point at a time.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>

#include "absl/strings/string_view.h"
#include "util/utf8/internal/unicodeproperty.h"
#include "util/utf8/internal/unicodeprops.h"

// Feeds each input of up to 4096 bytes to three state-table properties and aborts if their
// machine-driven Span, SpanNot or text HoldsFor disagree with the base-class decoding versions, or
// if BackSpan leaves the input's range. It then range-checks the whitespace-look span and the
// Count of a small enumerated set, and calls the remaining lookups only so that any out-of-bounds
// read surfaces.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  const int length = static_cast<int>(size);
  for (const UTF8StateTableProperty* property :
       {UnicodeProps::Whitespace(), UnicodeProps::Letter(), UnicodeProps::ThaiLetter()}) {
    // Naming UnicodeProperty:: turns off virtual dispatch, so each right-hand call runs the
    // generic decoding code, which serves as the reference.
    if (property->Span(text, length) != property->UnicodeProperty::Span(text, length) ||
        property->SpanNot(text, length) != property->UnicodeProperty::SpanNot(text, length) ||
        property->HoldsFor(absl::string_view(text, size)) !=
            property->UnicodeProperty::HoldsFor(absl::string_view(text, size))) {
      std::abort();
    }
    const int back = property->BackSpan(text, length);
    if (back < 0 || back > length) std::abort();
  }
  const int look = UnicodeProps::SpanUTF8WhitespaceLook(text, length);
  if (look < 0 || look > length) std::abort();
  UnicodeProps::IsUTF8PhraseDelimiter(absl::string_view(text, size));
  UnicodeProps::GetUTF8ScriptNum(absl::string_view(text, size));
  const EnumeratedUnicodeProperty set(absl::string_view("a\xC3\xA9\xE4\xB8\x80"));
  set.HoldsFor(absl::string_view(text, size));
  if (set.Count(absl::string_view(text, size)) > length) std::abort();
  return 0;
}
