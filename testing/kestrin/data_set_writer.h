// A writer of tokenizer data set images ("model.data", read by
// i18n_kestrin::tokenizer::DeserializeEmbeddedDataSet) for tests, benchmarks and fuzz seeds.
//
//   kestrin_testing::DataSetContents contents;
//   contents.dictionary = dictionary_image;
//   contents.connection = kestrin_testing::WriteConnectionMatrix(matrix);
//   kestrin_testing::AddKanjiNumberModel(&contents);
//   kestrin_testing::AlignedImage image(kestrin_testing::SerializeDataSet(contents));
//   DeserializeEmbeddedDataSet(image.view(), &allocated, &data_set);
#ifndef TESTING_KESTRIN_DATA_SET_WRITER_H_
#define TESTING_KESTRIN_DATA_SET_WRITER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"

namespace kestrin_testing {

// The tables of a data set. The maps are written sorted by key, as the reader's lookups expect;
// the unit lists keep their order.
struct DataSetContents {
  std::string dictionary;
  std::string connection;
  std::vector<std::string> pos_strings;
  std::vector<uint16_t> rule_ids;
  // Per rule, (lower, upper) part-of-speech id ranges.
  std::vector<std::vector<std::pair<uint16_t, uint16_t>>> range_lists;
  std::map<std::string, std::string> counter_suffixes;
  std::vector<std::string> pronunciations;
  std::vector<std::pair<std::string, uint16_t>> large_units;
  std::vector<std::pair<std::string, uint16_t>> small_units;
  std::map<uint32_t, uint32_t> euphonic_rules;
  std::map<std::string, uint16_t> digits;
  std::map<std::string, uint16_t> suffixes;
};

// The big-endian image of `contents`: the dictionary chunk (padded to a multiple of 4 bytes), the
// connection chunk, then the other five chunks. Its chunks are aligned when the image starts on a
// 4-byte boundary.
std::string SerializeDataSet(const DataSetContents& contents);

// Fills the six kanji-number tables with a small model: the digits 一 to 九 (and 〇), the small
// units 千, 百, 十 in that order, the large units 万, 億, 兆, 京, the counter suffixes 円, 本 and
// 月, and the euphonic rules 三百 → さん びゃく, 六百 → ろっ ぴゃく and 一本 → いっ ぽん.
void AddKanjiNumberModel(DataSetContents* contents);
// The pronunciation id of `reading` in the table `AddKanjiNumberModel` writes.
uint16_t KanjiNumberPronunciationId(const DataSetContents& contents, absl::string_view reading);

// A copy of bytes in a buffer of its own that starts `misalignment` bytes past a 4-byte boundary,
// so that a reader sees exactly those bytes at a chosen alignment.
class AlignedImage {
 public:
  explicit AlignedImage(absl::string_view bytes, size_t misalignment = 0);

  const char* data() const { return reinterpret_cast<const char*>(words_.data()) + misalignment_; }
  size_t size() const { return size_; }
  absl::string_view view() const { return absl::string_view(data(), size_); }

 private:
  std::vector<uint32_t> words_;
  size_t misalignment_;
  size_t size_;
};

}  // namespace kestrin_testing

#endif  // TESTING_KESTRIN_DATA_SET_WRITER_H_
