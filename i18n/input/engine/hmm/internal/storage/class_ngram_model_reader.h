// ClassNGramModelReader: a class-based bigram language model. A word is scored by its stored word
// bigram when there is one, else by the bigram of its word class plus its cost within the class,
// else by back-off; the bigrams live in an internal ClassBigramModelReader whose vocabulary also
// names the classes. Word ids above the vocabulary carry a class and an in-class level in the id
// itself (bit 23 set: class index in bits 8 to 18, level in bits 0 to 7).
//
//   ClassNGramModelReader lm;                        // or by type name "ClassNGramModel"
//   absl::StatusOr<size_t> used = lm.LoadFromMemoryChunk(image, "");
//   const uint32_t ids[] = {previous, word};
//   float score = lm.LookupNGram(ids, 2, nullptr, nullptr);
//
// Image (little-endian): u32 L and a serialized ClassNGramModelMetadata, zero bytes to a multiple
// of 8; u32 T (highest word id of the map), u32 first class id, u32 class count, i16 class deltas
// [T + 1] (class of w = first class id - delta[w]), u8 in-class levels [T + 1], zero bytes to a
// multiple of 8; then the internal model's image (a sparse bigram image with class ids) to the end.
//
// Errors: loads fail with internal errors "[ClassNGramModelReader] ..." or the internal model's
// own; a failed reader is not to be used. The image is outside data: a map that does not cover
// every word of the internal model is refused. Look-ups never fail. Thread-safety: a loaded
// reader is read-only and may be looked up from several threads.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_CLASS_NGRAM_MODEL_READER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_CLASS_NGRAM_MODEL_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/bigram_model_reader.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/hmm/internal/storage/ngram_model_metadata.pb.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class ClassNGramModelReader : public LanguageModelReaderBase {
 public:
  ClassNGramModelReader();
  ~ClassNGramModelReader() override;

  std::string LMType() const override;
  // The vocabulary, special ids and histories of the internal model.
  std::string WordID2String(uint32_t id) override;
  uint32_t VocSize() const override;
  uint32_t MaxTermID() const override;
  uint32_t SentenceStartID() const override;
  uint32_t SentenceEndID() const override;
  uint32_t UnkID() const override;
  uint32_t NoneID() const override;
  uint32_t UnkNotInTestvocID() const override;
  uint64_t NullHistory() const override;
  uint64_t SentenceStartHistory() const override;
  bool FindHistory(const uint64_t& history, uint32_t* words, int* nwords) const override;
  uint64_t GetHistoryFromNGram(const uint32_t* words, int nwords) override;
  int StoredMaxOrder() const override;
  int UsedMaxOrder() const override;
  void SetMaxOrder(int order) override;
  bool has_lookup_nextwords() const override;
  uint32_t StringPiece2WordID(absl::string_view word) override;
  bool IsValidWordId(uint32_t id) const override;

  // One id: its unigram score. Two (or the last two of more): the word bigram, else the class
  // bigram plus the in-class cost (20.0 for UnkID()), else back-off. A stored level of 0 scores
  // exactly 0 and counts as absent. `history` is never written; `nwords_found` (optional) as the
  // internal model sets it.
  float LookupNGram(const uint32_t* words, int nwords, uint64_t* history,
                    int* nwords_found) override;
  // The internal model's list without class ids, APPENDED to `next_words`, `scores` and
  // `orders` (optional); `count` (optional) is the number appended.
  void LookupNGramNextWordsContinuedBackoff(const uint32_t* words, int nwords, int max_words,
                                            int* count, std::vector<uint32_t>* next_words,
                                            std::vector<float>* scores,
                                            std::vector<int>* orders) override;

  // The class of `word`: from the map up to MaxTermID(), decoded from the id above it.
  uint32_t GetWordClassId(uint32_t word) const;
  // The class and the in-class score (the level's cost negated) encoded in `code`.
  void DecodeClassID(uint32_t code, uint32_t* class_id, float* score) const;

  // `options` is not used. Returns the bytes the image occupies.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& options) override;
  // Unimplemented: the model loads from chunks only.
  absl::Status LoadFromFile(const std::string& path, const std::string& options) override;

 private:
  // Loads the word-to-class map at `*offset` and moves past it and its padding.
  absl::Status LoadWordToClassMap(const MemoryChunk& chunk, size_t* offset);
  // The in-class level of word `w` (at most MaxTermID()).
  uint8_t InClassLevel(uint32_t w) const { return in_class_levels_[w]; }
  bool IsClassId(uint32_t id) const { return id - first_class_id_ < class_count_; }

  proto::ClassNGramModelMetadata metadata_;
  uint32_t first_class_id_ = 0;
  uint32_t class_count_ = 0;
  // Highest word id of the map.
  uint32_t map_max_word_id_ = 0;
  MemoryChunk word_to_class_map_;
  // Views into the map: i16 deltas and u8 levels, one per word.
  const char* class_deltas_ = nullptr;
  const uint8_t* in_class_levels_ = nullptr;
  Quantizer quantizer_;
  uint32_t max_term_id_ = WordIDTable::kInvalidWordID;
  uint32_t unk_id_ = WordIDTable::kInvalidWordID;
  std::unique_ptr<ClassBigramModelReader> internal_;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_CLASS_NGRAM_MODEL_READER_H_
