// Rule text from outside the library (a rules directory on disk) goes through the same compiler
// as ICUTransliteration's rule-text constructor: whatever the bytes, it reports an error status
// or builds a transliterator that can run on any text, and never stops the process.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "absl/strings/string_view.h"
#include "i18n/translit/icu_transliteration.h"

// ICU is built without frame pointers, so the quick unwinding of an allocation's stack loses the
// frames inside ICU; LeakSanitizer needs them to tell the leaks of ICU's rule parser listed in
// tools/lsan-fuzz-suppressions.txt from any other. Read by AddressSanitizer builds only.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // ICU's compiler is quadratic in places; large inputs only slow the fuzzer down.
  if (size > 4096) return 0;
  const absl::string_view rules(reinterpret_cast<const char*>(data), size);
  absl::Status status;
  i18n_translit::ICUTransliteration transliteration(rules, &status);
  if (!status.ok()) {
    CHECK(absl::StartsWith(status.message(), "Error parsing rule")) << status;
    return 0;
  }
  transliteration.Transliterate("Abc xyz 123 Привет नमस्ते 银行");
  transliteration.Transliterate(rules);
  return 0;
}
