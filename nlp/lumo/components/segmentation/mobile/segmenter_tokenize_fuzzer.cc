// Segments arbitrary bytes with the compiled-in model. Every word must be a non-empty byte span of
// the text holding exactly those bytes, words must come in text order without overlap, and
// nothing may stop the process or read outside the text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "nlp/lumo/components/segmentation/mobile/segmenter_for_translate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const nlp_lumo::mobile::SegmenterForTranslate* const segmenter =
      new nlp_lumo::mobile::SegmenterForTranslate;
  if (!segmenter->is_valid()) std::abort();
  const absl::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<nlp_lumo::mobile::Token*> tokens;
  segmenter->Tokenize(text, &tokens);
  int64_t previous_end = -1;
  for (nlp_lumo::mobile::Token* token : tokens) {
    const int64_t start = token->start();
    const int64_t end = token->end();
    if (start <= previous_end || end < start || end >= static_cast<int64_t>(size) ||
        text.substr(start, end - start + 1) != token->word()) {
      std::fprintf(stderr, "bad word span %lld..%lld\n", static_cast<long long>(start),
                   static_cast<long long>(end));
      std::abort();
    }
    previous_end = end;
    delete token;
  }
  return 0;
}
