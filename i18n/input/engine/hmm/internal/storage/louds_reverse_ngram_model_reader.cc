/*
 * Reads a back-off n-gram model image (meta data, per-node back-off levels, per-node last-word
 * counts, the sorted last words, their n-gram levels, a LOUDS trie of reversed contexts, a word id
 * table) and answers score look-ups from it. LoadFromMemoryChunk reads the parts in that order and
 * turns the counts into running end offsets. It checks that the parts agree and only then installs
 * the trie, tables and special ids. Each look-up first turns a context into a root-first list of
 * trie nodes, from FindParentNodes or by unpacking a history. Lookup and LookupNGram then search
 * the deepest node's last words with FindLastWord and pop nodes, charging back-off costs, until
 * the word is found or the root is reached; UpdateHistory rebuilds the following context from trie
 * labels and packs its first two nodes into 64 bits. The node lists live in thread-local vectors
 * that every look-up on a thread reuses.
 */
#include "i18n/input/engine/hmm/internal/storage/louds_reverse_ngram_model_reader.h"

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

// The score of a word that no context lists, not even the empty one.
constexpr float kNotFoundScore = -50.0f;

// Maps each last-word array type A to the alias LMType reports; only the three specializations
// below exist, so any other A fails to compile at LMType.
template <typename A>
struct LoudsReverseVariant;
template <>
struct LoudsReverseVariant<SimpleArray<unsigned char>> {
  static constexpr const char* kAlias = "LoudsReverse8NgramModel";
};
template <>
struct LoudsReverseVariant<SimpleArray<unsigned short>> {
  static constexpr const char* kAlias = "LoudsReverse16NgramModel";
};
template <>
struct LoudsReverseVariant<FlatVector<32>> {
  static constexpr const char* kAlias = "CompactLoudsReverseNgramModel";
};

// Prefixes every load failure with the reader's name and reports it as an internal error.
absl::Status LoadError(const char* message) {
  return absl::InternalError(absl::StrCat("[LoudsReverseNgramModelReader] ", message));
}

// Scratch lists of the look-ups, one set per thread, kept with their capacity between calls.
thread_local std::vector<uint32_t> parent_nodes;
// The context UpdateHistory rebuilds: oldest kept word first, the new word last.
thread_local std::vector<uint32_t> context_word;
// Kept apart from parent_nodes because UpdateHistory reads the caller's list (parent_nodes itself,
// when called from Lookup or LookupNGram) while FindParentNodes fills this one.
thread_local std::vector<uint32_t> new_parent_nodes;

// The number of edges on the longest path from the root, counted level by level (the children of
// a run of nodes are a run of nodes). Stops counting above `max_depth`. -1 when a level does not
// lie above the one before it: such a shape is no tree and has paths of any length.
template <typename Trie>
int64_t TrieDepth(const Trie& trie, int64_t max_depth) {
  const BitVector& bits = trie.bit_vector();
  const size_t num_0s = bits.num_0s();
  // Fewer than two 0 bits leave no node id that can have children, so the depth is 0.
  if (num_0s < 2) return 0;
  const size_t last_node = num_0s - 2;  // the last id that can have children
  size_t low = 0;
  size_t high = 0;
  int64_t depth = 0;
  // [low, high] is the run of node ids on the current level, starting with the root alone; the
  // loop may run one level past max_depth, so a too-deep trie returns max_depth + 1.
  while (low <= last_node && depth <= max_depth) {
    // Clamping to last_node keeps select0(top + 1) within the 0 bits that exist.
    const size_t top = std::min(high, last_node);
    // The children of nodes low..top are ids first..past_last - 1. Example: bits 1011000 give
    // num_0s 4 and last_node 2; level [0, 0] yields 1 - 0 = 1 and 4 - 0 - 1 = 3, so children 1 and
    // 2 and depth 1; level [1, 2] yields 4 - 1 = 3 and 6 - 2 - 1 = 3, an empty run, so the loop
    // stops.
    const size_t first = bits.select0(low) - low;
    const size_t past_last = bits.select0(top + 1) - top - 1;
    // An empty run of children means the current level holds only leaves.
    if (past_last <= first) break;
    // Children starting at or before the current level's last id would revisit nodes, so the shape
    // is no tree.
    if (first <= high) return -1;
    ++depth;
    low = first;
    high = past_last - 1;
  }
  return depth;
}

}  // namespace

template <typename A, typename Trie, typename T>
LoudsReverseNgramModelReader<A, Trie, T>::LoudsReverseNgramModelReader() = default;
template <typename A, typename Trie, typename T>
LoudsReverseNgramModelReader<A, Trie, T>::~LoudsReverseNgramModelReader() = default;

template <typename A, typename Trie, typename T>
std::string LoudsReverseNgramModelReader<A, Trie, T>::LMType() const {
  return LoudsReverseVariant<A>::kAlias;
}

template <typename A, typename Trie, typename T>
std::string LoudsReverseNgramModelReader<A, Trie, T>::WordID2String(uint32_t id) {
  std::string word;
  // An empty string when no table is loaded or the id is unknown; clear() drops anything
  // GetWordString may have written before failing.
  if (word_id_table_ == nullptr || !word_id_table_->GetWordString(id, &word)) word.clear();
  return word;
}

template <typename A, typename Trie, typename T>
uint32_t LoudsReverseNgramModelReader<A, Trie, T>::VocSize() const {
  return max_term_id_ + 1;
}
template <typename A, typename Trie, typename T>
uint32_t LoudsReverseNgramModelReader<A, Trie, T>::MaxTermID() const {
  return max_term_id_;
}
template <typename A, typename Trie, typename T>
uint32_t LoudsReverseNgramModelReader<A, Trie, T>::UnkID() const {
  return unk_id_;
}
template <typename A, typename Trie, typename T>
uint32_t LoudsReverseNgramModelReader<A, Trie, T>::NoneID() const {
  return none_id_;
}
template <typename A, typename Trie, typename T>
uint32_t LoudsReverseNgramModelReader<A, Trie, T>::SentenceStartID() const {
  // Without a loaded table each special id is kInvalidWordID.
  return word_id_table_ == nullptr
             ? WordIDTable::kInvalidWordID
             : word_id_table_->GetSpecialWordID(WordIDTable::SENTENCE_START_ID);
}
template <typename A, typename Trie, typename T>
uint32_t LoudsReverseNgramModelReader<A, Trie, T>::SentenceEndID() const {
  return word_id_table_ == nullptr
             ? WordIDTable::kInvalidWordID
             : word_id_table_->GetSpecialWordID(WordIDTable::SENTENCE_END_ID);
}
template <typename A, typename Trie, typename T>
uint32_t LoudsReverseNgramModelReader<A, Trie, T>::UnkNotInTestvocID() const {
  return word_id_table_ == nullptr
             ? WordIDTable::kInvalidWordID
             : word_id_table_->GetSpecialWordID(WordIDTable::UNK_NOT_IN_TESTVOC_ID);
}

template <typename A, typename Trie, typename T>
uint64_t LoudsReverseNgramModelReader<A, Trie, T>::NullHistory() const {
  // Lookup unpacks 0 to the root alone, so the word is searched only among the root's last words.
  return 0;
}
template <typename A, typename Trie, typename T>
uint64_t LoudsReverseNgramModelReader<A, Trie, T>::SentenceStartHistory() const {
  return sentence_start_history_;
}

template <typename A, typename Trie, typename T>
bool LoudsReverseNgramModelReader<A, Trie, T>::FindHistory(const uint64_t& /*history*/,
                                                           uint32_t* /*words*/,
                                                           int* /*nwords*/) const {
  LOG(ERROR) << "FindHistory is not implemented.";
  return false;
}
template <typename A, typename Trie, typename T>
uint64_t LoudsReverseNgramModelReader<A, Trie, T>::GetHistoryFromNGram(const uint32_t* /*words*/,
                                                                       int /*nwords*/) {
  LOG(ERROR) << "GetHistoryFromNGram is not implemented.";
  return 0;
}
template <typename A, typename Trie, typename T>
void LoudsReverseNgramModelReader<A, Trie, T>::SetMaxOrder(int /*order*/) {
  LOG(ERROR) << "SetMaxOrder is not implemented.";
}

template <typename A, typename Trie, typename T>
int LoudsReverseNgramModelReader<A, Trie, T>::StoredMaxOrder() const {
  return metadata_.max_order();
}
template <typename A, typename Trie, typename T>
int LoudsReverseNgramModelReader<A, Trie, T>::UsedMaxOrder() const {
  // No order limit can be set, so the used order is the stored one.
  return StoredMaxOrder();
}
template <typename A, typename Trie, typename T>
bool LoudsReverseNgramModelReader<A, Trie, T>::has_lookup_nextwords() const {
  return true;
}
template <typename A, typename Trie, typename T>
bool LoudsReverseNgramModelReader<A, Trie, T>::IsHistorySupported() const {
  return true;
}
template <typename A, typename Trie, typename T>
bool LoudsReverseNgramModelReader<A, Trie, T>::IsValidWordId(uint32_t id) const {
  // When the table defines no NONE id every id is valid; otherwise only the NONE id is refused.
  return none_id_ == WordIDTable::kInvalidWordID || none_id_ != id;
}
template <typename A, typename Trie, typename T>
uint32_t LoudsReverseNgramModelReader<A, Trie, T>::StringPiece2WordID(absl::string_view word) {
  return word_id_table_ == nullptr ? WordIDTable::kInvalidWordID : word_id_table_->GetWordId(word);
}

template <typename A, typename Trie, typename T>
void LoudsReverseNgramModelReader<A, Trie, T>::FindParentNodes(
    const uint32_t* words, int nwords, std::vector<uint32_t>* parents) const {
  // The root (node 0) always comes first, so the list is never empty and the root's last words are
  // the final fallback.
  parents->assign(1, 0);
  int node = 0;
  // Walks from the newest id backwards, since the trie stores contexts reversed, and stops at the
  // first missing child, so parents holds the longest stored suffix. Example: ids [a, b, c] with c
  // under the root, b under c and no a under b give [0, node of c, node of c b].
  for (int i = nwords - 1; i >= 0; --i) {
    node = trie_->FindChildNode(node, static_cast<T>(words[i]));
    if (node < 0) return;
    parents->push_back(static_cast<uint32_t>(node));
  }
}

template <typename A, typename Trie, typename T>
bool LoudsReverseNgramModelReader<A, Trie, T>::FindLastWord(uint32_t node, uint32_t word,
                                                            float* score) const {
  // Node n's last words occupy [end_table_[n - 1], end_table_[n]) in last_words_ and
  // ngram_scores_; node 0 starts at 0. Example: counts 3, 0, 2 give end entries 3, 3, 5, so node 1
  // lists nothing and node 2 owns entries 3 and 4.
  const uint32_t begin = node == 0 ? 0 : end_table_->at(node - 1);
  const uint32_t end = end_table_->at(node);
  if (begin >= end) return false;
  uint32_t low = begin;
  uint32_t high = end;
  // Lower-bound binary search; it relies on each node's last words being sorted ascending.
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    if (static_cast<uint32_t>(last_words_->at(middle)) < word) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  // low stops at the first entry not below word; it is a hit only if that entry equals word.
  if (low == end || static_cast<uint32_t>(last_words_->at(low)) != word) return false;
  *score = -Cost(ngram_scores_[low]);
  return true;
}

template <typename A, typename Trie, typename T>
void LoudsReverseNgramModelReader<A, Trie, T>::LookupNextWordWithBackoff(
    uint32_t word, std::vector<uint32_t>* parents, float* score, int* order,
    uint64_t* history) const {
  // Starts at the context length plus one, as parents holds the root plus one node per context
  // word.
  int found_order = static_cast<int>(parents->size());
  uint32_t node = parents->back();
  // Stays kNotFoundScore when even the root lacks the word, since FindLastWord writes the score
  // only on a hit.
  float word_score = kNotFoundScore;
  bool found = FindLastWord(node, word, &word_score);
  // Each miss charges the back-off cost of the context that missed and drops it; the root is never
  // popped, so the order ends at 1 at worst. Example: parents [0, x, y] with the word missing
  // under y but listed under x give -backoff(y) - cost and order 2.
  while (!found && parents->size() > 1) {
    *score -= BackoffCost(node);
    parents->pop_back();
    node = parents->back();
    --found_order;
    found = FindLastWord(node, word, &word_score);
  }
  *score += word_score;
  // The unknown word's extra score is added whether or not any context listed it.
  if (word == unk_id_) *score += metadata_.unk_score();
  if (order != nullptr) *order = found_order;
  // Built from the parents left after backing off, so the history covers only the context where
  // the word was found.
  if (history != nullptr) *history = UpdateHistory(word, *parents);
}

template <typename A, typename Trie, typename T>
uint64_t LoudsReverseNgramModelReader<A, Trie, T>::UpdateHistory(
    uint32_t word, const std::vector<uint32_t>& parents) const {
  const size_t k = parents.size();
  // Keeps k - 1 context words plus the new word, dropping the oldest when the context already has
  // max_order - 1 words. Example: max_order 3 and parents [0, x, y] keep one word, x's label,
  // giving the context [label of x, word].
  const size_t keep = k == static_cast<size_t>(metadata_.max_order()) ? k - 2 : k - 1;
  context_word.resize(keep + 1);
  for (size_t i = 0; i < keep; ++i) {
    // parents[j] is the node for the j newest words and its label is read as the j-th newest word,
    // so going from parents[keep] down to parents[1] lists the kept words oldest first.
    context_word[i] = static_cast<uint32_t>(trie_->labels().at(parents[keep - i]));
  }
  context_word[keep] = word;
  // Looked up afresh because the new context's nodes lie on a different trie path than the old
  // ones.
  FindParentNodes(context_word.data(), static_cast<int>(keep + 1), &new_parent_nodes);
  uint64_t history = 0;
  // Packs new_parent_nodes[1] into the low 32 bits and [2] into the high 32 bits; deeper nodes
  // shift out, and a list holding only the root gives 0.
  for (size_t i = new_parent_nodes.size() - 1; i >= 1; --i) {
    history = new_parent_nodes[i] | (history << 32);
  }
  return history;
}

template <typename A, typename Trie, typename T>
float LoudsReverseNgramModelReader<A, Trie, T>::Lookup(const uint64_t& history, uint32_t word,
                                                       uint64_t* new_history,
                                                       int* nwords_found) {
  // Unpacks the history into [0, low half, high half], stopping once the remaining bits are zero,
  // so 0 means the root alone.
  parent_nodes.assign(1, 0);
  for (uint64_t rest = history; rest != 0; rest >>= 32) {
    parent_nodes.push_back(static_cast<uint32_t>(rest));
  }
  float score = 0;
  LookupNextWordWithBackoff(word, &parent_nodes, &score, nwords_found, new_history);
  return score;
}

template <typename A, typename Trie, typename T>
float LoudsReverseNgramModelReader<A, Trie, T>::LookupNGram(const uint32_t* words, int nwords,
                                                            uint64_t* history,
                                                            int* nwords_found) {
  // Fewer than one id fails the CHECK and ends the process.
  CHECK_GE(nwords, 1);
  // All ids but the last form the context, so contexts deeper than a history can carry are still
  // used here.
  FindParentNodes(words, nwords - 1, &parent_nodes);
  float score = 0;
  LookupNextWordWithBackoff(words[nwords - 1], &parent_nodes, &score, nwords_found, history);
  return score;
}

template <typename A, typename Trie, typename T>
void LoudsReverseNgramModelReader<A, Trie, T>::LookupNGramNextWordsContinuedBackoff(
    const uint32_t* words, int nwords, int max_words, int* count,
    std::vector<uint32_t>* next_words, std::vector<float>* scores, std::vector<int>* orders) {
  // Outputs are reset first, so an early return leaves them empty with count 0.
  if (count != nullptr) *count = 0;
  next_words->clear();
  scores->clear();
  if (orders != nullptr) orders->clear();
  if (max_words < 1) return;
  // A negative nwords is treated as an empty context.
  FindParentNodes(words, std::max(nwords, 0), &parent_nodes);
  int order = static_cast<int>(parent_nodes.size());
  uint32_t node = parent_nodes.back();
  // The deepest node is taken out first; the rest of the list supplies the shorter contexts to
  // fall back to.
  parent_nodes.pop_back();
  float accumulated = 0;
  NextWordCandidates candidates(max_words);
  // Stops at the root, so unigrams are never offered; this also keeps end_table_->at(node - 1) in
  // range and stops the pops below before the root-fronted list empties.
  while (!candidates.full() && node != 0) {
    const uint32_t begin = end_table_->at(node - 1);
    const uint32_t end = end_table_->at(node);
    for (uint32_t j = begin; j < end; ++j) {
      // Each candidate carries the back-off costs of the longer contexts already passed plus its
      // own n-gram cost, and the order of its context.
      candidates.Offer(static_cast<uint32_t>(last_words_->at(j)),
                       accumulated - Cost(ngram_scores_[j]), order);
    }
    if (candidates.full()) break;
    // Moving to the shorter context charges this context's back-off cost to everything found
    // later.
    accumulated -= BackoffCost(node);
    node = parent_nodes.back();
    parent_nodes.pop_back();
    --order;
  }
  candidates.AppendTo(next_words, scores, orders);
  if (count != nullptr) *count = static_cast<int>(candidates.size());
}

template <typename A, typename Trie, typename T>
absl::Status LoudsReverseNgramModelReader<A, Trie, T>::CheckParts(const Trie& trie,
                                                                  const A& last_words,
                                                                  uint64_t total,
                                                                  size_t node_entries) const {
  // The trie may hold up to max_order - 1 context words, so the order must leave room for at least
  // one.
  if (metadata_.max_order() < 2) return LoadError("max_order is below 2.");
  // The trie's 1 bits are taken as its node count, at least 1 for the root; FindLastWord and
  // BackoffCost index counts and back-off bytes by node id, so each node needs both.
  const size_t node_count = std::max<size_t>(trie.bit_vector().num_1s(), 1);
  if (node_entries < node_count || backoff_score_chunk_.GetSize() < node_entries) {
    return LoadError("Fewer backoff scores or index numbers than nodes.");
  }
  // The end offsets index both the last words and their n-gram bytes, so the count total must
  // match both sizes.
  if (total != last_words.size() || total != ngram_score_chunk_.GetSize()) {
    return LoadError("Index numbers disagree with the last words and ngram scores.");
  }
  const int64_t max_depth = int64_t{metadata_.max_order()} - 1;
  const int64_t depth = TrieDepth(trie, max_depth);
  // A negative depth marks a shape that is no tree; TrieDepth returns at most max_depth + 1, which
  // is refused here.
  if (depth < 0 || depth > max_depth) return LoadError("Louds trie is deeper than max_order - 1.");
  return absl::OkStatus();
}

template <typename A, typename Trie, typename T>
absl::StatusOr<size_t> LoudsReverseNgramModelReader<A, Trie, T>::LoadFromMemoryChunk(
    const MemoryChunk& chunk, const std::string& /*options*/) {
  // offset walks the image part by part; each read aligns it to 8 and advances it past the part.
  size_t offset = 0;
  std::string serialized_metadata;
  if (!buffer_utils::ReadStringFromPtrWithLengthHeaderAligned(
          chunk.GetConstBasePointer(), chunk.GetSize(), 8, &offset, &serialized_metadata)) {
    return LoadError("Can't read meta data string.");
  }
  if (!metadata_.ParseFromString(serialized_metadata)) return LoadError("Parse meta data failed.");
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &offset,
                                                              &backoff_score_chunk_)) {
    return LoadError("Failed to read backoff score chunk.");
  }
  // Points into the chunk's memory rather than copying the levels.
  backoff_scores_ = reinterpret_cast<const uint8_t*>(backoff_score_chunk_.GetConstBasePointer());
  FlatVector<32> counts;
  if (::i18n_input::engine::storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &offset,
                                                                           &counts) == 0) {
    return LoadError("Failed to read index number vector.");
  }
  // Every node has a back-off level byte in the image; a count table longer than those (it may
  // announce any number of zero-width entries) is refused before its totals are allocated.
  if (counts.size() > backoff_score_chunk_.GetSize()) {
    return LoadError("Fewer backoff scores or index numbers than nodes.");
  }
  // The running totals become the end offsets; summing in 64 bits catches a total above UINT32_MAX
  // before it is stored in 32.
  std::vector<uint32_t> totals(counts.size());
  uint64_t total = 0;
  for (size_t k = 0; k < counts.size(); ++k) {
    total += counts.at(k);
    if (total > UINT32_MAX) return LoadError("Index numbers overflow.");
    totals[k] = static_cast<uint32_t>(total);
  }
  auto end_table = std::make_unique<FlatVector<32>>();
  if (!end_table->Build(totals)) return LoadError("Failed to read index number vector.");
  auto last_words = std::make_unique<A>();
  if (::i18n_input::engine::storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &offset,
                                                                           last_words.get()) == 0) {
    return LoadError("Failed to read last word index array.");
  }
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, 8, &offset,
                                                              &ngram_score_chunk_)) {
    return LoadError("Failed to read ngram score chunk.");
  }
  ngram_scores_ = reinterpret_cast<const uint8_t*>(ngram_score_chunk_.GetConstBasePointer());
  auto trie = std::make_unique<Trie>();
  if (::i18n_input::engine::storage_utils::LoadModelFromMemoryChunkAligned(chunk, 8, &offset,
                                                                           trie.get()) == 0) {
    return LoadError("Failed to read louds trie.");
  }
  // The word id table is read from everything left; table_size reports the bytes it used, so
  // offset ends at the image's last byte.
  size_t table_size = 0;
  std::unique_ptr<WordIDTable> word_id_table =
      storage_utils::CreateTypedModelFromMemoryChunkByName<WordIDTable>(
          chunk.GetSubChunk(offset, chunk.GetSize() - offset), "WordIDTable", "", &table_size);
  if (word_id_table == nullptr) return LoadError("Failed to read word id table.");
  offset += table_size;
  // Checked before the trie, tables and special ids are replaced, so a refused image leaves those
  // as they were; meta data and both level chunks are already overwritten by now.
  const absl::Status parts = CheckParts(*trie, *last_words, total, counts.size());
  if (!parts.ok()) return parts;
  end_table_ = std::move(end_table);
  last_words_ = std::move(last_words);
  trie_ = std::move(trie);
  word_id_table_ = std::move(word_id_table);
  none_id_ = word_id_table_->GetSpecialWordID(WordIDTable::NONE_ID);
  unk_id_ = word_id_table_->GetSpecialWordID(WordIDTable::UNK_ID);
  max_term_id_ = word_id_table_->GetSpecialWordID(WordIDTable::MAX_TERM_ID);
  const uint32_t start = SentenceStartID();
  // Goes through the thread-local parent_nodes; the history is the sentence-start word's one-word
  // node, or 0 when the root has no such child.
  FindParentNodes(&start, 1, &parent_nodes);
  sentence_start_history_ = parent_nodes.size() > 1 ? parent_nodes[1] : 0;
  return offset;
}

template <typename A, typename Trie, typename T>
absl::Status LoudsReverseNgramModelReader<A, Trie, T>::LoadFromFile(const std::string& path,
                                                                    const std::string& options) {
  MemoryChunk chunk;
  // The file is mapped read-only; the byte count from LoadFromMemoryChunk is dropped and only its
  // status returned.
  if (!::i18n_input::engine::storage_utils::CreateMemoryChunkFromReadonlyFileMMap(path, &chunk)) {
    return LoadError("Create memory chunk failed.");
  }
  return LoadFromMemoryChunk(chunk, options).status();
}

// Explicit instantiations for the three variants; T is each array's element type and the trie's
// label type.
template class LoudsReverseNgramModelReader<SimpleArray<unsigned char>,
                                            LoudsTrie<SimpleArray<unsigned char>>, unsigned char>;
template class LoudsReverseNgramModelReader<
    SimpleArray<unsigned short>, LoudsTrie<SimpleArray<unsigned short>>, unsigned short>;
template class LoudsReverseNgramModelReader<FlatVector<32>, LoudsTrie<FlatVector<32>>, uint32_t>;

// Registers each variant under its reader name with the alias LMType returns for it.
REGISTER_DATA_MODEL("LoudsReverse8NgramModelReader", LoudsReverse8NgramModelReader,
                    "LoudsReverse8NgramModel");
REGISTER_DATA_MODEL("LoudsReverse16NgramModelReader", LoudsReverse16NgramModelReader,
                    "LoudsReverse16NgramModel");
REGISTER_DATA_MODEL("CompactLoudsReverseNgramModelReader", CompactLoudsReverseNgramModelReader,
                    "CompactLoudsReverseNgramModel");

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
