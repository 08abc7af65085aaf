/*
 * Reads a back-off n-gram model from one memory image and answers scores and next-word lists from
 * it. LoadFromMemoryChunk reads the parts one after another and checks with CheckParts that they
 * agree. Only then does it install the trie, the back-off table and the word id table, and derive
 * the sentence-start history. Every look-up moves between trie nodes through
 * LookupNextWordWithBackoff, which either descends by one word or follows back-off links through
 * Backoff. Lookup, LookupNGram (through ContextNode) and the next-word listing are all built on
 * it, and a history is just a node id, so 0 is both the root and the null history.
 */
#include "i18n/input/engine/hmm/internal/storage/louds_ngram_model_reader.h"

#include <algorithm>
#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "i18n/input/engine/hmm/internal/storage/data_model_utils.h"
#include "i18n/input/engine/hmm/internal/storage/next_word_candidates.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/storage_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// The score added for a word outside the vocabulary.
constexpr float kOutOfVocabularyScore = -50.0f;

// Maps each trie type to the alias that LMType reports; only the three instantiated trie types
// have a specialization, so any other type leaves kAlias undefined and fails to compile.
template <typename Trie>
struct LoudsVariant;
template <>
struct LoudsVariant<LoudsTrie<SimpleArray<unsigned char>>> {
  static constexpr const char* kAlias = "Louds8NgramModel";
};
template <>
struct LoudsVariant<LoudsTrie<SimpleArray<unsigned short>>> {
  static constexpr const char* kAlias = "Louds16NgramModel";
};
template <>
struct LoudsVariant<LoudsTrie<FlatVector<32>>> {
  static constexpr const char* kAlias = "CompactLoudsNgramModel";
};

// Every load failure goes through here, so all messages carry the same prefix; the tests compare
// whole strings.
absl::Status LoadError(const char* message) {
  return absl::InternalError(absl::StrCat("[LoudsNgramModelReader] ", message));
}

}  // namespace

template <typename Trie, typename T>
LoudsNgramModelReader<Trie, T>::LoudsNgramModelReader() = default;
template <typename Trie, typename T>
LoudsNgramModelReader<Trie, T>::~LoudsNgramModelReader() = default;

template <typename Trie, typename T>
std::string LoudsNgramModelReader<Trie, T>::LMType() const {
  return LoudsVariant<Trie>::kAlias;
}

template <typename Trie, typename T>
std::string LoudsNgramModelReader<Trie, T>::WordID2String(uint32_t id) {
  std::string word;
  // A reader that has not loaded and an id the table does not know both give the empty string;
  // clearing also drops anything a failed lookup may have written.
  if (word_id_table_ == nullptr || !word_id_table_->GetWordString(id, &word)) word.clear();
  return word;
}

template <typename Trie, typename T>
uint32_t LoudsNgramModelReader<Trie, T>::VocSize() const {
  // Unigram node ids run from 1 to max_term_id + 1, so ids 0 to max_term_id form the vocabulary;
  // before a load max_term_id_ is kInvalidWordID (0xFFFFFFFF per the tests) and the unsigned sum
  // wraps to 0.
  return max_term_id_ + 1;
}
template <typename Trie, typename T>
uint32_t LoudsNgramModelReader<Trie, T>::MaxTermID() const {
  return max_term_id_;
}
template <typename Trie, typename T>
uint32_t LoudsNgramModelReader<Trie, T>::UnkID() const {
  return unk_id_;
}
template <typename Trie, typename T>
uint32_t LoudsNgramModelReader<Trie, T>::NoneID() const {
  return none_id_;
}
template <typename Trie, typename T>
uint32_t LoudsNgramModelReader<Trie, T>::SentenceStartID() const {
  return word_id_table_ == nullptr
             ? WordIDTable::kInvalidWordID
             : word_id_table_->GetSpecialWordID(WordIDTable::SENTENCE_START_ID);
}
template <typename Trie, typename T>
uint32_t LoudsNgramModelReader<Trie, T>::SentenceEndID() const {
  return word_id_table_ == nullptr
             ? WordIDTable::kInvalidWordID
             : word_id_table_->GetSpecialWordID(WordIDTable::SENTENCE_END_ID);
}
template <typename Trie, typename T>
uint32_t LoudsNgramModelReader<Trie, T>::UnkNotInTestvocID() const {
  return word_id_table_ == nullptr
             ? WordIDTable::kInvalidWordID
             : word_id_table_->GetSpecialWordID(WordIDTable::UNK_NOT_IN_TESTVOC_ID);
}

template <typename Trie, typename T>
uint64_t LoudsNgramModelReader<Trie, T>::NullHistory() const {
  // The root node; a word looked up from it is scored as a unigram.
  return 0;
}
template <typename Trie, typename T>
uint64_t LoudsNgramModelReader<Trie, T>::SentenceStartHistory() const {
  // Computed once at load as the node the sentence-start word reaches from the root.
  return sentence_start_history_;
}

template <typename Trie, typename T>
bool LoudsNgramModelReader<Trie, T>::FindHistory(const uint64_t& /*history*/,
                                                 uint32_t* /*words*/, int* /*nwords*/) const {
  LOG(ERROR) << "FindHistory is not implemented.";
  return false;
}
template <typename Trie, typename T>
uint64_t LoudsNgramModelReader<Trie, T>::GetHistoryFromNGram(const uint32_t* /*words*/,
                                                             int /*nwords*/) {
  LOG(ERROR) << "GetHistoryFromNGram is not implemented.";
  return 0;
}
template <typename Trie, typename T>
void LoudsNgramModelReader<Trie, T>::SetMaxOrder(int /*order*/) {
  LOG(ERROR) << "SetMaxOrder is not implemented.";
}

template <typename Trie, typename T>
int LoudsNgramModelReader<Trie, T>::StoredMaxOrder() const {
  return metadata_.max_order();
}
template <typename Trie, typename T>
int LoudsNgramModelReader<Trie, T>::UsedMaxOrder() const {
  return StoredMaxOrder();
}
template <typename Trie, typename T>
bool LoudsNgramModelReader<Trie, T>::has_lookup_nextwords() const {
  return true;
}
template <typename Trie, typename T>
bool LoudsNgramModelReader<Trie, T>::IsHistorySupported() const {
  return true;
}
template <typename Trie, typename T>
bool LoudsNgramModelReader<Trie, T>::IsValidWordId(uint32_t id) const {
  // Without a none id in the table every id counts as valid; otherwise only the none id is
  // refused.
  return none_id_ == WordIDTable::kInvalidWordID || none_id_ != id;
}
template <typename Trie, typename T>
uint32_t LoudsNgramModelReader<Trie, T>::StringPiece2WordID(absl::string_view word) {
  return word_id_table_ == nullptr ? WordIDTable::kInvalidWordID : word_id_table_->GetWordId(word);
}

template <typename Trie, typename T>
void LoudsNgramModelReader<Trie, T>::Backoff(uint32_t node, uint32_t* next, float* score) const {
  *next = backoff_nodes_->at(node);
  // Back-off levels exist only for ids up to max_history_node_id (CheckParts makes the array cover
  // them), so higher nodes move to their suffix without cost.
  if (IsHistoryNode(node)) *score -= Cost(backoff_scores_[node]);
}

template <typename Trie, typename T>
void LoudsNgramModelReader<Trie, T>::LookupNextWordWithBackoff(uint32_t node, uint32_t word,
                                                               uint32_t* next,
                                                               float* score) const {
  // Back-off links point below their node (checked at load), so the walk reaches the root.
  while (node != 0) {
    // The id is cast to the label type T, so the 8-bit variant searches 300 as 44; no range check
    // is made here.
    const int child = trie_->FindChildNode(static_cast<int>(node), static_cast<T>(word));
    if (child >= 0) {
      *next = static_cast<uint32_t>(child);
      return;
    }
    // Example from the tests: word 6 after "3 4" finds no child, pays the back-off cost of "3 4"
    // and moves to "4", finds none there, pays that cost and reaches the root. At the root no
    // child is searched: word w is taken as node w + 1, or 0 when w is past max_term_id.
    Backoff(node, &node, score);
  }
  *next = word > max_term_id_ ? 0 : word + 1;
}

template <typename Trie, typename T>
float LoudsNgramModelReader<Trie, T>::Lookup(const uint64_t& history, uint32_t word,
                                             uint64_t* new_history, int* /*nwords_found*/) {
  float score = 0;
  uint32_t node = 0;
  // Only the low 32 bits of the history are used as the starting node; back-off costs paid on the
  // way are subtracted into score.
  LookupNextWordWithBackoff(static_cast<uint32_t>(history), word, &node, &score);
  // Node 0 means the word is outside the vocabulary: the score keeps the back-off costs already
  // paid, adds -50, and the history resets to the root.
  if (node == 0) {
    if (new_history != nullptr) *new_history = 0;
    return score + kOutOfVocabularyScore;
  }
  // A node above max_history_node_id is never extended, so the next history is its back-off suffix
  // instead; e.g. "3 4 5" continues from "4 5".
  if (new_history != nullptr) *new_history = IsHistoryNode(node) ? node : backoff_nodes_->at(node);
  score -= Cost(ngram_scores_[node]);
  // Applied only to the unknown id and after the n-gram cost; with the default unk_score of -14
  // the unknown word scores 14 lower.
  if (metadata_.use_unk_score() && word == unk_id_) score += metadata_.unk_score();
  return score;
}

template <typename Trie, typename T>
uint32_t LoudsNgramModelReader<Trie, T>::ContextNode(const uint32_t* words, int nwords) const {
  uint32_t node = 0;
  float discarded = 0;
  // Back-off costs are thrown away, because only the node matters for a context.
  for (int i = 0; i < nwords; ++i) LookupNextWordWithBackoff(node, words[i], &node, &discarded);
  return node;
}

template <typename Trie, typename T>
float LoudsNgramModelReader<Trie, T>::LookupNGram(const uint32_t* words, int nwords,
                                                  uint64_t* history, int* nwords_found) {
  // Fatal for 0 or fewer ids, because the last id is the word being scored.
  CHECK_GE(nwords, 1);
  // The context is the ids before the last, at most max_order - 1 of them (any order, even a
  // negative one from the image, leaves start within [0, nwords - 1]).
  const int start = static_cast<int>(std::min<int64_t>(
      std::max<int64_t>(int64_t{nwords} - metadata_.max_order(), 0), nwords - 1));
  // Example: nwords 4 with max_order 3 gives start 1 and a context of words[1..2]. max_order 0
  // gives start nwords - 1 and an empty context, so only a unigram is scored. The 64-bit
  // arithmetic keeps INT32_MIN from overflowing.
  const int context_size = nwords - 1 - start;
  const uint32_t node = ContextNode(words + start, context_size);
  // Starting from the context node means the context's own back-off costs are not counted, unlike
  // a chain of word-by-word Lookup calls.
  return Lookup(node, words[nwords - 1], history, nwords_found);
}

template <typename Trie, typename T>
void LoudsNgramModelReader<Trie, T>::LookupNGramNextWordsContinuedBackoff(
    const uint32_t* words, int nwords, int max_words, int* count,
    std::vector<uint32_t>* next_words, std::vector<float>* scores, std::vector<int>* /*orders*/) {
  if (count != nullptr) *count = 0;
  next_words->clear();
  scores->clear();
  // The outputs are cleared before this check, so a non-positive max_words answers an empty list
  // and count 0.
  if (max_words < 1) return;
  const int available = std::max(nwords, 0);
  // The context is the last min(nwords, max_order - 1) ids and is never negative; max_order 0 or
  // below gives an empty context, which stays at the root and lists nothing.
  const int context_size = static_cast<int>(
      std::max<int64_t>(0, std::min<int64_t>(available, int64_t{metadata_.max_order()} - 1)));
  uint32_t node = ContextNode(words + available - context_size, context_size);
  float accumulated = 0;
  NextWordCandidates candidates(max_words);
  const BitVector& bits = trie_->bit_vector();
  // Each pass offers the children of one node and then backs off. The root is never expanded, so
  // unigrams never appear, and the walk stops early once max_words candidates are held.
  while (!candidates.full() && node != 0) {
    const size_t num_0s = bits.num_0s();
    // Child ids come from the positions of the node's 0 bits in the LOUDS bit vector. The guard
    // keeps node + 1 below num_0s before select0(node + 1) is taken, and num_0s >= 2 keeps the
    // unsigned subtraction from wrapping.
    if (num_0s >= 2 && node <= num_0s - 2) {
      const size_t first = bits.select0(node) - node;
      const size_t past_last = bits.select0(node + 1) - node - 1;
      for (size_t child = first; child < past_last; ++child) {
        // A child's score is the back-off cost paid so far minus its own n-gram cost; order is
        // always passed as 0.
        candidates.Offer(static_cast<uint32_t>(trie_->labels().at(child)),
                         accumulated - Cost(ngram_scores_[child]), /*order=*/0);
      }
    }
    // accumulated grows only by the back-off costs of history nodes, so candidates from shorter
    // contexts carry more cost.
    Backoff(node, &node, &accumulated);
  }
  candidates.AppendTo(next_words, scores, /*orders=*/nullptr);
  if (count != nullptr) *count = static_cast<int>(candidates.size());
}

template <typename Trie, typename T>
absl::Status LoudsNgramModelReader<Trie, T>::CheckParts(const Trie& trie,
                                                        const FlatVector<32>& backoff_nodes,
                                                        uint32_t max_term_id) const {
  const size_t node_count = trie.bit_vector().num_1s();
  // Node ids index both the one-byte n-gram levels and the back-off link table, so each needs at
  // least num_1s entries.
  if (ngram_score_chunk_.GetSize() < node_count) {
    return LoadError("Fewer ngram scores than trie nodes.");
  }
  if (backoff_nodes.size() < node_count) {
    return LoadError("Fewer backoff nodes than trie nodes.");
  }
  // The comparison is signed 64-bit, so a negative max_history_node_id passes and a huge one
  // cannot wrap.
  if (int64_t{metadata_.max_history_node_id()} >=
      static_cast<int64_t>(backoff_score_chunk_.GetSize())) {
    return LoadError("Backoff scores do not cover max_history_node_id.");
  }
  // Unigram ids reach max_term_id + 1, which must be a node; the 64-bit sum keeps max_term_id
  // 0xFFFFFFFF from wrapping to 0.
  if (uint64_t{max_term_id} + 1 >= node_count) {
    return LoadError("Unigram nodes lie outside the louds trie.");
  }
  // Strictly decreasing links guarantee that every back-off walk ends at the root; node 0 is
  // skipped because walks stop there.
  for (size_t node = 1; node < node_count; ++node) {
    if (backoff_nodes.at(node) >= node) return LoadError("Backoff node is not below its node.");
  }
  return absl::OkStatus();
}

template <typename Trie, typename T>
absl::StatusOr<size_t> LoudsNgramModelReader<Trie, T>::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*options*/) {
  // offset advances past each part in turn, and each read aligns it to 8 bytes from the chunk
  // start.
  size_t offset = 0;
  std::string serialized_metadata;
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), 8, &offset, &serialized_metadata)) {
    return LoadError("Can't read meta data string.");
  }
  if (!metadata_.ParseFromString(serialized_metadata)) return LoadError("Parse meta data failed.");
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &offset,
                                                              &ngram_score_chunk_)) {
    return LoadError("Failed to read ngram score chunk.");
  }
  // The levels are read in place through a raw pointer into the chunk.
  ngram_scores_ = reinterpret_cast<const uint8_t*>(ngram_score_chunk_.GetConstBasePointer());
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &offset,
                                                              &backoff_score_chunk_)) {
    return LoadError("Failed to read backoff score chunk.");
  }
  backoff_scores_ = reinterpret_cast<const uint8_t*>(backoff_score_chunk_.GetConstBasePointer());
  // The trie, back-off table and word id table are built into locals and moved into members only
  // after CheckParts passes. metadata_ and the score chunks are assigned earlier because
  // CheckParts reads them from the members.
  auto trie = std::make_unique<Trie>();
  if (::i18n_input::engine::storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &offset,
                                                                           trie.get()) == 0) {
    return LoadError("Failed to read louds trie.");
  }
  auto backoff_nodes = std::make_unique<FlatVector<32>>();
  if (::i18n_input::engine::storage_utils::LoadModelFromMemoryChunkAligned(
          chunk, 8, &offset, backoff_nodes.get()) == 0) {
    return LoadError("Failed to read backoff node table.");
  }
  size_t table_size = 0;
  // The table is read from the rest of the chunk by its registered name; table_size reports the
  // bytes it took, so offset ends where the image ends.
  std::unique_ptr<WordIDTable> word_id_table =
      storage_utils::CreateTypedModelFromMemoryChunkByName<WordIDTable>(
          chunk.GetSubChunk(offset, chunk.GetSize() - offset), "WordIDTable", "", &table_size);
  if (word_id_table == nullptr) return LoadError("Failed to read word id table.");
  offset += table_size;
  const absl::Status parts =
      CheckParts(*trie, *backoff_nodes, word_id_table->GetSpecialWordID(WordIDTable::MAX_TERM_ID));
  if (!parts.ok()) return parts;
  trie_ = std::move(trie);
  backoff_nodes_ = std::move(backoff_nodes);
  word_id_table_ = std::move(word_id_table);
  // Set before the start-node walk below, which compares against max_term_id_ at the root.
  max_term_id_ = word_id_table_->GetSpecialWordID(WordIDTable::MAX_TERM_ID);
  unk_id_ = word_id_table_->GetSpecialWordID(WordIDTable::UNK_ID);
  none_id_ = word_id_table_->GetSpecialWordID(WordIDTable::NONE_ID);
  uint32_t start_node = 0;
  float discarded = 0;
  // From the root there is nothing to back off to, so this is the sentence-start id's unigram
  // node, or 0 when that id is past max_term_id.
  LookupNextWordWithBackoff(0, SentenceStartID(), &start_node, &discarded);
  sentence_start_history_ = start_node;
  // The bytes consumed; the tests expect this to equal the image size.
  return offset;
}

template <typename Trie, typename T>
absl::Status LoudsNgramModelReader<Trie, T>::LoadFromFile(const std::string& path,
                                                          const std::string& options) {
  MemoryChunk chunk;
  // Only a mapping failure is reported here; image errors come back from LoadFromMemoryChunk with
  // their own messages.
  if (!::i18n_input::engine::storage_utils::CreateMemoryChunkFromReadonlyFileMMap(path, &chunk)) {
    return LoadError("Create memory chunk failed.");
  }
  return LoadFromMemoryChunk(chunk, options).status();
}

// Explicit instantiations that match the extern declarations, so the template bodies are compiled
// only in this file.
template class LoudsNgramModelReader<LoudsTrie<SimpleArray<unsigned char>>, unsigned char>;
template class LoudsNgramModelReader<LoudsTrie<SimpleArray<unsigned short>>, unsigned short>;
template class LoudsNgramModelReader<LoudsTrie<FlatVector<32>>, uint32_t>;

// Each variant is registered under its reader name and its model alias, and the factory can create
// it by either.
REGISTER_DATA_MODEL("Louds8NgramModelReader", Louds8NgramModelReader, "Louds8NgramModel");
REGISTER_DATA_MODEL("CompactLoudsNgramModelReader", CompactLoudsNgramModelReader,
                    "CompactLoudsNgramModel");
REGISTER_DATA_MODEL("Louds16NgramModelReader", Louds16NgramModelReader, "Louds16NgramModel");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
