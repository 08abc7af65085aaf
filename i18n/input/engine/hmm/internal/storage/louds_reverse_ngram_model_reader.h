// LoudsReverseNgramModelReader<A, Trie, T>: a back-off n-gram language model whose LOUDS trie
// holds contexts read backwards (most recent word first), so that backing off a context is going
// to its parent. Each context node carries the sorted list of its last words (the words that may
// follow it) with their one-byte n-gram cost levels, and its own back-off cost level. Answers
// report the n-gram order used. A (and its element type T) holds the last words and the trie's
// labels; three members are registered:
//
//   registered name / alias (= LMType)                                   A
//   "LoudsReverse8NgramModelReader" / "LoudsReverse8NgramModel"           SimpleArray<unsigned char>
//   "LoudsReverse16NgramModelReader" / "LoudsReverse16NgramModel"         SimpleArray<unsigned short>
//   "CompactLoudsReverseNgramModelReader" / "CompactLoudsReverseNgramModel"  FlatVector<32>
//
//   LoudsReverse16NgramModelReader lm;
//   absl::StatusOr<size_t> used = lm.LoadFromMemoryChunk(image, "");
//   int order = 0;
//   float score = lm.Lookup(history, word, &history, &order);
//
// Scores: a level q costs q * 20 / 255; a word scores minus the back-off costs of the contexts it
// was not found in plus its n-gram cost in the longest context that lists it, or those back-off
// costs - 50.0 when no context does (order 1). The unknown word's score always adds unk_score.
// A history holds the node of the one-word context in its low 32 bits and that of the two-word
// context in its high 32 bits (0 = none); longer contexts are only used by LookupNGram.
//
// Image (each part at a multiple of 8 from the start; little-endian): a u32-length-prefixed
// serialized LoudsNGramModelMetadata; the back-off levels (u64 length and bytes, one per node);
// the number of last words of each node (FlatVector<32>); the last words (an A); the n-gram
// levels (u64 length and bytes, one per last word); the trie; a word id table (6 special ids,
// unpadded).
//
// Errors: loads fail with internal errors "[LoudsReverseNgramModelReader] ..."; a reader whose
// load failed is not to be used. The image is outside data: running totals that overflow or
// differ from the last words and n-gram levels, fewer back-off levels or counts than nodes,
// max_order below 2 and a trie deeper than max_order - 1 words are refused. FindHistory,
// GetHistoryFromNGram and SetMaxOrder only log an error. Thread-safety: a loaded reader is
// read-only; look-ups use per-thread scratch lists, so any number of threads may look up at once,
// but a look-up must not be re-entered on one thread. Loading must not overlap look-ups.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_REVERSE_NGRAM_MODEL_READER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_REVERSE_NGRAM_MODEL_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/language_model_reader_base.h"
#include "i18n/input/engine/hmm/internal/storage/louds_trie.h"
#include "i18n/input/engine/hmm/internal/storage/ngram_model_metadata.pb.h"
#include "i18n/input/engine/hmm/internal/storage/quantizer.h"
#include "i18n/input/engine/hmm/internal/storage/simple_array.h"
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"

namespace i18n_input {
namespace engine {
namespace hmm {

template <typename A, typename Trie, typename T>
class LoudsReverseNgramModelReader : public LanguageModelReaderBase {
 public:
  LoudsReverseNgramModelReader();
  ~LoudsReverseNgramModelReader() override;

  // The variant's alias, e.g. "LoudsReverse16NgramModel".
  std::string LMType() const override;
  std::string WordID2String(uint32_t id) override;
  uint32_t VocSize() const override;
  uint32_t MaxTermID() const override;
  uint32_t SentenceStartID() const override;
  uint32_t SentenceEndID() const override;
  uint32_t UnkID() const override;
  uint32_t NoneID() const override;
  uint32_t UnkNotInTestvocID() const override;
  // 0, and the node of the sentence-start word's one-word context (0 when the trie has none).
  uint64_t NullHistory() const override;
  uint64_t SentenceStartHistory() const override;
  // Not supported: log an error and answer false, 0 and nothing.
  bool FindHistory(const uint64_t& history, uint32_t* words, int* nwords) const override;
  uint64_t GetHistoryFromNGram(const uint32_t* words, int nwords) override;
  void SetMaxOrder(int order) override;
  // Meta data field 1, both.
  int StoredMaxOrder() const override;
  int UsedMaxOrder() const override;
  bool has_lookup_nextwords() const override;
  bool IsHistorySupported() const override;
  bool IsValidWordId(uint32_t id) const override;
  uint32_t StringPiece2WordID(absl::string_view word) override;

  // The score of `word` after the contexts of `history`; `new_history` (optional) receives the
  // history after the word, `nwords_found` (optional) the n-gram order used.
  float Lookup(const uint64_t& history, uint32_t word, uint64_t* new_history,
               int* nwords_found) override;
  // The same after the context of all ids before the last (as deep as the trie goes). `nwords`
  // is at least 1.
  float LookupNGram(const uint32_t* words, int nwords, uint64_t* history,
                    int* nwords_found) override;
  // The up to `max_words` best next words after the context of all `nwords` ids, continuing into
  // shorter contexts (a word met again is skipped; unigrams are never listed). `next_words`,
  // `scores` and `orders` (optional) are replaced, in insertion order below `max_words` words and
  // in min-heap order (lowest score first) otherwise.
  void LookupNGramNextWordsContinuedBackoff(const uint32_t* words, int nwords, int max_words,
                                            int* count, std::vector<uint32_t>* next_words,
                                            std::vector<float>* scores,
                                            std::vector<int>* orders) override;

  // `options` is not used. Returns the bytes the image occupies.
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& options) override;
  // Maps the file read-only and loads it.
  absl::Status LoadFromFile(const std::string& path, const std::string& options) override;

 private:
  // parents = [0, node of the newest id, node of the two newest, ...] as deep as the trie goes.
  void FindParentNodes(const uint32_t* words, int nwords, std::vector<uint32_t>* parents) const;
  // The score of `word` in the last context of `parents`, backing off (and dropping entries) to
  // shorter ones; `order` and `history` are optional.
  void LookupNextWordWithBackoff(uint32_t word, std::vector<uint32_t>* parents, float* score,
                                 int* order, uint64_t* history) const;
  // The history after `word` follows the contexts of `parents`.
  uint64_t UpdateHistory(uint32_t word, const std::vector<uint32_t>& parents) const;
  // Whether `node` lists `word`; its score when it does.
  bool FindLastWord(uint32_t node, uint32_t word, float* score) const;
  // Checks that the parts agree; the message of the first disagreement.
  absl::Status CheckParts(const Trie& trie, const A& last_words, uint64_t total,
                          size_t node_entries) const;
  float Cost(uint8_t level) const { return quantizer_.Decode(level); }
  // Every node that passed FindLastWord has a back-off level (checked at load).
  float BackoffCost(uint32_t node) const { return Cost(backoff_scores_[node]); }

  Quantizer quantizer_;
  proto::LoudsNGramModelMetadata metadata_;
  MemoryChunk backoff_score_chunk_;
  const uint8_t* backoff_scores_ = nullptr;
  // Entry k: the number of last words of nodes 0 to k together.
  std::unique_ptr<FlatVector<32>> end_table_;
  std::unique_ptr<A> last_words_;
  MemoryChunk ngram_score_chunk_;
  const uint8_t* ngram_scores_ = nullptr;
  std::unique_ptr<Trie> trie_;
  std::unique_ptr<WordIDTable> word_id_table_;
  uint32_t max_term_id_ = WordIDTable::kInvalidWordID;
  uint32_t none_id_ = WordIDTable::kInvalidWordID;
  uint32_t unk_id_ = WordIDTable::kInvalidWordID;
  uint64_t sentence_start_history_ = 0;
};

using LoudsReverse8NgramModelReader =
    LoudsReverseNgramModelReader<SimpleArray<unsigned char>,
                                 LoudsTrie<SimpleArray<unsigned char>>, unsigned char>;
using LoudsReverse16NgramModelReader =
    LoudsReverseNgramModelReader<SimpleArray<unsigned short>,
                                 LoudsTrie<SimpleArray<unsigned short>>, unsigned short>;
using CompactLoudsReverseNgramModelReader =
    LoudsReverseNgramModelReader<FlatVector<32>, LoudsTrie<FlatVector<32>>, uint32_t>;

extern template class LoudsReverseNgramModelReader<
    SimpleArray<unsigned char>, LoudsTrie<SimpleArray<unsigned char>>, unsigned char>;
extern template class LoudsReverseNgramModelReader<
    SimpleArray<unsigned short>, LoudsTrie<SimpleArray<unsigned short>>, unsigned short>;
extern template class LoudsReverseNgramModelReader<FlatVector<32>, LoudsTrie<FlatVector<32>>,
                                                   uint32_t>;

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_REVERSE_NGRAM_MODEL_READER_H_
