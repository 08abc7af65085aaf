// Fuzz target: a tokenizer data set from outside, in a buffer of exactly its size on a 4-byte
// boundary. Either it fails to decode, or every decoded table lies inside the image and the
// connector over its connection chunk, the kanji-number parser over its tables and the map lookups
// answer without reading outside it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "i18n/cjk/ja/i18n_kestrin/converter/connector.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/dataset_reader.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/kanji_number_parser.h"

namespace {

using i18n_kestrin::tokenizer::EmbeddedDataSet;

struct Image {
  const char* begin;
  const char* end;
  bool Contains(const char* data, size_t size) const {
    return data >= begin && data <= end && size <= static_cast<size_t>(end - data);
  }
  // A string that starts inside the image and ends with a NUL inside it.
  void CheckString(const char* string) const {
    CHECK(string >= begin && string < end);
    CHECK(std::memchr(string, '\0', end - string) != nullptr);
  }
};

void CheckTables(const EmbeddedDataSet& data_set, const Image& image) {
  CHECK(image.Contains(data_set.dictionary_data.data(), data_set.dictionary_data.size()));
  CHECK(image.Contains(data_set.connection_data.data(), data_set.connection_data.size()));
  CHECK_EQ(reinterpret_cast<uintptr_t>(data_set.connection_data.data()) % 4, 0u);
  for (const char* pos : data_set.pos_strings) image.CheckString(pos);
  for (const char* reading : data_set.kanji_number_pronunciations) image.CheckString(reading);
  // Both tables end with their marks inside the decoded vectors.
  for (const uint16_t* id = data_set.rule_id_table; *id != 0xFFFF; ++id) {
  }
  for (size_t list = 0; data_set.range_table[list] != nullptr; ++list) {
    const auto* range = data_set.range_table[list];
    while (range->lower != 0xFFFF && range->upper != 0xFFFF) ++range;
  }
}

void UseConnector(const EmbeddedDataSet& data_set) {
  const auto connector = i18n_kestrin::Connector::Create(data_set.connection_data.data(),
                                                         data_set.connection_data.size(), 64);
  if (connector == nullptr) return;
  for (uint16_t rid : {0, 1, 2, 7, 255, 256, 1000, 0xFFFF}) {
    for (uint16_t lid : {0, 1, 3, 8, 255, 300, 0xFFFF}) {
      CHECK_EQ(connector->GetTransitionCost(rid, lid), connector->LookupCost(rid, lid));
    }
  }
}

void UseKanjiNumbers(const EmbeddedDataSet& data_set, const std::string& tail) {
  const i18n_kestrin::tokenizer::KanjiNumberParser parser(data_set);
  std::vector<std::pair<absl::string_view, absl::string_view>> pieces;
  bool has_suffix = false;
  for (absl::string_view text : {absl::string_view("三百五十円"), absl::string_view("二千万本"),
                                 absl::string_view("十月曜"), absl::string_view(tail)}) {
    if (parser.Parse(text, &pieces, &has_suffix)) {
      for (const auto& piece : pieces) {
        CHECK(piece.first.empty() ||
              (piece.first.data() >= text.data() && piece.first.end() <= text.end()));
      }
    }
    data_set.counter_suffix_map.LongestPrefixMatch(text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  // Exactly `size` bytes, so that a read past the image is caught; new[] aligns to 16.
  const std::unique_ptr<char[]> buffer(new char[size]);
  std::copy(data, data + size, buffer.get());
  i18n_kestrin::tokenizer::AllocatedDataSet allocated;
  EmbeddedDataSet data_set;
  if (!i18n_kestrin::tokenizer::DeserializeEmbeddedDataSet(absl::string_view(buffer.get(), size),
                                                           &allocated, &data_set)) {
    return 0;
  }
  CheckTables(data_set, Image{buffer.get(), buffer.get() + size});
  UseConnector(data_set);
  UseKanjiNumbers(data_set, std::string(buffer.get() + size / 2, size - size / 2).substr(0, 64));
  return 0;
}
