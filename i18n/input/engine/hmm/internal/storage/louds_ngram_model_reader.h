// LoudsNgramModelReader<Trie, T>: a back-off n-gram language model of any order stored as a LOUDS
// trie. Every n-gram is one trie node, reached from the root by its words oldest first; each node
// has a one-byte n-gram cost level, each history node (ids 0 to max_history_node_id) a back-off
// cost level, and every node a link to the node of its back-off suffix (the same n-gram without
// its oldest word). Word w is the unigram node w + 1. A word id is narrowed to the label type T
// before the trie is searched. Three members are registered:
//
//   registered name / alias (= LMType)                     trie labels
//   "Louds8NgramModelReader" / "Louds8NgramModel"           SimpleArray<unsigned char>
//   "Louds16NgramModelReader" / "Louds16NgramModel"         SimpleArray<unsigned short>
//   "CompactLoudsNgramModelReader" / "CompactLoudsNgramModel"  FlatVector<32>
//
//   Louds16NgramModelReader lm;
//   absl::StatusOr<size_t> used = lm.LoadFromMemoryChunk(image, "");
//   uint64_t history = lm.NullHistory();
//   for (uint32_t word : words) score += lm.Lookup(history, word, &history, nullptr);
//
// Scores: a level q costs q * 20 / 255; the score of a word after a history is minus the sum of
// the back-off costs of the history nodes left on the way down plus the cost of the longest
// stored n-gram; an out-of-vocabulary word scores that back-off sum - 50.0. A history is a history
// node id (0 = null history).
//
// Image (each part at a multiple of 8 from the start; little-endian): a u32-length-prefixed
// serialized LoudsNGramModelMetadata; the n-gram levels and the back-off levels (each a u64
// length and the bytes); the trie; the back-off node table (FlatVector<32>); a word id table
// (6 special ids, unpadded).
//
// Errors: loads fail with internal errors "[LoudsNgramModelReader] ..."; a reader whose load
// failed is not to be used. The image is outside data: parts that disagree (fewer n-gram levels
// or back-off links than nodes, back-off levels not covering max_history_node_id, unigram nodes
// past the trie) and back-off links not below their node are refused, so look-ups stay inside
// the arrays and back-off walks end. FindHistory, GetHistoryFromNGram and SetMaxOrder only log
// an error. Thread-safety: a loaded reader is read-only and may be looked up from several
// threads; loading must not overlap look-ups. The reader keeps the loaded chunk alive.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_NGRAM_MODEL_READER_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_NGRAM_MODEL_READER_H_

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

template <typename Trie, typename T>
class LoudsNgramModelReader : public LanguageModelReaderBase {
 public:
  LoudsNgramModelReader();
  ~LoudsNgramModelReader() override;

  // The variant's alias, e.g. "Louds16NgramModel".
  std::string LMType() const override;
  std::string WordID2String(uint32_t id) override;
  uint32_t VocSize() const override;
  uint32_t MaxTermID() const override;
  uint32_t SentenceStartID() const override;
  uint32_t SentenceEndID() const override;
  uint32_t UnkID() const override;
  uint32_t NoneID() const override;
  uint32_t UnkNotInTestvocID() const override;
  // 0, and the sentence-start word's unigram node.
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

  // The score of `word` after `history`; `new_history` (optional) receives the node reached, or
  // its suffix node for an n-gram of the highest order, or 0 for an out-of-vocabulary word. With
  // use_unk_score the unknown word's score is adjusted by unk_score. `nwords_found` is untouched.
  float Lookup(const uint64_t& history, uint32_t word, uint64_t* new_history,
               int* nwords_found) override;
  // Lookup of the last id after the context of the ids before it (at most max_order - 1 of them;
  // back-off costs met while building the context are not counted). `nwords` is at least 1.
  float LookupNGram(const uint32_t* words, int nwords, uint64_t* history,
                    int* nwords_found) override;
  // The up to `max_words` best next words after the context, continuing into shorter contexts
  // (a word met again is skipped; unigrams are never listed). `next_words` and `scores` are
  // replaced, in insertion order below `max_words` words and in min-heap order (lowest score
  // first) otherwise; `orders` is untouched.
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
  // Moves `*node` down by `word`, backing off (and adding the back-off costs to `*score`) until a
  // child is found; at the root the word's unigram node, or 0 out of the vocabulary.
  void LookupNextWordWithBackoff(uint32_t node, uint32_t word, uint32_t* next, float* score) const;
  // The back-off suffix of `node`, subtracting its back-off cost from `*score` for a history node.
  void Backoff(uint32_t node, uint32_t* next, float* score) const;
  // The node reached by the context `words` from the null history.
  uint32_t ContextNode(const uint32_t* words, int nwords) const;
  // Checks that the parts agree; the message of the first disagreement.
  absl::Status CheckParts(const Trie& trie, const FlatVector<32>& backoff_nodes,
                          uint32_t max_term_id) const;
  bool IsHistoryNode(uint32_t node) const {
    return int64_t{node} <= int64_t{metadata_.max_history_node_id()};
  }
  float Cost(uint8_t level) const { return quantizer_.Decode(level); }

  Quantizer quantizer_;
  proto::LoudsNGramModelMetadata metadata_;
  MemoryChunk ngram_score_chunk_;
  const uint8_t* ngram_scores_ = nullptr;
  MemoryChunk backoff_score_chunk_;
  const uint8_t* backoff_scores_ = nullptr;
  std::unique_ptr<Trie> trie_;
  std::unique_ptr<FlatVector<32>> backoff_nodes_;
  std::unique_ptr<WordIDTable> word_id_table_;
  uint32_t max_term_id_ = WordIDTable::kInvalidWordID;
  uint32_t none_id_ = WordIDTable::kInvalidWordID;
  uint32_t unk_id_ = WordIDTable::kInvalidWordID;
  uint64_t sentence_start_history_ = 0;
};

using Louds8NgramModelReader =
    LoudsNgramModelReader<LoudsTrie<SimpleArray<unsigned char>>, unsigned char>;
using Louds16NgramModelReader =
    LoudsNgramModelReader<LoudsTrie<SimpleArray<unsigned short>>, unsigned short>;
using CompactLoudsNgramModelReader = LoudsNgramModelReader<LoudsTrie<FlatVector<32>>, uint32_t>;

extern template class LoudsNgramModelReader<LoudsTrie<SimpleArray<unsigned char>>, unsigned char>;
extern template class LoudsNgramModelReader<LoudsTrie<SimpleArray<unsigned short>>,
                                            unsigned short>;
extern template class LoudsNgramModelReader<LoudsTrie<FlatVector<32>>, uint32_t>;

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_LOUDS_NGRAM_MODEL_READER_H_
