// Test-only writers of the input engine's n-gram language-model images (readers in
// i18n/input/engine/hmm/internal/storage/): word id tables, LOUDS n-gram models (forward and
// reverse), array and sparse bigram models, class n-gram and composed models. Each writer builds
// a model from n-grams and levels; the LOUDS writers hand out the image's parts first so that a
// test can cut or change one before joining them.
//
//   LoudsNgramModelWriter writer(/*max_term_id=*/9);
//   writer.Add({3, 4}, /*level=*/10);                  // the bigram "3 4"
//   writer.SetBackoff({3}, 5);
//   LoudsNgramParts parts = writer.Parts(/*max_order=*/2, WordIdTableImage({9, 1, 2, 0, 8, 7}));
//   std::string image = parts.Image<SimpleArray<unsigned short>>();
#ifndef TESTING_NGRAM_MODEL_WRITERS_H_
#define TESTING_NGRAM_MODEL_WRITERS_H_

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "i18n/input/engine/hmm/internal/storage/ngram_model_metadata.pb.h"
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "testing/louds_trie_writer.h"

namespace input_engine_testing {

// Little-endian bytes of an integer.
template <typename Int>
std::string Bytes(Int value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

// Zero bytes up to a multiple of 8.
inline std::string Pad8(std::string bytes) {
  bytes.append((8 - bytes.size() % 8) % 8, '\0');
  return bytes;
}

// A string piece: u32 length, the bytes, zero bytes until the piece is a multiple of 8.
inline std::string StringPiece8(const std::string& bytes) {
  return Pad8(Bytes(static_cast<uint32_t>(bytes.size())) + bytes);
}

// A length-prefixed chunk: u64 length, the bytes, zero bytes to a multiple of 8.
inline std::string LengthPrefixed8(const std::string& bytes) {
  return Bytes(static_cast<uint64_t>(bytes.size())) + Pad8(bytes);
}

// A type-name header followed by `image`.
inline std::string WithNameHeader(const std::string& name, const std::string& image) {
  return StringPiece8(name) + image;
}

// A word id table image: `special_ids` has 6 entries (highest id, sentence start and end,
// unknown, none, unknown-not-in-test-vocabulary) or 8 (then first and last class id). `words`
// (optional) get the ids `starting_id` + their trie key ids.
inline std::string WordIdTableImage(const std::vector<uint32_t>& special_ids,
                                    const std::vector<std::string>& words = {},
                                    uint32_t starting_id = 0) {
  ::i18n_input::engine::hmm::WordIDTable table(special_ids.size() == 8);
  for (size_t type = 0; type < special_ids.size(); ++type) {
    table.SetSpecialWordID(static_cast<int>(type), special_ids[type]);
  }
  if (!words.empty()) table.SetWords(starting_id, words);
  ::i18n_input::engine::MemoryChunk chunk;
  ::i18n_input::engine::MemoryChunkStoragePersister persister(&chunk);
  if (!table.Persist(&persister)) return "";
  return ChunkBytes(chunk);
}

// Serialized LOUDS n-gram meta data.
inline std::string LoudsMetadata(int max_order, int max_history_node_id, bool use_unk_score) {
  ::i18n_input::engine::hmm::proto::LoudsNGramModelMetadata metadata;
  metadata.set_max_order(max_order);
  metadata.set_max_history_node_id(max_history_node_id);
  metadata.set_use_unk_score(use_unk_score);
  return metadata.SerializeAsString();
}

// LOUDS ids of a trie given by the paths of all its nodes but the root: breadth-first with
// siblings by ascending label is the order of (length, then the labels lexicographically).
inline std::map<std::vector<uint32_t>, int> LoudsIdsOf(
    const std::set<std::vector<uint32_t>>& paths) {
  std::vector<std::vector<uint32_t>> order(paths.begin(), paths.end());
  std::stable_sort(order.begin(), order.end(),
                   [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
                     return a.size() < b.size();
                   });
  std::map<std::vector<uint32_t>, int> ids = {{{}, 0}};
  for (size_t i = 0; i < order.size(); ++i) ids[order[i]] = static_cast<int>(i + 1);
  return ids;
}

// The parts of a LOUDS (forward) n-gram model image.
struct LoudsNgramParts {
  std::string metadata;        // serialized LoudsNGramModelMetadata
  std::string ngram_levels;    // one per node
  std::string backoff_levels;  // one per history node
  std::vector<uint32_t> labels;
  std::string bits;
  std::vector<uint32_t> backoff_nodes;  // one per node
  std::string word_id_table;            // an image

  // The image with the trie's labels (and the n-gram words) in an array of kind A.
  template <typename A>
  std::string Image() const {
    return StringPiece8(metadata) + LengthPrefixed8(ngram_levels) +
           LengthPrefixed8(backoff_levels) + LoudsTrieImage<A>(labels, bits) +
           FlatVectorImage(backoff_nodes) + word_id_table;
  }
};

// Builds a LOUDS n-gram model: every word 0 to max_term_id is a unigram (level 0 unless set);
// n-grams are added oldest word first. A node's back-off link is the node of its longest stored
// proper suffix.
class LoudsNgramModelWriter {
 public:
  explicit LoudsNgramModelWriter(uint32_t max_term_id) {
    for (uint32_t w = 0; w <= max_term_id; ++w) Add({w}, 0);
  }

  // Adds the n-gram (and its prefixes, at level 0 unless set) with n-gram cost level `level`.
  void Add(const std::vector<uint32_t>& words, uint8_t level) {
    for (size_t n = 1; n < words.size(); ++n) {
      const std::vector<uint32_t> prefix(words.begin(), words.begin() + n);
      if (levels_.count(prefix) == 0) levels_[prefix] = 0;
    }
    trie_.Add(words);
    levels_[words] = level;
  }
  void SetBackoff(const std::vector<uint32_t>& words, uint8_t level) { backoffs_[words] = level; }

  // The LOUDS id of the node of `words`, or -1.
  int NodeId(const std::vector<uint32_t>& words) const {
    const std::map<std::vector<uint32_t>, int> ids = Ids();
    auto it = ids.find(words);
    return it == ids.end() ? -1 : it->second;
  }

  // The parts of a model of order `max_order`: every node of fewer words is a history node.
  LoudsNgramParts Parts(int max_order, const std::string& word_id_table,
                        bool use_unk_score = false) const {
    const std::map<std::vector<uint32_t>, int> ids = Ids();
    LoudsNgramParts parts;
    const int node_count = static_cast<int>(ids.size());
    parts.ngram_levels.assign(node_count, '\0');
    parts.backoff_nodes.assign(node_count, 0);
    int max_history_node_id = 0;
    std::vector<uint8_t> backoff_levels(node_count, 0);
    for (const auto& entry : levels_) {
      const std::vector<uint32_t>& words = entry.first;
      const int node = ids.at(words);
      parts.ngram_levels[node] = static_cast<char>(entry.second);
      parts.backoff_nodes[node] = static_cast<uint32_t>(SuffixNode(ids, words));
      if (static_cast<int>(words.size()) < max_order) {
        max_history_node_id = std::max(max_history_node_id, node);
        auto backoff = backoffs_.find(words);
        if (backoff != backoffs_.end()) backoff_levels[node] = backoff->second;
      }
    }
    parts.backoff_levels.assign(backoff_levels.begin(),
                                backoff_levels.begin() + max_history_node_id + 1);
    parts.metadata = LoudsMetadata(max_order, max_history_node_id, use_unk_score);
    parts.labels = trie_.Labels();
    parts.bits = trie_.Bits();
    parts.word_id_table = word_id_table;
    return parts;
  }

 private:
  std::map<std::vector<uint32_t>, int> Ids() const {
    std::set<std::vector<uint32_t>> paths;
    for (const auto& entry : levels_) paths.insert(entry.first);
    return LoudsIdsOf(paths);
  }

  // The node of the longest stored proper suffix of `words` (the root for a unigram).
  static int SuffixNode(const std::map<std::vector<uint32_t>, int>& ids,
                        const std::vector<uint32_t>& words) {
    for (size_t drop = 1; drop < words.size(); ++drop) {
      auto it = ids.find(std::vector<uint32_t>(words.begin() + drop, words.end()));
      if (it != ids.end()) return it->second;
    }
    return 0;
  }

  LoudsTrieWriter trie_;
  std::map<std::vector<uint32_t>, uint8_t> levels_;
  std::map<std::vector<uint32_t>, uint8_t> backoffs_;
};

// The parts of a LOUDS reverse n-gram model image.
struct LoudsReverseParts {
  std::string metadata;
  std::string backoff_levels;         // one per node
  std::vector<uint32_t> counts;       // last words per node
  std::vector<uint32_t> last_words;   // node by node, each run ascending
  std::string ngram_levels;           // one per last word
  std::vector<uint32_t> labels;
  std::string bits;
  std::string word_id_table;

  template <typename A>
  std::string Image() const {
    return StringPiece8(metadata) + LengthPrefixed8(backoff_levels) + FlatVectorImage(counts) +
           LabelArrayImage<A>(last_words) + LengthPrefixed8(ngram_levels) +
           LoudsTrieImage<A>(labels, bits) + word_id_table;
  }
};

// Builds a LOUDS reverse n-gram model from n-grams (oldest word first): the context (all words
// but the last) becomes a trie node reached by its words most recent first, and lists the last
// word with its level.
class LoudsReverseNgramModelWriter {
 public:
  void Add(const std::vector<uint32_t>& ngram, uint8_t level) {
    const std::vector<uint32_t> path(ngram.rbegin() + 1, ngram.rend());
    AddPath(path);
    last_words_[path][ngram.back()] = level;
  }
  // The back-off level of the context `context` (oldest word first), which is added as a node.
  void SetBackoff(const std::vector<uint32_t>& context, uint8_t level) {
    const std::vector<uint32_t> path(context.rbegin(), context.rend());
    AddPath(path);
    backoffs_[path] = level;
  }
  // The node of the context `context` (oldest word first), or -1.
  int NodeId(const std::vector<uint32_t>& context) const {
    const std::map<std::vector<uint32_t>, int> ids = LoudsIdsOf(paths_);
    auto it = ids.find(std::vector<uint32_t>(context.rbegin(), context.rend()));
    return it == ids.end() ? -1 : it->second;
  }

  LoudsReverseParts Parts(int max_order, const std::string& word_id_table) const {
    const std::map<std::vector<uint32_t>, int> ids = LoudsIdsOf(paths_);
    LoudsReverseParts parts;
    const int node_count = static_cast<int>(ids.size());
    std::vector<const std::map<uint32_t, uint8_t>*> lists(node_count, nullptr);
    for (const auto& entry : last_words_) lists[ids.at(entry.first)] = &entry.second;
    parts.backoff_levels.assign(node_count, '\0');
    for (const auto& entry : backoffs_) {
      parts.backoff_levels[ids.at(entry.first)] = static_cast<char>(entry.second);
    }
    for (int node = 0; node < node_count; ++node) {
      parts.counts.push_back(lists[node] == nullptr ? 0 : lists[node]->size());
      if (lists[node] == nullptr) continue;
      for (const auto& word : *lists[node]) {
        parts.last_words.push_back(word.first);
        parts.ngram_levels.push_back(static_cast<char>(word.second));
      }
    }
    parts.metadata = LoudsMetadata(max_order, 0, false);
    parts.labels = trie_.Labels();
    parts.bits = trie_.Bits();
    parts.word_id_table = word_id_table;
    return parts;
  }

 private:
  void AddPath(const std::vector<uint32_t>& path) {
    trie_.Add(path);
    for (size_t n = 1; n <= path.size(); ++n) {
      paths_.insert(std::vector<uint32_t>(path.begin(), path.begin() + n));
    }
  }

  LoudsTrieWriter trie_;
  std::set<std::vector<uint32_t>> paths_;
  std::map<std::vector<uint32_t>, std::map<uint32_t, uint8_t>> last_words_;
  std::map<std::vector<uint32_t>, uint8_t> backoffs_;
};

// Builds an array bigram model over V words: every entry absent (255) unless set.
class ArrayBigramModelWriter {
 public:
  explicit ArrayBigramModelWriter(uint32_t v)
      : v_(v), bigrams_(v * v, '\xFF'), unigrams_(v, '\xFF'), backoffs_(v, '\xFF') {}
  void SetBigram(uint32_t p, uint32_t w, uint8_t level) { bigrams_[p * v_ + w] = level; }
  void SetUnigram(uint32_t w, uint8_t level) { unigrams_[w] = level; }
  void SetBackoff(uint32_t p, uint8_t level) { backoffs_[p] = level; }
  std::string Image(const std::string& word_id_table) const {
    return word_id_table + bigrams_ + unigrams_ + backoffs_;
  }

 private:
  uint32_t v_;
  std::string bigrams_;
  std::string unigrams_;
  std::string backoffs_;
};

// Builds a sparse bigram model with rows for words 0 to N-1 (all levels 0 unless set).
class SparseBigramModelWriter {
 public:
  explicit SparseBigramModelWriter(uint32_t rows)
      : unigrams_(rows, 0), backoffs_(rows, 0), successors_(rows) {}
  void SetDefaults(uint8_t unigram, uint8_t backoff) {
    default_unigram_ = unigram;
    default_backoff_ = backoff;
  }
  void SetUnigram(uint32_t w, uint8_t level) { unigrams_[w] = level; }
  void SetBackoff(uint32_t w, uint8_t level) { backoffs_[w] = level; }
  void AddBigram(uint32_t w1, uint16_t w2, uint8_t level) { successors_[w1][w2] = level; }

  // The data section, magic included.
  std::string DataSection() const {
    std::string data = Bytes(static_cast<uint32_t>(unigrams_.size()));
    int32_t end = 0;
    std::string ids;
    std::string levels;
    for (const auto& row : successors_) {
      end += static_cast<int32_t>(row.size());
      data += Bytes(end);
      for (const auto& successor : row) {
        ids += Bytes(successor.first);
        levels.push_back(static_cast<char>(successor.second));
      }
    }
    data.push_back(static_cast<char>(default_unigram_));
    data.push_back(static_cast<char>(default_backoff_));
    data.append(unigrams_.begin(), unigrams_.end());
    data.append(backoffs_.begin(), backoffs_.end());
    return Pad8(data + ids + levels) + "margib" + std::string(2, '\0');
  }
  std::string Image(const std::string& word_id_table) const {
    return word_id_table + DataSection();
  }

 private:
  uint8_t default_unigram_ = 0;
  uint8_t default_backoff_ = 0;
  std::vector<uint8_t> unigrams_;
  std::vector<uint8_t> backoffs_;
  std::vector<std::map<uint16_t, uint8_t>> successors_;
};

// A class n-gram model image: meta data naming `internal_type`, a word-to-class map of
// deltas.size() words (class of w = first_class_id - deltas[w]) and the internal model's image.
inline std::string ClassNGramModelImage(const std::string& internal_type, uint32_t first_class_id,
                                        uint32_t class_count, const std::vector<int16_t>& deltas,
                                        const std::vector<uint8_t>& in_class_levels,
                                        const std::string& internal_image) {
  ::i18n_input::engine::hmm::proto::ClassNGramModelMetadata metadata;
  metadata.set_internal_model_type(internal_type);
  std::string map = Bytes(static_cast<uint32_t>(deltas.size() - 1)) + Bytes(first_class_id) +
                    Bytes(class_count);
  for (int16_t delta : deltas) map += Bytes(delta);
  map.append(in_class_levels.begin(), in_class_levels.end());
  return StringPiece8(metadata.SerializeAsString()) + Pad8(map) + internal_image;
}

// One ancillary model of a composed model.
struct AncillaryModel {
  std::string image;
  uint32_t first_word_id;
  uint32_t last_word_id;
  uint32_t class_word_id;
};

// A composed model image: the header, then the main and ancillary images, each padded to 8.
inline std::string ComposedNGramModelImage(const std::string& main_image,
                                           const std::vector<AncillaryModel>& ancillaries) {
  const size_t header_size = 12 + 20 * ancillaries.size();
  uint32_t offset = static_cast<uint32_t>(header_size + (8 - header_size % 8) % 8);
  std::string header = Bytes(static_cast<uint32_t>(ancillaries.size()));
  std::string body = Pad8(main_image);
  header += Bytes(offset) + Bytes(static_cast<uint32_t>(main_image.size()));
  offset += static_cast<uint32_t>(Pad8(main_image).size());
  for (const AncillaryModel& model : ancillaries) {
    header += Bytes(offset) + Bytes(static_cast<uint32_t>(model.image.size())) +
              Bytes(model.first_word_id) + Bytes(model.last_word_id) + Bytes(model.class_word_id);
    body += Pad8(model.image);
    offset += static_cast<uint32_t>(Pad8(model.image).size());
  }
  return Pad8(header) + body;
}

}  // namespace input_engine_testing

#endif  // TESTING_NGRAM_MODEL_WRITERS_H_
