// BigramModelReader: a word bigram language model stored sparsely: for each of N words the sorted
// list of its stored successors with their one-byte cost levels, plus a unigram and a back-off
// level per word and defaults for every id at or above N. ClassBigramModelReader is the same model
// over a vocabulary that also names word classes (the word id table's class-id slots); the class
// n-gram reader builds on it.
//
//   BigramModelReader lm;                            // or by type name "BigramModel"
//   absl::StatusOr<size_t> used = lm.LoadFromMemoryChunk(image, "");
//   uint64_t history = lm.NullHistory();
//   float score = lm.Lookup(history, word, &history, nullptr);
//
// Image: a word id table, then the data section to the end of the chunk (little-endian):
//   u32 N; i32 row ends[N] (row w covers successors [end[w-1], end[w]), end[-1] = 0);
//   u8 default unigram level; u8 default back-off level; u8 unigram[N]; u8 back-off[N];
//   u16 successor ids[E]; u8 successor levels[E] (E = end[N-1]); zero bytes to a multiple of 8;
//   the magic "margib\0\0".
// A level q costs q * 20 / 255; scores are costs negated. A history is the previous word id;
// 0xFFFFFFFF is the null history (0 is word 0).
//
// Errors: loads fail with internal errors "[BigramModelReader] ..." (the three size checks also
// log an ERROR line); a failed reader is not to be used. The image is outside data: row ends that
// fall, go negative or pass E are refused. Look-ups never fail: ids without a row take the default
// levels. Thread-safety: a loaded reader is read-only and may be looked up from several threads;
// only the next-word list allocates.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BIGRAM_MODEL_READER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BIGRAM_MODEL_READER_H_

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

class BigramModelReader : public LanguageModelReaderBase {
 public:
  // The null history.
  static constexpr uint64_t kNullHistory = 0xFFFFFFFF;

  BigramModelReader();
  ~BigramModelReader() override;

  std::string LMType() const override;
  std::string WordID2String(uint32_t id) override;
  // MaxTermID() + 1, or 0 when the word id table holds no highest id.
  uint32_t VocSize() const override;
  uint32_t MaxTermID() const override;
  uint32_t SentenceStartID() const override;
  uint32_t SentenceEndID() const override;
  uint32_t UnkID() const override;
  uint32_t NoneID() const override;
  uint32_t UnkNotInTestvocID() const override;
  uint64_t NullHistory() const override;
  uint64_t SentenceStartHistory() const override;
  // The one word of `history`; false for a value above MaxTermID() (other than the null history).
  bool FindHistory(const uint64_t& history, uint32_t* words, int* nwords) const override;
  // The last id, or the null history for no ids.
  uint64_t GetHistoryFromNGram(const uint32_t* words, int nwords) override;
  // 2, -1; SetMaxOrder is ignored.
  int StoredMaxOrder() const override;
  int UsedMaxOrder() const override;
  void SetMaxOrder(int order) override;

  // One id: its unigram score; two: the bigram with back-off; any other count: 0.0 with
  // `history` untouched. `history` receives the last id; `nwords_found` 2 for a stored bigram,
  // 1 for a word with a row of its own, else 0.
  float LookupNGram(const uint32_t* words, int nwords, uint64_t* history,
                    int* nwords_found) override;
  // The unigram score after the null history, else the bigram score after the history's word.
  float Lookup(const uint64_t& history, uint32_t word, uint64_t* new_history,
               int* nwords_found) override;
  // The stored successors of the last id, lowest cost first (ties by id), at most `max_words`
  // of them (all when 0). Outputs are untouched and `count` is 0 when there are none; `orders`
  // (optional) holds 2 for each.
  void LookupNGramNextWordsContinuedBackoff(const uint32_t* words, int nwords, int max_words,
                                            int* count, std::vector<uint32_t>* next_words,
                                            std::vector<float>* scores,
                                            std::vector<int>* orders) override;
  bool has_lookup_nextwords() const override;
  bool IsHistorySupported() const override;
  bool IsValidWordId(uint32_t id) const override;
  uint32_t StringPiece2WordID(absl::string_view word) override;

  // The scaled scores of the class n-gram reader. Each reads only words[0] (the previous word)
  // and words[1]; `nwords` and `history` are not used; `nwords_found` is optional.
  // Back-off of words[0] plus unigram of words[1], the levels added before they are decoded.
  virtual float GetScaledBackoffScore(const uint32_t* words, int nwords, uint64_t history,
                                      int* nwords_found);
  // The stored bigram's score (found 2), or 0.0 (found 0), which callers read as absent.
  virtual float GetScaledConnectScoreNoBackoff(const uint32_t* words, int nwords,
                                               uint64_t history, int* nwords_found);
  // The unigram score of `word` (found 1 when it has a row, untouched otherwise).
  virtual float GetScaledUnigramScore(uint32_t word, int* nwords_found);
  // The stored bigram's score (found 2), else GetScaledBackoffScore.
  float GetScaledConnectScore(const uint32_t* words, int nwords, int* nwords_found);
  // The level of the stored bigram w1 w2; false when absent or either word is UnkID().
  bool GetScaledBigramScore(uint32_t w1, uint32_t w2, uint8_t* level) const;

  // `options` is not used. Returns the bytes the image occupies.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& options) override;
  // Maps the file read-only and loads it.
  absl::Status LoadFromFile(const std::string& path, const std::string& options) override;

 protected:
  // A reader whose word id table has the class-id slots when `with_class_ids`.
  explicit BigramModelReader(bool with_class_ids);

 private:
  // The negated value of `level` (a stored level or the sum of two).
  float Score(unsigned level) const { return -quantizer_.Decode(level); }
  int32_t RowEnd(uint32_t w) const;
  uint16_t SuccessorId(uint32_t i) const;
  // The unigram level of `w`, with the defaults for ids without a row.
  uint8_t UnigramLevel(uint32_t w) const;

  Quantizer quantizer_;
  // The data section; the tables below are views into it.
  MemoryChunk data_;
  const char* row_ends_ = nullptr;
  uint8_t default_unigram_ = 0;
  uint8_t default_backoff_ = 0;
  const uint8_t* unigrams_ = nullptr;
  const uint8_t* backoffs_ = nullptr;
  const char* successor_ids_ = nullptr;
  const uint8_t* successor_levels_ = nullptr;
  uint32_t row_count_ = 0;
  uint32_t unk_id_ = WordIDTable::kInvalidWordID;
  uint32_t none_id_ = WordIDTable::kInvalidWordID;
  uint32_t max_term_id_ = WordIDTable::kInvalidWordID;
  WordIDTable word_id_table_;
};

class ClassBigramModelReader : public BigramModelReader {
 public:
  ClassBigramModelReader();
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BIGRAM_MODEL_READER_H_
