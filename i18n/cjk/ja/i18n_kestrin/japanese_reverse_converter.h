// `JapaneseReverseConverterImpl`: the kana reading of Japanese text. It segments the text into
// dictionary words with the Japanese tokenizer, over a tokenizer data set ("model.data") and the
// reverse dictionary codec, and joins the readings of the words.
//
//   JapaneseReverseConverterImpl converter(image, size);  // 4-byte aligned, outlives `converter`
//   std::vector<std::string> readings;
//   if (converter.ReverseConvert("東京都", &readings)) Use(readings.back());  // "とうきょうと"
//
// Runs of digits and runs of Latin letters are kept inside one word: no word starts or ends
// inside them, so a run that no dictionary word spans reads as itself.
//
// Errors: a data set that does not load is logged once at ERROR by the tokenizer; the converter
// then fails every call. Calls fail (false, nothing appended) on empty or overlong text; results
// are appended to, never cleared.
//
// Thread-safety: every operation is const and builds its own lattice; any number of threads may
// call a converter at once.
#ifndef I18N_CJK_JA_I18N_KESTRIN_JAPANESE_REVERSE_CONVERTER_H_
#define I18N_CJK_JA_I18N_KESTRIN_JAPANESE_REVERSE_CONVERTER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/dataset_reader.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/japanese_tokenizer.h"

namespace i18n_kestrin {

// One word of a segmentation.
struct ResultSegment {
  std::string reading;
  // The part of the input text the word covers.
  std::string surface;
  std::string left_pos;
  std::string right_pos;
  uint16_t lid = 0;
  uint16_t rid = 0;
};

class JapaneseReverseConverterInterface {
 public:
  virtual ~JapaneseReverseConverterInterface() = default;

  // Appends the reading of the best segmentation; true when one was found.
  virtual bool ReverseConvert(absl::string_view text, std::vector<std::string>* results) const = 0;
  // Append the readings (with path costs) of up to `max_results` segmentations, best first.
  // True when the text has a segmentation, even if `max_results` is 0 or negative.
  virtual bool ReverseConvert(absl::string_view text, int max_results,
                              std::vector<std::string>* results) const = 0;
  virtual bool ReverseConvert(absl::string_view text, int max_results,
                              std::vector<std::pair<std::string, int>>* results) const = 0;
  // Appends up to `max_results` segmentations, one segment per word in text order; false at
  // once for text that is not valid UTF-8.
  virtual bool ReverseConvertToSegments(
      absl::string_view text, int max_results,
      std::vector<std::vector<ResultSegment>>* results) const = 0;
  // The best segmentation only.
  virtual bool ReverseConvertToSegments(
      absl::string_view text, std::vector<std::vector<ResultSegment>>* results) const = 0;
};

class JapaneseReverseConverterImpl : public JapaneseReverseConverterInterface {
 public:
  // Over a decoded data set, a data-set file (memory-mapped) or a data-set image in memory that
  // starts on a 4-byte boundary. The data set must outlive the converter.
  explicit JapaneseReverseConverterImpl(const tokenizer::EmbeddedDataSet& dataset);
  explicit JapaneseReverseConverterImpl(absl::string_view dataset_filename);
  JapaneseReverseConverterImpl(const char* serialized_dataset_4byte_aligned, size_t size);
  ~JapaneseReverseConverterImpl() override;
  JapaneseReverseConverterImpl(const JapaneseReverseConverterImpl&) = delete;
  JapaneseReverseConverterImpl& operator=(const JapaneseReverseConverterImpl&) = delete;

  bool ReverseConvert(absl::string_view text, std::vector<std::string>* results) const override;
  bool ReverseConvert(absl::string_view text, int max_results,
                      std::vector<std::string>* results) const override;
  bool ReverseConvert(absl::string_view text, int max_results,
                      std::vector<std::pair<std::string, int>>* results) const override;
  bool ReverseConvertToSegments(absl::string_view text, int max_results,
                                std::vector<std::vector<ResultSegment>>* results) const override;
  bool ReverseConvertToSegments(absl::string_view text,
                                std::vector<std::vector<ResultSegment>>* results) const override;

 private:
  std::unique_ptr<tokenizer::JapaneseTokenizer> tokenizer_;
};

// Appends a `kNoBoundary` constraint at every character that continues a run of digits or of
// Latin letters. False when `text` is not valid UTF-8; the constraints before the first bad byte
// stay appended.
bool CreateConstraintForConsecutiveAlphanumeric(
    absl::string_view text, std::vector<tokenizer::SegmentationConstraint>* constraints);

}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_JAPANESE_REVERSE_CONVERTER_H_
