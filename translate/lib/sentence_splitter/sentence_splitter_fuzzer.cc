// Splits arbitrary bytes under each strategy and checks that the ranges cover the text exactly
// and the sentence views lie inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "translate/lib/sentence_splitter/sentence_splitter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using translate::sentence_splitter::SentenceSplitter;
  using translate::sentence_splitter::SentenceSplitterOptions;
  if (size == 0) return 0;
  // The first byte picks the language and the line-feed mode.
  static constexpr const char* kCodes[] = {"en", "de", "ja", "zh", "th", "ko", "hy", "am"};
  SentenceSplitterOptions options;
  options.language_code = kCodes[data[0] % 8];
  options.preserve_newlines = (data[0] & 8) != 0;
  const absl::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  SentenceSplitter::Ranges ranges;
  SentenceSplitter::BreakTextWithType(options, text, &ranges);
  size_t total = 0;
  for (const auto& range : ranges) {
    if (range.first < 0) std::abort();
    total += range.first;
  }
  if (total != text.size()) std::abort();
  for (absl::string_view sentence : SentenceSplitter::Split(options, text)) {
    if (sentence.empty() || sentence.data() < text.data() ||
        sentence.data() + sentence.size() > text.data() + text.size()) {
      std::abort();
    }
  }
  return 0;
}
