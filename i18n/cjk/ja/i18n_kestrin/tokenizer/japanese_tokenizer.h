// `JapaneseTokenizer`: segments UTF-8 Japanese text into dictionary words over a word lattice, from
// a tokenizer data set ("model.data"): the system dictionary, the connection-cost matrix, the
// part-of-speech tables, the counter-suffix map and the kanji-number tables.
//
//   JapaneseTokenizer tokenizer;
//   if (!tokenizer.Init(image, size, std::make_unique<ReverseDictionaryCodec>())) return;
//   std::vector<Node> nodes;
//   if (tokenizer.Parse("東京都", {}, &nodes)) { ... }  // one node per word, in text order
//
// A lattice holds, at every character position that some node ends at, the dictionary words that
// start there, one node for a katakana run (read as hiragana), an unknown word of one character
// when no dictionary word starts there, and the pieces of a kanji number as one fixed chain.
// Callers may cut the text (`kBoundary`), keep a position inside words (`kNoBoundary`) or fix the
// reading of a span (`kReading`), in constraints sorted by position. A cut outside the text, a
// span that is empty or leaves the text, and a cut or span that begins before the end of an
// earlier one are ignored. `ParseNBest` yields the segmentations in order of total cost.
//
// Errors: the data set is outside data. A data set that does not load leaves the tokenizer without
// data (one ERROR line); every parse then fails. Texts that are empty or longer than the flag
// `japanese_tokenizer_max_input_byte_length` (values above 65535 count as 65535) fail with one log
// line.
//
// Thread-safety: read-only after initialisation; any number of threads may parse at once. `Init`
// must not run while another thread parses. The data set's bytes are not copied and must outlive
// the tokenizer; a `BestPathIterator` must not outlive its tokenizer.
#ifndef I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_JAPANESE_TOKENIZER_H_
#define I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_JAPANESE_TOKENIZER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"
#include "i18n/cjk/ja/i18n_kestrin/dictionary/system_dictionary_codec_interface.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/dataset_reader.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/node.h"

ABSL_DECLARE_FLAG(int32_t, japanese_tokenizer_max_input_byte_length);

namespace i18n_kestrin {

class Lattice;

namespace tokenizer {

struct SegmentationConstraint {
  enum Type : int32_t {
    // The text is cut at `begin`: no node crosses it and no words are merged across it.
    kBoundary = 0,
    // No word starts at `begin` and no dictionary word ends there.
    kNoBoundary = 1,
    // The span [begin, begin + length) must read as `reading`.
    kReading = 2,
  };

  int32_t type = kBoundary;
  size_t begin = 0;
  size_t length = 0;
  std::string reading;
};

class JapaneseTokenizer {
 public:
  class Impl;

  // The segmentations of one text, best first.
  class BestPathIterator {
   public:
    class Impl;

    explicit BestPathIterator(const JapaneseTokenizer::Impl* tokenizer);
    ~BestPathIterator();
    BestPathIterator(const BestPathIterator&) = delete;
    BestPathIterator& operator=(const BestPathIterator&) = delete;

    // Builds and scores the lattice and moves to the first path; false (logged) for an empty or
    // overlong text.
    bool Init(absl::string_view text, const std::vector<SegmentationConstraint>& constraints);
    bool Done() const;
    // Replaces `*nodes` with the current path's words. Only while not `Done()`.
    void Get(std::vector<Node>* nodes) const;
    void Next();
    // The current path's total cost.
    int cost() const;

   private:
    std::unique_ptr<Impl> impl_;
  };

  // A tokenizer without data: every parse fails until an `Init` succeeds.
  JapaneseTokenizer();
  // Each runs the matching `Init`; a failure leaves the tokenizer without data.
  JapaneseTokenizer(const EmbeddedDataSet& dataset,
                    std::unique_ptr<const dictionary::SystemDictionaryCodecInterface> codec);
  JapaneseTokenizer(const char* serialized_dataset_4byte_aligned, size_t size,
                    std::unique_ptr<const dictionary::SystemDictionaryCodecInterface> codec);
  JapaneseTokenizer(absl::string_view dataset_filename,
                    std::unique_ptr<const dictionary::SystemDictionaryCodecInterface> codec);
  virtual ~JapaneseTokenizer();
  JapaneseTokenizer(const JapaneseTokenizer&) = delete;
  JapaneseTokenizer& operator=(const JapaneseTokenizer&) = delete;

  // Replace the data: from a decoded data set, from an image in memory that starts on a 4-byte
  // boundary, or from a data-set file (memory-mapped). On failure one ERROR line, false, and the
  // tokenizer is left without data. The tokenizer owns `codec` in every case.
  bool Init(const EmbeddedDataSet& dataset,
            std::unique_ptr<const dictionary::SystemDictionaryCodecInterface> codec);
  bool Init(const char* serialized_dataset_4byte_aligned, size_t size,
            std::unique_ptr<const dictionary::SystemDictionaryCodecInterface> codec);
  bool Init(absl::string_view dataset_filename,
            std::unique_ptr<const dictionary::SystemDictionaryCodecInterface> codec);

  // Whether data is loaded.
  bool initialized() const { return impl_ != nullptr; }

  // Replaces `*nodes` with the best segmentation of `text`; false for an empty or overlong text,
  // a tokenizer without data, or a lattice without a path.
  bool Parse(absl::string_view text, const std::vector<SegmentationConstraint>& constraints,
             std::vector<Node>* nodes) const;
  // The segmentations of `text`; null when `Parse` would fail before building the lattice.
  std::unique_ptr<BestPathIterator> ParseNBest(
      absl::string_view text, const std::vector<SegmentationConstraint>& constraints) const;

  // The lattice of `text` after the forward pass, for inspection.
  bool BuildLatticeForTesting(absl::string_view text,
                              const std::vector<SegmentationConstraint>& constraints,
                              Lattice* lattice) const;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tokenizer
}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_TOKENIZER_JAPANESE_TOKENIZER_H_
