// Fuzz target: a tokenizer data set from outside, copied to a buffer of exactly its size on a
// 4-byte boundary, with the reverse converter built over it and asked for a few texts. Either the
// data set fails to load and every call fails, or the calls answer without reading outside it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "i18n/cjk/ja/i18n_kestrin/japanese_reverse_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  // new[] aligns to 16.
  const std::unique_ptr<char[]> buffer(new char[size]);
  std::copy(data, data + size, buffer.get());
  const i18n_kestrin::JapaneseReverseConverterImpl converter(buffer.get(), size);
  for (const char* text : {"東京都", "三百円のテスト", "abc123 ２０２４", "パン・ーー"}) {
    std::vector<std::string> results;
    converter.ReverseConvert(text, &results);
    std::vector<std::pair<std::string, int>> scored;
    converter.ReverseConvert(text, 4, &scored);
    std::vector<std::vector<i18n_kestrin::ResultSegment>> segments;
    converter.ReverseConvertToSegments(text, 4, &segments);
  }
  return 0;
}
