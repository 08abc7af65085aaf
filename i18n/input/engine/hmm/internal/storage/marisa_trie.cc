/*
 * Implements the read-only succinct-trie store. Load parses the 16-byte header, maps the trie
 * image in place and takes a window on the value array; Persist writes the same layout back. Calls
 * into the store that may throw are wrapped in a helper or a try block, which turns a
 * marisa::Exception into a false, empty or no-match answer. Depth-first key iterators keep a query
 * string plus one saved search position per pushed segment. The breadth-first lattice iterators
 * keep, per path, a node, the count of bytes inside an entered label and that label's node, and
 * rebuild those bytes from the lattice text on each Push.
 */
#include "i18n/input/engine/hmm/internal/storage/marisa_trie.h"

#include <cstring>
#include <limits>
#include <utility>

#include "i18n/input/engine/hmm/internal/storage/bfs_trie_iterator_base.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/marisa/agent.h"
#include "i18n/input/engine/marisa/exception.h"
#include "i18n/input/engine/marisa/grimoire/trie/state.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Both the image and the value array start on 8-byte boundaries in the stored form, which is what
// RoundUp8 assumes in the size estimate.
constexpr size_t kAlignment = 8;
constexpr uint32_t kNoNode = marisa::grimoire::trie::MARISA_INVALID_NODE_ID;
constexpr uint32_t kNoWildcard = marisa::grimoire::trie::MARISA_NO_WILDCARD;
// What the incremental searches answer when nothing continues the query.
constexpr int kNoMatch = 2;

// Adds the padding that takes n up to a multiple of 8, matching the layout
// GetSerializedSizeInBytes describes: 13 becomes 16, and 16 stays 16.
size_t RoundUp8(uint64_t n) { return static_cast<size_t>(n + buffer_utils::PaddingSize(n, 8)); }

// Builds the state that restore_state takes: the node the search stands on, how many query bytes
// it has consumed, the node of a label it is inside, and the wildcard byte (kNoWildcard when
// none).
marisa::Agent::StateData SearchPosition(size_t node_id, size_t query_pos, size_t resume_node,
                                        uint32_t wildcard_byte) {
  marisa::Agent::StateData data;
  data.node_id = node_id;
  data.query_pos = query_pos;
  data.resume_node = resume_node;
  data.wildcard_byte = wildcard_byte;
  return data;
}

// The store throws only on faults of an image that passed its load checks (a restored key longer
// than the image) or on a misused agent; this kind answers "nothing found" instead, so that no
// exception leaves the trie interface.
int IncrementalLookup(const marisa::Trie& trie, marisa::Agent& agent) {
  try {
    return trie.incremental_lookup(agent);
  } catch (const marisa::Exception&) {
    return kNoMatch;
  }
}

// Same conversion for the wildcard search, which PushInternal calls repeatedly until it answers
// kNoMatch, so an exception also ends that loop.
int IncrementalLookupWithWildcard(const marisa::Trie& trie, marisa::Agent& agent) {
  try {
    return trie.incremental_lookup_with_wildcard(agent);
  } catch (const marisa::Exception&) {
    return kNoMatch;
  }
}

// A false answer ends a prefix enumeration, so an exception simply ends it early.
bool PredictiveSearch(const marisa::Trie& trie, marisa::Agent& agent) {
  try {
    return trie.predictive_search(agent);
  } catch (const marisa::Exception&) {
    return false;
  }
}

// An agent that has found nothing may hold a null key pointer; that yields an empty string instead
// of a string built from null.
std::string KeyText(const marisa::Agent& agent) {
  const marisa::Key& key = agent.key();
  return key.ptr() == nullptr ? std::string() : std::string(key.ptr(), key.length());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Loading and saving.

MarisaTrie::MarisaTrie() : trie_(new marisa::Trie) {}

// The parts constructor makes no size or layout check of its arguments; a null trie leaves the
// object unloaded with an empty store, so trie_ itself is never null.
MarisaTrie::MarisaTrie(const MemoryChunk& trie_chunk, std::unique_ptr<const marisa::Trie> trie,
                       const MemoryChunk& value_chunk, uint64_t value_length)
    : loaded_(true),
      trie_chunk_(trie_chunk),
      trie_(std::move(trie)),
      value_chunk_(value_chunk),
      value_length_(value_length) {
  if (trie_ == nullptr) {
    loaded_ = false;
    trie_.reset(new marisa::Trie);
  }
}

MarisaTrie::~MarisaTrie() {
  // The store reads from the chunk: it goes first.
  trie_.reset();
}

// Reads T and L, windows T image bytes, maps and checks them, then windows L x Size() value bytes
// after the padded image. Members are swapped in only when every step passes, so any failure
// returns 0 with the previous content kept. Example: T = 100, L = 4, 10 keys: header 0..16, image
// 16..116, padding to 120, values 120..160, so 160 is returned.
size_t MarisaTrie::Load(const MemoryChunk& chunk) {
  const char* base = chunk.GetConstBasePointer();
  size_t offset = 0;
  uint64_t image_size = 0;
  uint64_t value_length = 0;
  if (!buffer_utils::ReadFromPtr(base, chunk.GetSize(), sizeof(image_size), &offset,
                                 &image_size) ||
      !buffer_utils::ReadFromPtr(base, chunk.GetSize(), sizeof(value_length), &offset,
                                 &value_length)) {
    return 0;
  }
  // Rejects an oversized T before the size_t cast below, so a large header value cannot shrink
  // into a small window.
  if (image_size > chunk.GetSize() - offset) return 0;
  MemoryChunk image;
  // Moves offset past the image; an empty image is rejected as well.
  if (!buffer_utils::GetSubMemoryChunkAligned(chunk, static_cast<size_t>(image_size), kAlignment,
                                              &offset, &image) ||
      image.GetSize() == 0) {
    return 0;
  }
  std::unique_ptr<marisa::Trie> trie(new marisa::Trie);
  try {
    // map reads the bytes in place, so the image window must live as long as the store; that is
    // why it is kept in trie_chunk_.
    trie->map(image.GetConstBasePointer(), image.GetSize());
    // A header T that differs from the size the store reports for its own image means header and
    // image disagree, so the chunk is rejected.
    if (trie->io_size() != image_size) return 0;
  } catch (const marisa::Exception&) {
    return 0;
  }

  const uint64_t num_keys = trie->size();
  // Guards the product L x keys against uint64 overflow before it becomes a length; L = 0 means no
  // values and skips the division.
  if (value_length != 0 && num_keys > std::numeric_limits<uint64_t>::max() / value_length) {
    return 0;
  }
  const uint64_t value_bytes = value_length * num_keys;
  MemoryChunk values;
  // A trie without values or without keys takes no value window, and the returned offset then ends
  // after the image.
  if (value_bytes != 0) {
    // The image's padding need not lie inside the chunk, but the values must.
    if (offset > chunk.GetSize() || value_bytes > chunk.GetSize() - offset) return 0;
    if (!buffer_utils::GetSubMemoryChunkAligned(chunk, static_cast<size_t>(value_bytes),
                                                kAlignment, &offset, &values)) {
      return 0;
    }
  }

  // The old store is released before its chunk is replaced, keeping the rule that the store goes
  // first.
  trie_.reset();
  trie_chunk_ = std::move(image);
  trie_ = std::move(trie);
  value_chunk_ = std::move(values);
  value_length_ = value_length;
  loaded_ = true;
  return offset;
}

// Writes T, L, the image and the value array, each padded to 8 bytes, in the order Load reads
// them; the && chain stops at the first failed append.
bool MarisaTrie::Persist(StoragePersisterInterface* persister) const {
  if (persister == nullptr || !loaded_) return false;
  const uint64_t image_size = trie_->io_size();
  const uint64_t value_bytes = ValueArraySize();
  // Refuses to write more bytes than the windows hold, which a trie built by the parts constructor
  // could otherwise cause.
  if (trie_chunk_.GetSize() < image_size || value_chunk_.GetSize() < value_bytes) return false;
  return buffer_utils::PersistAligned(&image_size, sizeof(image_size), kAlignment, persister) &&
         buffer_utils::PersistAligned(&value_length_, sizeof(value_length_), kAlignment,
                                      persister) &&
         buffer_utils::PersistAligned(trie_chunk_.GetConstBasePointer(),
                                      static_cast<size_t>(image_size), kAlignment, persister) &&
         (value_bytes == 0 ||
          buffer_utils::PersistAligned(value_chunk_.GetConstBasePointer(),
                                       static_cast<size_t>(value_bytes), kAlignment, persister));
}

size_t MarisaTrie::GetSerializedSizeInBytes() const {
  if (!loaded_) return 0;
  // Example: T = 100, L = 4, 10 keys gives 16 + 104 + 40 = 160, the same offset Load returns for
  // that layout.
  return kHeaderSize + RoundUp8(trie_->io_size()) + RoundUp8(ValueArraySize());
}

// An unloaded trie reports 0, which makes every key-id bound check below fail.
size_t MarisaTrie::Size() const { return loaded_ ? trie_->size() : 0; }

// ---------------------------------------------------------------------------------------------
// Keys and values.

bool MarisaTrie::GetKey(uint32_t node_id, std::string* key) const {
  // Key ids run from 0 to Size() - 1; reverse_lookup turns one back into its string.
  if (node_id >= Size()) return false;
  marisa::Agent agent;
  agent.set_query(static_cast<size_t>(node_id));
  try {
    trie_->reverse_lookup(agent);
  } catch (const marisa::Exception&) {
    return false;
  }
  if (key != nullptr) *key = KeyText(agent);
  return true;
}

bool MarisaTrie::GetValue(uint32_t node_id, size_t /*value_index*/, MemoryChunk* value) const {
  // The value of key id i starts at i x L in the flat array: id 3 with L = 4 is bytes 12..15. With
  // a null `value` only existence is reported.
  if (node_id >= Size() || value_length_ == 0) return false;
  if (value == nullptr) return true;
  return value_chunk_.GetSubChunk(static_cast<size_t>(node_id * value_length_),
                                  static_cast<size_t>(value_length_), value);
}

// Uses the exact-match iterator: one Push of the whole key, and Done false means a key ends
// exactly there.
bool MarisaTrie::GetNodeId(absl::string_view key, uint32_t* node_id) const {
  std::unique_ptr<Iterator, TrieObjectDeleter> it(GetKeyIterator(EXACT_MATCH));
  if (it == nullptr || !it->Push(key) || it->Done()) return false;
  uint32_t id = 0;
  if (!it->GetNodeId(&id)) return false;
  if (node_id != nullptr) *node_id = id;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The node-by-node walk.

bool MarisaTrie::GetRootTraversableNodeId(uint32_t* id) const {
  // The root is LOUDS node 0 whenever the trie holds a key.
  if (Size() == 0) return false;
  if (id != nullptr) *id = 0;
  return true;
}

// Each traverse_by_node_id call in the loop yields the next child of node `id`, leaving the edge
// label as the agent's key and the child in its state. On an exception both vectors are cleared,
// so the caller never sees a partial list.
bool MarisaTrie::GetChildrenByTraversableNodeId(uint32_t id, std::vector<std::string>* labels,
                                                std::vector<uint32_t>* child_ids) const {
  if (!loaded_ || labels == nullptr || child_ids == nullptr) return false;
  labels->clear();
  child_ids->clear();
  marisa::Agent agent;
  agent.set_query(static_cast<size_t>(id));
  try {
    while (trie_->traverse_by_node_id(agent)) {
      labels->push_back(KeyText(agent));
      child_ids->push_back(static_cast<uint32_t>(agent.state().node_id()));
    }
  } catch (const marisa::Exception&) {
    labels->clear();
    child_ids->clear();
    return false;
  }
  // A leaf gives false with both vectors empty.
  return !labels->empty();
}

namespace {

// One helper for both reverse lookups; `type` picks whether the agent's key becomes the full
// root-to-node string or only the incoming edge label.
bool ReverseLookupByNodeId(const marisa::Trie& trie, uint32_t id,
                           marisa::ReverseLookupType type, std::string* out) {
  marisa::Agent agent;
  agent.set_reverse_lookup_type(type);
  agent.set_query(static_cast<size_t>(id));
  try {
    if (!trie.reverse_lookup_by_node_id(agent)) return false;
  } catch (const marisa::Exception&) {
    return false;
  }
  if (out != nullptr) *out = KeyText(agent);
  return true;
}

}  // namespace

bool MarisaTrie::GetKeyByTraversableNodeId(uint32_t id, std::string* key) const {
  return loaded_ && ReverseLookupByNodeId(*trie_, id, marisa::MARISA_REVERSE_LOOKUP_KEY, key);
}

bool MarisaTrie::GetIncomeEdgeByTraversableNodeId(uint32_t id, std::string* label) const {
  return loaded_ && ReverseLookupByNodeId(*trie_, id, marisa::MARISA_REVERSE_LOOKUP_EDGE, label);
}

// Maps a LOUDS node to the id of the key ending there, so the result can go straight to GetValue.
bool MarisaTrie::GetNodeIdByTraversableNodeId(uint32_t id, uint32_t* node_id) const {
  if (!loaded_) return false;
  marisa::Agent agent;
  agent.set_query(static_cast<size_t>(id));
  if (!trie_->lookup_key_id_by_node_id(agent)) return false;
  if (node_id != nullptr) *node_id = static_cast<uint32_t>(agent.key().id());
  return true;
}

// ---------------------------------------------------------------------------------------------
// Depth-first key iterators. Each pushed segment records the node and query position that the
// search reached after it, so the next segment continues from there.

class MarisaTrie::IteratorBase : public TrieInterface::Iterator {
 public:
  // Prepares the agent's search state, which Lookup later restores and reads.
  explicit IteratorBase(const MarisaTrie* trie) : trie_(trie) { agent_.init_state(); }

  // Appends the segment and searches the whole query. When no key can follow, the segment is taken
  // back off, so the iterator stays where it was. On success the node and query position reached
  // are saved for the next segment.
  bool Push(absl::string_view segment) override {
    const size_t previous_length = query_.size();
    query_.append(segment.data(), segment.size());
    if (!Lookup()) {
      query_.resize(previous_length);
      return false;
    }
    segments_.push_back({segment.size(), agent_.state().node_id(), agent_.state().query_pos()});
    return true;
  }
  // Clears found_ so that Pop never leaves a stale match readable; it does not search again, so
  // Done stays true until the next Push.
  bool Pop() override {
    found_ = false;
    if (segments_.empty()) return false;
    query_.resize(query_.size() - segments_.back().length);
    segments_.pop_back();
    return true;
  }
  int GetNumQuerySegments() const override { return static_cast<int>(segments_.size()); }
  // The three readers answer whatever `found_` is: callers check Done first.
  bool GetKey(std::string* key) const override {
    if (key == nullptr) return false;
    *key = KeyText(agent_);
    return true;
  }
  bool GetValue(MemoryChunk* value) const override {
    return trie_->GetValue(static_cast<uint32_t>(agent_.key().id()), 0, value);
  }
  // The index is always 0 because each key has a single value slot.
  bool GetValueIndex(size_t* index) const override {
    if (index == nullptr) return false;
    *index = 0;
    return true;
  }
  bool GetNodeId(uint32_t* node_id) const override {
    if (node_id == nullptr) return false;
    *node_id = static_cast<uint32_t>(agent_.key().id());
    return true;
  }
  bool Done() const override { return !found_; }
  void Reset() override {
    found_ = false;
    query_.clear();
    segments_.clear();
  }
  void Destroy() override { delete this; }

 protected:
  // Searches the whole query; sets `found_` and answers whether keys may still follow.
  virtual bool Lookup() = 0;

  // One entry per pushed segment: Pop uses length to trim the query, and the exact kind resumes
  // from the last entry's node_id and query_pos.
  struct QueryState {
    uint64_t length;     // bytes of the segment
    uint64_t node_id;    // where the search stood after it
    uint64_t query_pos;
  };

  const MarisaTrie* trie_;
  marisa::Agent agent_;
  std::string query_;
  std::vector<QueryState> segments_;
  bool found_ = false;
};

class MarisaTrie::ExactMatchIterator : public MarisaTrie::IteratorBase {
 public:
  using IteratorBase::IteratorBase;
  // An exact query matches at most one key, so there is never a second entry.
  void Next() override { found_ = false; }

 protected:
  bool Lookup() override {
    agent_.set_query(query_.data(), query_.size());
    // With no earlier segment the search starts at the root, node 0, with nothing consumed; Push
    // has not yet recorded the current segment here.
    const QueryState last = segments_.empty() ? QueryState{0, 0, 0} : segments_.back();
    agent_.restore_state(SearchPosition(last.node_id, last.query_pos, kNoNode, kNoWildcard));
    const int result = IncrementalLookup(*trie_->trie_, agent_);
    // 0 means a key ends exactly at the query; any other answer except kNoMatch still lets Push
    // keep the segment, because longer keys may continue it.
    found_ = result == 0;
    return result != kNoMatch;
  }
};

class MarisaTrie::PrefixIterator : public MarisaTrie::IteratorBase {
 public:
  using IteratorBase::IteratorBase;
  void Next() override {
    // After Pop the enumeration is over until the next Push.
    if (found_) found_ = PredictiveSearch(*trie_->trie_, agent_);
  }

 protected:
  // Searches from the full query each time rather than from saved positions; found_ means at least
  // one key begins with the query, and that key becomes current.
  bool Lookup() override {
    agent_.set_query(query_.data(), query_.size());
    found_ = PredictiveSearch(*trie_->trie_, agent_);
    return found_;
  }
};

// The caller owns the returned iterator and ends it with Destroy.
TrieInterface::Iterator* MarisaTrie::GetKeyIterator(LookupType type) const {
  if (!loaded_) return nullptr;
  if (type == EXACT_MATCH) return new ExactMatchIterator(this);
  if (type == PREFIX_MATCH) return new PrefixIterator(this);
  return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Breadth-first lattice search.

// One search position of a path: the node reached, and when the path's text has entered a
// multi-byte label without finishing it, how many bytes of the text lie inside it and which node
// the label leads to.
struct MarisaSearchStatus {
  int32_t node_id = 0;
  // Bytes of the path's text already inside an unfinished label, 0 when the path stands exactly on
  // node_id; kept in 16 bits, which StoreStatus enforces.
  int16_t pending_length = 0;
  // Set when the lookup answered 0 at this position, meaning a key ends exactly here.
  bool is_key = false;
  uint32_t resume_node = kNoNode;
};

using MarisaStatusHolder = TrieSearchStatusHolder<MarisaSearchStatus>;

class MarisaTrie::BFSIteratorBase : public BFSTrieIteratorBase<MarisaStatusHolder> {
 public:
  BFSIteratorBase(const MarisaTrie* trie, const BFSIteratorOptions& options)
      : BFSTrieIteratorBase<MarisaStatusHolder>(options),
        trie_(trie),
        wildcard_char_(options.wildcard_char) {
    entry_agent_.init_state();
    search_agent_.init_state();
  }

 protected:
  // Each incoming status is continued on its own, because a status inside a label needs that
  // label's bytes rebuilt in search_buffer_ from the lattice text; a status whose bytes cannot be
  // fetched is dropped. Example: pending_length 2 puts the last 2 bytes of its text in the buffer,
  // and the search restarts at query position 0 of those bytes plus the new text.
  bool Push(const absl::string_view& text, const MarisaStatusHolder& from, int position,
            int index, MarisaStatusHolder* to) override {
    *to = MarisaStatusHolder();
    bool survived = false;
    for (size_t i = 0; i < from.size(); ++i) {
      const MarisaSearchStatus& status = from[i];
      // The bytes of the label the path has entered are the last bytes of its text.
      search_buffer_.clear();
      if (status.pending_length > 0 &&
          !GetQuerySuffixFromLastPushedString(
              position, index, static_cast<size_t>(status.pending_length), &search_buffer_)) {
        continue;
      }
      MarisaStatusHolder one;
      one.Add(status);
      survived |= PushInternal(text, one, to);
    }
    return survived;
  }

  // Starts a path at the root with nothing pending.
  bool PushFromRoot(const absl::string_view& text, MarisaStatusHolder* to) override {
    *to = MarisaStatusHolder();
    search_buffer_.clear();
    MarisaStatusHolder root;
    root.Add(MarisaSearchStatus());
    return PushInternal(text, root, to);
  }

  bool EntryDone() const override { return !entry_found_; }
  bool GetEntryNodeId(uint32_t* node_id) const override {
    if (!entry_found_ || node_id == nullptr) return false;
    *node_id = static_cast<uint32_t>(entry_agent_.key().id());
    return true;
  }
  bool GetEntryValue(MemoryChunk* value) const override {
    return entry_found_ && trie_->GetValue(static_cast<uint32_t>(entry_agent_.key().id()), 0, value);
  }
  bool GetEntryValueIndex(size_t* index) const override {
    if (!entry_found_ || index == nullptr) return false;
    *index = 0;
    return true;
  }

  const MarisaTrie* trie_;
  bool entry_found_ = false;
  std::string completion_buffer_;
  marisa::Agent entry_agent_;

 private:
  // Continues `statuses` by `text`. A wildcard byte ends a piece of the text: each piece is
  // searched from the positions the previous piece reached, the wildcard, as the piece's last
  // byte, standing for every label below.
  bool PushInternal(absl::string_view text, const MarisaStatusHolder& statuses,
                    MarisaStatusHolder* out) {
    // An empty holder has nothing to continue; this also ends the recursion when a piece reached
    // no position.
    if (statuses.empty()) return false;
    const int32_t wildcard = wildcard_char_;
    size_t piece_length = text.size();
    if (wildcard >= 0) {
      // Example: text "ab?c" with wildcard '?' is searched first as the piece "ab?", then "c"
      // continues from the positions that piece reached.
      const size_t found = text.find(static_cast<char>(wildcard & 0xFF));
      if (found != absl::string_view::npos) piece_length = found + 1;
    }
    const absl::string_view piece = text.substr(0, piece_length);
    const bool last_piece = piece_length == text.size();

    // consumed counts the bytes already in search_buffer_: pending label bytes, plus earlier
    // pieces in a recursive call. Each status restarts at consumed - pending_length, which is
    // exactly the query_pos where it stopped.
    const size_t consumed = search_buffer_.size();
    absl::string_view search_text = piece;
    // The buffer is used only when bytes precede the piece or more pieces follow; a lone piece is
    // searched straight from `text` without copying.
    if (consumed > 0 || !last_piece) {
      search_buffer_.append(piece.data(), piece.size());
      search_text = search_buffer_;
    }

    MarisaStatusHolder local;
    // Positions reached by a non-final piece go to a local holder, which feeds the recursive call
    // on the rest of the text.
    MarisaStatusHolder* target = last_piece ? out : &local;
    const uint32_t wildcard_byte = static_cast<uint32_t>(wildcard);
    bool survived = false;
    for (size_t i = 0; i < statuses.size(); ++i) {
      const MarisaSearchStatus& status = statuses[i];
      // Skips a status claiming more pending bytes than the buffer holds, since its restart
      // position would fall below 0.
      if (static_cast<size_t>(status.pending_length) > consumed) continue;
      search_agent_.set_query(search_text.data(), search_text.size());
      search_agent_.restore_state(SearchPosition(static_cast<uint32_t>(status.node_id),
                                                 consumed - status.pending_length,
                                                 status.resume_node, wildcard_byte));
      // A negative wildcard_char_ casts to a value above 255 (-1 becomes 0xFFFFFFFF), so only a
      // byte-valued wildcard uses the wildcard search.
      if (wildcard_byte <= 255) {
        // The wildcard search can yield several positions, one per label matching the wildcard;
        // each call stores one, and the loop runs until kNoMatch.
        for (int result; (result = IncrementalLookupWithWildcard(*trie_->trie_, search_agent_)) !=
                         kNoMatch;) {
          survived |= StoreStatus(result, search_text.size(), target);
        }
      } else {
        const int result = IncrementalLookup(*trie_->trie_, search_agent_);
        if (result != kNoMatch) survived |= StoreStatus(result, search_text.size(), target);
      }
    }
    if (!last_piece) return PushInternal(text.substr(piece_length), local, out);
    return survived;
  }

  // Saves the agent's position: pending is the query bytes past query_pos, the bytes inside an
  // unfinished label. Example: query length 7 and query_pos 5 give pending 2.
  bool StoreStatus(int result, size_t query_length, MarisaStatusHolder* target) {
    marisa::Agent::StateData data;
    search_agent_.store_state(&data);
    const size_t pending = query_length - data.query_pos;
    // Paths are at most 32,767 bytes long; a longer pending count cannot be kept.
    if (pending > static_cast<size_t>(std::numeric_limits<int16_t>::max())) return false;
    MarisaSearchStatus status;
    status.node_id = static_cast<int32_t>(data.node_id);
    status.pending_length = static_cast<int16_t>(pending);
    status.is_key = result == 0;
    status.resume_node = static_cast<uint32_t>(data.resume_node);
    target->Add(status);
    return true;
  }

  const int32_t wildcard_char_;
  std::string search_buffer_;
  marisa::Agent search_agent_;
};

class MarisaTrie::BFSExactMatchIterator : public MarisaTrie::BFSIteratorBase {
 public:
  using BFSIteratorBase::BFSIteratorBase;

 protected:
  // Remembers the holder and lattice position so entries can be listed lazily; cursor_ -1 makes
  // the first scan start at status 0. The holder is kept by pointer, so it must outlive the
  // enumeration.
  bool PrepareEntry(const MarisaStatusHolder& holder, bool /*allow_completion*/, int position,
                    int index) override {
    holder_ = &holder;
    position_ = position;
    index_ = index;
    cursor_ = -1;
    return FindNextMatchedEntry();
  }
  void NextEntry() override { FindNextMatchedEntry(); }
  bool GetEntryKey(std::string* key) const override {
    // The key is the lattice text itself, since an exact entry ends where the query ends.
    return entry_found_ && key != nullptr && GetQuery(position_, index_, key);
  }
  bool IsEntryKeyExactMatch() const override { return entry_found_; }

  // Moves to the next status of the holder that ends a key; the entry agent's key id becomes
  // that key's id.
  bool FindNextMatchedEntry() {
    entry_found_ = false;
    if (holder_ == nullptr) return false;
    while (static_cast<size_t>(++cursor_) < holder_->size()) {
      const MarisaSearchStatus& status = (*holder_)[cursor_];
      if (!status.is_key) continue;
      // An empty query resumed at the status's node only asks whether a key ends there, and on
      // success fills in that key's id.
      entry_agent_.set_query("", 0);
      entry_agent_.restore_state(
          SearchPosition(static_cast<uint32_t>(status.node_id), 0, kNoNode, kNoWildcard));
      if (IncrementalLookup(*trie_->trie_, entry_agent_) == 0) {
        entry_found_ = true;
        return true;
      }
    }
    // Dropping the holder makes later NextEntry calls return false at once.
    holder_ = nullptr;
    return false;
  }

  int32_t position_ = -1;
  int32_t index_ = -1;
  const MarisaStatusHolder* holder_ = nullptr;
  int32_t cursor_ = -1;
};

class MarisaTrie::BFSPrefixIterator : public MarisaTrie::BFSExactMatchIterator {
 public:
  using BFSExactMatchIterator::BFSExactMatchIterator;

 protected:
  // With completion, the keys below the first status's node that continue the bytes its path
  // has entered a label with; without, as the exact kind but one entry per status.
  bool PrepareEntry(const MarisaStatusHolder& holder, bool allow_completion, int position,
                    int index) override {
    completion_off_ = !allow_completion;
    if (completion_off_) {
      completion_start_ = 0;
      return BFSExactMatchIterator::PrepareEntry(holder, allow_completion, position, index);
    }
    holder_ = nullptr;
    position_ = position;
    index_ = index;
    entry_found_ = false;
    if (holder.empty()) return false;
    const MarisaSearchStatus& status = holder[0];
    completion_buffer_.clear();
    if (status.pending_length > 0 &&
        !GetQuerySuffixFromLastPushedString(
            position, index, static_cast<size_t>(status.pending_length), &completion_buffer_)) {
      return false;
    }
    // Marks where the pending label bytes end in the completed key, so GetEntryKey appends only
    // what follows them. Example: pending bytes "ab" and completed key "abcd" append "cd" to the
    // lattice text.
    completion_start_ = static_cast<int32_t>(completion_buffer_.size());
    entry_agent_.set_query(completion_buffer_.data(), completion_buffer_.size());
    entry_agent_.restore_state(
        SearchPosition(static_cast<uint32_t>(status.node_id), 0, kNoNode, kNoWildcard));
    entry_found_ = PredictiveSearch(*trie_->trie_, entry_agent_);
    return entry_found_;
  }
  void NextEntry() override {
    // Moves to the next key below the node; with completion off, this ends the enumeration.
    entry_found_ = !completion_off_ && entry_found_ && PredictiveSearch(*trie_->trie_, entry_agent_);
  }
  bool GetEntryKey(std::string* key) const override {
    if (!entry_found_ || key == nullptr || !GetQuery(position_, index_, key)) return false;
    if (!completion_off_) {
      const std::string completed = KeyText(entry_agent_);
      if (completed.size() > static_cast<size_t>(completion_start_)) {
        key->append(completed, static_cast<size_t>(completion_start_), std::string::npos);
      }
    }
    return true;
  }
  // An entry is exact when the completed key adds nothing past the pending bytes.
  bool IsEntryKeyExactMatch() const override {
    return entry_found_ &&
           (completion_off_ ||
            entry_agent_.key().length() == static_cast<size_t>(completion_start_));
  }

 private:
  int32_t completion_start_ = 0;
  bool completion_off_ = true;
};

// lookup_type picks the kind; the caller owns the returned iterator.
TrieInterface::BFSIterator* MarisaTrie::GetBFSIterator(const BFSIteratorOptions& options) const {
  if (!loaded_) return nullptr;
  if (options.lookup_type == EXACT_MATCH) return new BFSExactMatchIterator(this, options);
  if (options.lookup_type == PREFIX_MATCH) return new BFSPrefixIterator(this, options);
  return nullptr;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
