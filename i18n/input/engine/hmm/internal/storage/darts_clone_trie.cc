/*
 * Implements the read-only double-array trie. Load reads two u64 counts, then the unit array and
 * the perfect hash image, each behind a length header and padded to 8, then the N x V value
 * records, and commits them to the object only after every check passes. A key is found by walking
 * the unit array from root 0: it is contained when the end unit's EndStatus is kKeyEnd, and its id
 * is its minimal perfect hash, kept only when below N. The three iterators reuse this walk and
 * this id rule, and every id they hand out selects a fixed-size window of the value records
 * through GetValue.
 */
#include "i18n/input/engine/hmm/internal/storage/darts_clone_trie.h"

#include <limits>
#include <utility>
#include <vector>

#include "absl/log/log.h"
#include "i18n/input/engine/hmm/internal/storage/bfs_trie_iterator_base.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {

const char kDartsCloneTrieClassName[] = "DartsCloneTrie";

namespace {

// Every region of the image starts on a multiple of this. Load and Persist must agree on it, or a
// persisted image no longer loads.
constexpr size_t kAlignment = 8;
// Statuses of the key iterators.
constexpr int kNothing = -2;   // no current position, or its entry was consumed
constexpr int kNoKeyEnd = -1;  // inside the trie, but no key ends here
// EndStatus of a unit where a stored key ends. Done() is false only in this status.
constexpr int kKeyEnd = 0;
// Frontier positions are named by int16 indexes.
constexpr size_t kMaxFrontier = 32767;

// Bytes a region takes once buffer_utils pads it for 8-byte alignment. GetSerializedSizeInBytes
// adds these up.
size_t RoundUp8(uint64_t n) { return static_cast<size_t>(n + buffer_utils::PaddingSize(n, 8)); }

// The id of a key: its perfect hash, which is below N in every image a writer made. A damaged
// hash can give any number up to its own key count; such a key has no id (false).
bool IdOf(const MinimalPerfectHash& hash, uint64_t num_keys, absl::string_view key,
          uint32_t* id) {
  const uint64_t value = hash.GetMinimalPerfectHash(key.data(), key.size());
  // This bound makes every id a usable record index, because GetValue reads at id x V inside
  // values_, which holds exactly N x V bytes.
  if (value >= num_keys) return false;
  *id = static_cast<uint32_t>(value);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Exact-match iterator: one unit per pushed segment.

class DartsCloneTrie::Iterator : public TrieInterface::Iterator {
 public:
  // Keeps raw pointers into the trie, so the trie must outlive the iterator. A later Load replaces
  // the array and the hash.
  explicit Iterator(const DartsCloneTrie* trie)
      : trie_(trie), array_(trie->double_array_.get()), hash_(trie->hash_.get()) {}

  bool Push(absl::string_view segment) override {
    // Each walk resumes at the unit the previous segment reached, so the pushed segments together
    // spell one key.
    const size_t from = units_.empty() ? 0 : units_.back();
    size_t end;
    // On a failed walk the stacks are left as they were, so Pop still undoes the earlier pushes.
    if (!array_->Walk(from, segment, &end)) {
      status_ = kNothing;
      return false;
    }
    status_ = array_->EndStatus(end);
    // The cached id belongs to the previous query. Resetting it makes GetNodeId hash the new one.
    cached_id_ = kNoCachedId;
    units_.push_back(end);
    // The query length before appending, so Pop can truncate back to it.
    lengths_.push_back(query_.size());
    query_.append(segment.data(), segment.size());
    return true;
  }
  bool Pop() override {
    // Even a successful Pop reports no key until the next Push.
    status_ = kNothing;
    if (lengths_.empty()) return false;
    query_.resize(lengths_.back());
    lengths_.pop_back();
    units_.pop_back();
    return true;
  }
  int GetNumQuerySegments() const override { return static_cast<int>(units_.size()); }
  // The concatenated segments, which are returned even where no key ends.
  bool GetKey(std::string* key) const override {
    if (key != nullptr) *key = query_;
    return true;
  }
  bool GetValue(MemoryChunk* value) const override {
    uint32_t id;
    return GetNodeId(&id) && trie_->GetValue(id, 0, value);
  }
  bool GetValueIndex(size_t* index) const override {
    if (index != nullptr) *index = 0;
    return true;
  }
  // Hashes the query at most once per Push. The mutable cached_id_ holds either the id or kNoId,
  // so a failed hash is not repeated.
  bool GetNodeId(uint32_t* node_id) const override {
    if (status_ != kKeyEnd) return false;
    if (cached_id_ == kNoCachedId) {
      uint32_t id;
      cached_id_ = IdOf(*hash_, trie_->num_keys_, query_, &id) ? id : kNoId;
    }
    if (cached_id_ == kNoId) return false;
    if (node_id != nullptr) *node_id = static_cast<uint32_t>(cached_id_);
    return true;
  }
  bool Done() const override { return status_ != kKeyEnd; }
  // An exact position holds at most one key, so one Next ends the iteration.
  void Next() override { status_ = kNothing; }
  void Reset() override {
    query_.clear();
    lengths_.clear();
    units_.clear();
    status_ = kNothing;
  }
  void Destroy() override { delete this; }

 private:
  const DartsCloneTrie* trie_;
  const Darts::DoubleArrayImpl* array_;
  const MinimalPerfectHash* hash_;
  std::string query_;
  std::vector<size_t> lengths_;
  std::vector<size_t> units_;
  // cached_id_ before the id of the current query is computed, and when it has none.
  static constexpr int64_t kNoCachedId = -1;
  static constexpr int64_t kNoId = -2;

  int32_t status_ = kNothing;
  mutable int64_t cached_id_ = kNoCachedId;
};

// ---------------------------------------------------------------------------------------------
// Wildcard iterator: per pushed segment, the frontier of units reached, the text by which each was
// reached and the index of its parent in the previous frontier.

class DartsCloneTrie::WildcardIterator : public TrieInterface::Iterator {
 public:
  // The wildcard string and its expansions are copied, so `options` may go away after
  // construction.
  WildcardIterator(const DartsCloneTrie* trie, const IteratorOptions& options)
      : trie_(trie),
        array_(trie->double_array_.get()),
        hash_(trie->hash_.get()),
        wildcard_(options.wildcard),
        expansions_(options.wildcard_expansions) {}

  bool Push(absl::string_view segment) override {
    // Before the first Push, the frontier is the single root unit 0.
    const std::vector<uint64_t> root{0};
    const std::vector<uint64_t>& frontier = frontiers_.empty() ? root : frontiers_.back();
    Level level;
    // matches_ describes only the latest Push, so it is cleared before a push that may still fail.
    matches_.clear();
    bool fits = true;
    if (segment == wildcard_) {
      // Expansions are walked last to first into one level. With {"a","b"}, b's matches are pushed
      // first; because Next pops from the back, keys reached through "a" are reported first.
      for (size_t e = expansions_.size(); e-- > 0 && fits;) {
        fits = Traverse(frontier, expansions_[e], &level);
      }
    } else {
      fits = Traverse(frontier, segment, &level);
    }
    // A push fails when the frontier would overflow or no unit survives. A push that survives
    // without a key end still succeeds as kNoKeyEnd, so later segments can extend it.
    if (!fits || level.units.empty()) {
      matches_.clear();
      status_ = kNothing;
      return false;
    }
    status_ = matches_.empty() ? kNoKeyEnd : kKeyEnd;
    frontiers_.push_back(std::move(level.units));
    texts_.push_back(std::move(level.texts));
    parents_.push_back(std::move(level.parents));
    lengths_.push_back(query_.size());
    query_.append(segment.data(), segment.size());
    return true;
  }
  bool Pop() override {
    status_ = kNothing;
    matches_.clear();
    if (lengths_.empty()) return false;
    query_.resize(lengths_.back());
    lengths_.pop_back();
    frontiers_.pop_back();
    texts_.pop_back();
    parents_.pop_back();
    return true;
  }
  int GetNumQuerySegments() const override { return static_cast<int>(lengths_.size()); }
  // Rebuilds the current match from the last level back, prepending each level's text and
  // following parent indexes. For example, match 3 at level 1 with text "b" and parent 0, over
  // level-0 text "a", gives "ab".
  bool GetKey(std::string* key) const override {
    if (frontiers_.empty()) {
      if (key != nullptr) key->clear();
      return true;
    }
    if (matches_.empty()) return false;
    std::string result;
    int position = matches_.back();
    for (size_t level = frontiers_.size(); level-- > 0;) {
      result.insert(0, texts_[level][position]);
      position = parents_[level][position];
    }
    if (key != nullptr) *key = std::move(result);
    return true;
  }
  bool GetValue(MemoryChunk* value) const override {
    uint32_t id;
    return GetNodeId(&id) && trie_->GetValue(id, 0, value);
  }
  bool GetValueIndex(size_t* index) const override {
    if (index != nullptr) *index = 0;
    return true;
  }
  // Nothing is cached here, because the key, and so the id, changes with every Next.
  bool GetNodeId(uint32_t* node_id) const override {
    std::string key;
    uint32_t id;
    if (status_ != kKeyEnd || !GetKey(&key) || !IdOf(*hash_, trie_->num_keys_, key, &id)) {
      return false;
    }
    if (node_id != nullptr) *node_id = id;
    return true;
  }
  bool Done() const override { return status_ != kKeyEnd; }
  // Drops the current match; when none remain, Done() becomes true.
  void Next() override {
    if (matches_.empty()) {
      status_ = kNothing;
      return;
    }
    matches_.pop_back();
    if (matches_.empty()) status_ = kNothing;
  }
  void Reset() override {
    query_.clear();
    lengths_.clear();
    frontiers_.clear();
    texts_.clear();
    parents_.clear();
    matches_.clear();
    status_ = kNothing;
  }
  void Destroy() override { delete this; }

 private:
  // One frontier under construction: units[i] was reached by texts[i] from index parents[i] of the
  // previous frontier. The three vectors always grow together.
  struct Level {
    std::vector<uint64_t> units;
    std::vector<std::string> texts;
    std::vector<int16_t> parents;
  };

  // Walks `s` from every frontier position into `level`, recording key ends in `matches_`. False
  // when the new frontier would outgrow its int16 indexes.
  bool Traverse(const std::vector<uint64_t>& frontier, absl::string_view s, Level* level) {
    for (size_t i = 0; i < frontier.size(); ++i) {
      size_t end;
      if (!array_->Walk(static_cast<size_t>(frontier[i]), s, &end)) continue;
      // This check comes before the push, so the newest index is at most 32766 and fits in
      // int16_t.
      if (level->units.size() >= kMaxFrontier) return false;
      level->units.push_back(end);
      // Stores the expansion actually walked, not the wildcard, so GetKey yields the stored key
      // that gets hashed.
      level->texts.emplace_back(s);
      level->parents.push_back(static_cast<int16_t>(i));
      if (array_->EndStatus(end) == kKeyEnd) {
        matches_.push_back(static_cast<int16_t>(level->units.size() - 1));
      }
    }
    return true;
  }

  const DartsCloneTrie* trie_;
  const Darts::DoubleArrayImpl* array_;
  const MinimalPerfectHash* hash_;
  const std::string wildcard_;
  const std::vector<std::string> expansions_;
  std::string query_;
  std::vector<size_t> lengths_;
  std::vector<std::vector<uint64_t>> frontiers_;
  std::vector<std::vector<std::string>> texts_;
  std::vector<std::vector<int16_t>> parents_;
  std::vector<int16_t> matches_;
  int32_t status_ = kNothing;
};

// ---------------------------------------------------------------------------------------------
// Lattice search. A search state holds the units reached and, with a wildcard byte, the actual
// bytes matched to reach each.

namespace {

struct TrieNode {
  uint64_t unit_pos = 0;
  std::string matched_key;
};

}  // namespace

class DartsCloneTrie::BFSIterator
    : public BFSTrieIteratorBase<TrieSearchStatusHolder<TrieNode>> {
 public:
  using Holder = TrieSearchStatusHolder<TrieNode>;

  // A wildcard_char of 256 or more, such as -1 after the cast, turns wildcard handling off and the
  // search follows the exact text.
  BFSIterator(const DartsCloneTrie* trie, const BFSIteratorOptions& options)
      : BFSTrieIteratorBase<Holder>(options),
        trie_(trie),
        array_(trie->double_array_.get()),
        wildcard_(static_cast<uint32_t>(options.wildcard_char)),
        has_wildcard_(static_cast<uint32_t>(options.wildcard_char) < 256),
        low_byte_(options.wildcard_low_byte),
        high_byte_(options.wildcard_high_byte) {}

 protected:
  bool Push(const absl::string_view& text, const Holder& from, int /*start*/, int /*index*/,
            Holder* to) override {
    *to = Holder();
    PushInternal(text, from, to);
    return !to->empty();
  }
  // The root state is one node at unit 0 with an empty matched key.
  bool PushFromRoot(const absl::string_view& text, Holder* to) override {
    Holder root;
    root.Add(TrieNode());
    *to = Holder();
    PushInternal(text, root, to);
    return !to->empty();
  }
  bool PrepareEntry(const Holder& state, bool /*allow_completion*/, int position,
                    int index) override {
    // The state is copied because NextEntry keeps scanning it after this call. A cursor of -1
    // makes the scan start at 0.
    entries_ = state;
    cursor_ = -1;
    return FindNextMatchedEntry(position, index);
  }
  void NextEntry() override {
    // Without a wildcard, PushInternal adds at most one node, so the first entry is also the last.
    if (!has_wildcard_) {
      exact_match_ = false;
      return;
    }
    FindNextMatchedEntry(position_, index_);
  }
  bool EntryDone() const override { return !exact_match_; }
  bool GetEntryNodeId(uint32_t* node_id) const override {
    if (!exact_match_) return false;
    if (node_id != nullptr) *node_id = entry_id_;
    return true;
  }
  bool GetEntryValue(MemoryChunk* value) const override {
    return exact_match_ && trie_->GetValue(entry_id_, 0, value);
  }
  bool GetEntryValueIndex(size_t* index) const override {
    if (!exact_match_) return false;
    if (index != nullptr) *index = 0;
    return true;
  }
  bool GetEntryKey(std::string* key) const override {
    if (!exact_match_) return false;
    if (key != nullptr) *key = entry_key_;
    return true;
  }
  bool IsEntryKeyExactMatch() const override { return exact_match_; }

 private:
  // Splits `text` after its first wildcard byte and walks that piece from every node, then
  // recurses on the rest. For "a?c" with wildcard '?', "a?" is expanded into `rest` once per label
  // found, and the recursion then walks "c" from each of those nodes.
  void PushInternal(absl::string_view text, const Holder& from, Holder* to) const {
    if (from.empty()) return;
    // Without a wildcard a state holds at most one node, so only from[0] is walked.
    if (!has_wildcard_) {
      size_t end;
      if (array_->Walk(static_cast<size_t>(from[0].unit_pos), text, &end)) {
        to->Add(TrieNode{end, std::string()});
      }
      return;
    }
    const size_t w = text.find(static_cast<char>(wildcard_));
    const size_t end = w == absl::string_view::npos ? text.size() : w + 1;
    Holder rest;
    // The final piece writes straight into `to`; earlier pieces collect into `rest`.
    Holder* target = end == text.size() ? to : &rest;
    for (size_t i = 0; i < from.size(); ++i) {
      const TrieNode& node = from[i];
      std::string prefix = node.matched_key;
      // The bytes matched so far plus this piece. Its last byte is the wildcard, which each match
      // overwrites with the real label.
      prefix.append(text.data(), end);
      if (w == absl::string_view::npos) {
        size_t reached;
        if (array_->Walk(static_cast<size_t>(node.unit_pos), text, &reached)) {
          target->Add(TrieNode{reached, std::move(prefix)});
        }
        continue;
      }
      Darts::DoubleArrayImpl::StateData state;
      state.wildcard_byte = static_cast<int32_t>(wildcard_);
      // Labels are tried from low_byte_ up to high_byte_. The loop takes the `unit` and `label`
      // left by each call until kNoMatch.
      state.next_label = low_byte_;
      state.min_label = low_byte_;
      state.max_label = high_byte_;
      size_t unit = static_cast<size_t>(node.unit_pos);
      size_t key_pos = 0;
      char label = 0;
      while (array_->traverseWithWildcard(state, text.data(), unit, label, key_pos, end) !=
             Darts::DoubleArrayImpl::kNoMatch) {
        // Writes the real byte, so matched_key is the stored key that later gets hashed.
        prefix.back() = label;
        target->Add(TrieNode{unit, prefix});
      }
    }
    // Each wildcard adds one level of recursion, and every node found feeds the next piece.
    if (end != text.size()) PushInternal(text.substr(end), rest, to);
  }

  // Advances cursor_ to the next node that ends a key with a valid id. It saves position and index
  // so NextEntry can resume with them.
  bool FindNextMatchedEntry(int position, int index) {
    position_ = position;
    index_ = index;
    while (++cursor_ < static_cast<int32_t>(entries_.size())) {
      const TrieNode& node = entries_[cursor_];
      // A unit without a leaf ends no key.
      if (!Darts::DoubleArrayImpl::has_leaf(array_->unit(static_cast<size_t>(node.unit_pos)))) {
        continue;
      }
      if (has_wildcard_) {
        // With a wildcard, only the node knows which bytes were matched; otherwise the key is the
        // base class's query text.
        entry_key_ = node.matched_key;
      } else if (!GetQuery(position, index, &entry_key_)) {
        continue;
      }
      // A key end without an id (a damaged hash) is no entry.
      if (!IdOf(*trie_->hash_, trie_->num_keys_, entry_key_, &entry_id_)) continue;
      exact_match_ = true;
      return true;
    }
    exact_match_ = false;
    return false;
  }

  const DartsCloneTrie* trie_;
  const Darts::DoubleArrayImpl* array_;
  const uint32_t wildcard_;
  const bool has_wildcard_;
  const int32_t low_byte_;
  const int32_t high_byte_;
  uint32_t entry_id_ = 0;
  std::string entry_key_;
  bool exact_match_ = false;
  Holder entries_;
  int32_t cursor_ = -1;
  int position_ = 0;
  int index_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The trie.

DartsCloneTrie::DartsCloneTrie()
    : double_array_(new Darts::DoubleArrayImpl), hash_(new MinimalPerfectHash) {}

// Units are 4 bytes each, so a 1000-byte region gives 250 units and any trailing bytes are
// ignored.
DartsCloneTrie::DartsCloneTrie(uint64_t value_size, uint64_t num_keys, const MemoryChunk& units,
                               const MemoryChunk& hash_image, const MemoryChunk& values)
    : loaded_(true),
      num_keys_(num_keys),
      value_size_(value_size),
      units_(units),
      hash_image_(hash_image),
      values_(values),
      double_array_(new Darts::DoubleArrayImpl),
      hash_(new MinimalPerfectHash) {
  double_array_->set_array(units_.GetConstBasePointer(), units_.GetSize() / 4);
  hash_->Load(hash_image_);
}

DartsCloneTrie::~DartsCloneTrie() = default;

// Everything is read into locals and committed only after the last check. A failed Load returns 0
// with the previous image intact; success returns the offset reached after the value records.
size_t DartsCloneTrie::Load(const MemoryChunk& chunk) {
  const char* base = chunk.GetConstBasePointer();
  const size_t size = chunk.GetSize();
  size_t offset = 0;
  uint64_t num_keys = 0;
  uint64_t value_size = 0;
  if (!buffer_utils::ReadFromPtr(base, size, sizeof(num_keys), &offset, &num_keys) ||
      !buffer_utils::ReadFromPtr(base, size, sizeof(value_size), &offset, &value_size)) {
    return 0;
  }
  MemoryChunk units;
  MemoryChunk hash_image;
  if (!buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, kAlignment, &offset,
                                                              &units) ||
      !buffer_utils::GetSubMemoryChunkWithLengthHeaderAligned(chunk, kAlignment, &offset,
                                                              &hash_image)) {
    return 0;
  }
  std::unique_ptr<MinimalPerfectHash> hash(new MinimalPerfectHash);
  // A return of 0 means the hash image did not load.
  if (hash->Load(hash_image) == 0) return 0;
  // N x V is checked in 64 bits before it is taken from the chunk.
  if (value_size != 0 && num_keys > std::numeric_limits<uint64_t>::max() / value_size) return 0;
  const uint64_t value_bytes = num_keys * value_size;
  // The offset > size test keeps size - offset from wrapping. For example, N = 2^33 and V = 8 pass
  // the overflow check, but 2^36 bytes fit no ordinary chunk.
  if (offset > size || value_bytes > size - offset) return 0;
  MemoryChunk values;
  if (!buffer_utils::GetSubMemoryChunkAligned(chunk, static_cast<size_t>(value_bytes), kAlignment,
                                              &offset, &values)) {
    return 0;
  }

  std::unique_ptr<Darts::DoubleArrayImpl> double_array(new Darts::DoubleArrayImpl);
  double_array->set_array(units.GetConstBasePointer(), units.GetSize() / 4);
  loaded_ = true;
  num_keys_ = num_keys;
  value_size_ = value_size;
  double_array_ = std::move(double_array);
  hash_ = std::move(hash);
  units_ = std::move(units);
  hash_image_ = std::move(hash_image);
  values_ = std::move(values);
  return offset;
}

bool DartsCloneTrie::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !loaded_) return false;
  // Writes the same fields in the order Load reads them, with the same alignment.
  return buffer_utils::PersistAligned(&num_keys_, sizeof(num_keys_), kAlignment, persister) &&
         buffer_utils::PersistAligned(&value_size_, sizeof(value_size_), kAlignment,
                                      persister) &&
         buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(units_, kAlignment,
                                                                       persister) &&
         buffer_utils::PersistMemoryChunkWith8BytesLengthHeaderAligned(hash_image_, kAlignment,
                                                                       persister) &&
         buffer_utils::PersistMemoryChunkAligned(values_, kAlignment, persister);
}

size_t DartsCloneTrie::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  // The 32 is two u64 counts plus two u64 length headers. Units of 1000 bytes, a hash of 13 and
  // values of 400 give 32 + 1000 + 16 + 400 = 1448.
  return 32 + RoundUp8(units_.GetSize()) + RoundUp8(hash_image_.GetSize()) +
         RoundUp8(values_.GetSize());
}

size_t DartsCloneTrie::Size() const { return loaded_ ? static_cast<size_t>(num_keys_) : 0; }

TrieInterface::Iterator* DartsCloneTrie::GetKeyIterator(LookupType type) const {
  if (!loaded_ || type != EXACT_MATCH) return nullptr;
  return new Iterator(this);
}

TrieInterface::Iterator* DartsCloneTrie::GetKeyIteratorWithOptions(
    const IteratorOptions& options) const {
  if (!loaded_) return nullptr;
  switch (options.lookup_type) {
    case EXACT_MATCH:
      return new Iterator(this);
    case WILDCARD_MATCH:
      return new WildcardIterator(this, options);
    default:
      return nullptr;
  }
}

TrieInterface::BFSIterator* DartsCloneTrie::GetBFSIterator(
    const BFSIteratorOptions& options) const {
  // Wildcards in the lattice search come from wildcard_char, so only EXACT_MATCH is accepted here.
  if (!loaded_ || options.lookup_type != EXACT_MATCH) return nullptr;
  return new BFSIterator(this, options);
}

bool DartsCloneTrie::GetKey(uint32_t /*node_id*/, std::string* /*key*/) const {
  LOG(ERROR) << "GetKey is not supported.";
  return false;
}

bool DartsCloneTrie::GetValue(uint32_t node_id, size_t /*value_index*/,
                              MemoryChunk* value) const {
  if (!loaded_ || node_id >= num_keys_ || value == nullptr) return false;
  // With zero-byte records every valid id gets an empty value.
  if (value_size_ == 0) {
    *value = MemoryChunk();
    return true;
  }
  // The product is taken in 64 bits. With V = 4, id 3 gets bytes 12 to 15.
  return values_.GetSubChunk(static_cast<size_t>(node_id * value_size_),
                             static_cast<size_t>(value_size_), value);
}

bool DartsCloneTrie::GetNodeId(absl::string_view key, uint32_t* node_id) const {
  uint32_t id;
  // Containment is checked first because a minimal perfect hash gives some number to any key, even
  // one that is not stored.
  if (!ContainsKey(key) || !IdOf(*hash_, num_keys_, key, &id)) return false;
  if (node_id != nullptr) *node_id = id;
  return true;
}

bool DartsCloneTrie::IsValidKey(absl::string_view key) const {
  return key.find('\0') == absl::string_view::npos;
}

bool DartsCloneTrie::IsValidWildCardKey(absl::string_view key) const { return IsValidKey(key); }

bool DartsCloneTrie::ContainsKey(absl::string_view key) const {
  if (!loaded_) return false;
  size_t end;
  // The walk always starts at root unit 0.
  return double_array_->Walk(0, key, &end) && double_array_->EndStatus(end) == kKeyEnd;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
