// Fuzz target: any text through every operation of the reverse converter over the tiny test data
// set. Segment surfaces must join back to the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "i18n/cjk/ja/i18n_kestrin/japanese_reverse_converter.h"
#include "testing/kestrin/data_set_writer.h"
#include "testing/kestrin/tokenizer_fixture.h"

// One converter over the tiny model is built on the first input and shared by all later ones; it
// and its image are heap objects that are never freed, so the image always outlives the converter.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const kestrin_testing::AlignedImage* const image =
      new kestrin_testing::AlignedImage(kestrin_testing::TinyModelData());
  static const i18n_kestrin::JapaneseReverseConverterImpl* const converter =
      new i18n_kestrin::JapaneseReverseConverterImpl(image->data(), image->size());
  // Inputs over 4096 bytes are skipped; the converter already refuses anything past 2048.
  if (size > 4096) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> results;
  converter->ReverseConvert(text, &results);
  std::vector<std::pair<std::string, int>> scored;
  converter->ReverseConvert(text, 3, &scored);
  for (size_t i = 1; i < scored.size(); ++i) CHECK_GE(scored[i].second, scored[i - 1].second);
  std::vector<std::vector<i18n_kestrin::ResultSegment>> segments;
  // Paths are checked only on success, since invalid UTF-8 fails this call while the string calls
  // still parse it.
  if (converter->ReverseConvertToSegments(text, 3, &segments)) {
    for (const auto& path : segments) {
      std::string joined;
      for (const auto& segment : path) joined += segment.surface;
      CHECK_EQ(joined, text);
    }
  }
  return 0;
}
