// ArrayBigramModelReader: a word bigram language model over a small vocabulary, stored as a dense
// V x V matrix of one-byte cost levels (V = MaxTermID() + 1) with a unigram and a back-off level
// per word. It keeps no histories: callers score with LookupNGram.
//
//   ArrayBigramModelReader lm;                       // or by type name "ArrayBigramModel"
//   absl::StatusOr<size_t> used = lm.LoadFromMemoryChunk(image, "");
//   const uint32_t ids[] = {previous, word};
//   int matched = 0;
//   float score = lm.LookupNGram(ids, 2, nullptr, &matched);
//
// Image: a word id table (6 special ids), then without padding the matrix (the byte at p * V + w
// is the level of w after p), the unigram levels and the back-off levels (V bytes each). A level q
// costs q * 20 / 255; 255 marks an absent entry. Scores are the costs negated; -100.0 stands for a
// word with neither a bigram nor a unigram.
//
// Errors: loads fail with internal errors "[ArrayBigramModelReader] ..."; a failed reader is not
// to be used. The image is outside data: a table without a highest or an unknown-word id, or with
// an unknown-word id above the highest id, is refused. Look-ups never fail: ids above MaxTermID()
// are read as UnkID(). Thread-safety: a loaded reader is read-only and may be looked up from
// several threads; it keeps the loaded chunk alive.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_ARRAY_BIGRAM_MODEL_READER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_ARRAY_BIGRAM_MODEL_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class ArrayBigramModelReader : public LanguageModelReaderBase {
 public:
  ArrayBigramModelReader();
  ~ArrayBigramModelReader() override;

  std::string LMType() const override;
  std::string WordID2String(uint32_t id) override;
  uint32_t VocSize() const override;
  uint32_t MaxTermID() const override;
  uint32_t SentenceStartID() const override;
  uint32_t SentenceEndID() const override;
  uint32_t UnkID() const override;
  uint32_t NoneID() const override;
  uint32_t UnkNotInTestvocID() const override;
  // No histories: 0, 0, false and 0.
  uint64_t NullHistory() const override;
  uint64_t SentenceStartHistory() const override;
  bool FindHistory(const uint64_t& history, uint32_t* words, int* nwords) const override;
  uint64_t GetHistoryFromNGram(const uint32_t* words, int nwords) override;
  // 2, -1; SetMaxOrder is ignored.
  int StoredMaxOrder() const override;
  int UsedMaxOrder() const override;
  void SetMaxOrder(int order) override;

  // The score of the last of `nwords` (at least 1) ids after the one before it; `history` is
  // left alone. `nwords_found` (optional): 2 for a stored bigram, 1 for a unigram (or a bigram
  // after the unknown word), 0 for the unknown word or none.
  float LookupNGram(const uint32_t* words, int nwords, uint64_t* history,
                    int* nwords_found) override;
  // Does nothing: the model lists no next words.
  void LookupNGramNextWordsContinuedBackoff(const uint32_t* words, int nwords, int max_words,
                                            int* count, std::vector<uint32_t>* next_words,
                                            std::vector<float>* scores,
                                            std::vector<int>* orders) override;

  bool IsValidWordId(uint32_t id) const override;
  uint32_t StringPiece2WordID(absl::string_view word) override;

  // `options` is not used. Returns the bytes the image occupies.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& options) override;
  // Unimplemented: the model loads from chunks only.
  absl::Status LoadFromFile(const std::string& path, const std::string& options) override;

 private:
  // The negated cost of level `level`.
  float Score(uint8_t level) const;
  // `id`, or UnkID() when it lies above MaxTermID().
  uint32_t InVocabulary(uint32_t id) const;

  std::unique_ptr<Quantizer> quantizer_;
  MemoryChunk chunk_;
  WordIDTable word_id_table_;
  uint32_t none_id_ = WordIDTable::kInvalidWordID;
  uint32_t max_term_id_ = WordIDTable::kInvalidWordID;
  uint32_t unk_id_ = WordIDTable::kInvalidWordID;
  // Views into `chunk_`.
  const uint8_t* bigrams_ = nullptr;
  const uint8_t* unigrams_ = nullptr;
  const uint8_t* backoffs_ = nullptr;
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_ARRAY_BIGRAM_MODEL_READER_H_
