// The iterators of ForwardTokenDictionary: the depth-first iterator, which collects the segments
// of one token (pushed last first) and searches them in reading order when the token ends, and
// the breadth-first iterator, which follows the input lattice. Both rank the matched token
// positions of a query through IteratorBase.
#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/storage/forward_token_dictionary.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// The status of matches that have no trie status. Its upper 32 bits are clear, so bit 32 stays
// unset.
constexpr uint32_t kNoStatus = 0xFFFFFFFF;
// Marks status ids that name a target input. Trie statuses are 32-bit, so they never set it.
constexpr uint64_t kTargetStatusBit = uint64_t{1} << 32;
// Lattice positions of the trie search lie in 0 to 32,767; target inputs keep to the same range.
constexpr int32_t kMaxPosition = 32767;

// The trie status of the current match; depth-first matches have none.
uint32_t CurrentStatus(const TrieInterface::Iterator& /*iterator*/) { return kNoStatus; }
// Falls back to kNoStatus when the trie iterator gives no status.
uint32_t CurrentStatus(const TrieInterface::BFSIterator& iterator) {
  uint32_t status = kNoStatus;
  return iterator.GetStatusId(&status) ? status : kNoStatus;
}

}  // namespace

// What both iterators share: the owned trie iterator and the ranked matches of the last query.
template <typename TrieIterator>
class ForwardTokenDictionary::IteratorBase {
 protected:
  // The cursor starts at the token cap, so EntriesDone holds before any query.
  IteratorBase(const ForwardTokenDictionary* dictionary, TrieIterator* trie_iterator)
      : trie_iterator_(trie_iterator),
        dictionary_(dictionary),
        cursor_(dictionary->max_num_tokens_),
        case_sensitive_(dictionary->meta_.case_sensitive()),
        target_as_source_(dictionary->meta_.targets_as_sources()) {}

  // Read from the dictionary on every call, so SetMaxNumTokens changes how many entries every
  // iterator yields.
  int32_t max_num_tokens() const { return dictionary_->max_num_tokens_; }

  // Collects every match the trie iterator enumerates from where it stands and ranks them.
  void PartialSortMatchedTokens() {
    ClearEntries();
    std::string key;
    for (; !trie_iterator_->Done(); trie_iterator_->Next()) {
      CollectMatch(&key);
    }
    const int32_t keep = max_num_tokens();
    // Sorting happens only when there are more matches than the cap. Fewer matches keep their
    // enumeration order whatever their scores. With 300 entries and a cap of 128, the best 128 are
    // ordered and the rest are never reached. A cap of 0 or less yields nothing, because
    // EntriesDone holds at once.
    if (keep > 0 && static_cast<size_t>(keep) < entries_.size()) {
      std::partial_sort(entries_.begin(), entries_.begin() + keep, entries_.end(),
                        [](const SortEntry& a, const SortEntry& b) {
                          // Higher score first, and the lower position wins a tie.
                          if (a.score != b.score) return a.score > b.score;
                          return a.position < b.position;
                        });
    }
    cursor_ = 0;
  }

  void ClearEntries() {
    entries_.clear();
    // Putting the cursor at the cap marks the entries done even while entries_ still holds items.
    cursor_ = max_num_tokens();
  }

  bool EntriesDone() const {
    // Stops at the cap or at the end of the entries, whichever comes first.
    return cursor_ >= max_num_tokens() || static_cast<size_t>(cursor_) >= entries_.size();
  }

  bool GetEntryTokenValue(TokenValue* value) const {
    if (value == nullptr || EntriesDone()) return false;
    return dictionary_->GetEntryTokenValue(entries_[cursor_], value);
  }

  // The match score of the current entry (token scores only rank); 0 when done.
  float GetEntryScore() const {
    if (EntriesDone()) return 0.0f;
    const SortEntry& entry = entries_[cursor_];
    // Uses only the key length and position; the token score that went into ranking is left out.
    return dictionary_->MatchScore(entry.key_length, entry.position);
  }

  std::string CaseFolded(absl::string_view text) const {
    // ASCII lowering only; other bytes pass unchanged.
    return case_sensitive_ ? std::string(text) : absl::AsciiStrToLower(text);
  }

  std::unique_ptr<TrieIterator, TrieObjectDeleter> trie_iterator_;
  const ForwardTokenDictionary* dictionary_;
  std::vector<SortEntry> entries_;
  int32_t cursor_;
  const bool case_sensitive_;
  const bool target_as_source_;

 private:
  // Appends one entry per position of the current match; a match whose node, key or positions
  // the tables do not hold is skipped.
  void CollectMatch(std::string* key) {
    uint32_t node_id = 0;
    // Emptied first, so a GetValue that writes nothing leaves no value from the previous match.
    value_ = MemoryChunk();
    if (!trie_iterator_->GetNodeId(&node_id) || !trie_iterator_->GetKey(key)) return;
    trie_iterator_->GetValue(&value_);
    uint32_t first = 0;
    uint32_t end = 0;
    // key_length is stored in 16 bits, so longer keys are skipped.
    if (key->size() > static_cast<size_t>(INT16_MAX) ||
        !dictionary_->GetPosRange(node_id, value_, &first, &end)) {
      return;
    }
    const int key_length = static_cast<int>(key->size());
    const uint32_t status = CurrentStatus(*trie_iterator_);
    // The range is half-open, so an end at or below first gives no entries.
    for (uint32_t position = first; position < end; ++position) {
      SortEntry entry;
      entry.position = static_cast<uint16_t>(position);
      entry.key_length = static_cast<int16_t>(key_length);
      entry.score =
          dictionary_->TokenScore(position) + dictionary_->MatchScore(key_length, position);
      entry.status = status;
      // A full match ranks with the best whatever its token's score.
      if (static_cast<uint32_t>(key_length) == dictionary_->token_meta_->at(position)) {
        entry.score = 0.0f;
      }
      entries_.push_back(entry);
    }
  }

  MemoryChunk value_;
};

// ---------------------------------------------------------------------------------------------
// Depth-first iterator.

class ForwardTokenDictionary::DFSIterator : public IteratorBase<TrieInterface::Iterator>,
                                            public TokenDictionaryIterator {
 public:
  DFSIterator(const ForwardTokenDictionary* dictionary, TrieInterface::Iterator* trie_iterator)
      : IteratorBase(dictionary, trie_iterator) {}

  bool PushSource(int category, int language, const absl::string_view& text) override {
    // Refused when the dictionary is incompatible, after the separator until Pop, and once a
    // target has been recorded.
    if (!dictionary_->IsCompatible(category, language) || separator_pushed_ ||
        (target_mode_ && !recorded_.empty())) {
      return false;
    }
    recorded_.push_back(CaseFolded(text));
    return true;
  }

  bool PushTarget(int category, int language, const absl::string_view& text) override {
    // With targets_as_sources, a target is pushed as a case-folded source segment.
    if (target_as_source_) return PushSource(category, language, text);
    // A target is taken only as the first and only segment.
    if (!dictionary_->IsCompatible(category, language) || !recorded_.empty()) return false;
    recorded_.emplace_back(text);
    target_language_ = language;
    target_mode_ = true;
    // Cursor 0 means the single target token has not been read yet; Next sets it to 1.
    cursor_ = 0;
    return true;
  }

  // Searches the recorded segments in reading order, keeping the longest run of trie segments
  // that already matches.
  bool PushSeparator() override {
    // With nothing recorded, or in target mode, there is nothing to search. It returns true and
    // leaves the separator flag unchanged.
    if (recorded_.empty() || target_mode_) return true;
    separator_pushed_ = true;
    ClearEntries();
    // recorded_ is in push order; reversing it gives reading order.
    const std::vector<std::string> wanted(recorded_.rbegin(), recorded_.rend());
    size_t kept = 0;
    // Counts how many leading segments the trie iterator already holds.
    while (kept < wanted.size() && kept < trie_segments_.size() &&
           trie_segments_[kept] == wanted[kept]) {
      ++kept;
    }
    // A fully matching query is pushed again for its last segment, which restarts the search.
    if (kept == wanted.size()) --kept;
    while (trie_segments_.size() > kept) {
      // trie_segments_ is updated only after each Pop or Push succeeds, so it stays in step with
      // the trie iterator. A failure returns false with the entries already cleared, so Done is
      // true.
      if (!trie_iterator_->Pop()) return false;
      trie_segments_.pop_back();
    }
    for (size_t i = kept; i < wanted.size(); ++i) {
      if (!trie_iterator_->Push(wanted[i])) return false;
      trie_segments_.push_back(wanted[i]);
    }
    PartialSortMatchedTokens();
    return true;
  }

  // Only the last pushed segment (the first in reading order) is dropped. The trie iterator keeps
  // its segments until the next separator.
  bool Pop() override {
    ClearEntries();
    separator_pushed_ = false;
    target_mode_ = false;
    if (recorded_.empty()) return false;
    recorded_.pop_back();
    return true;
  }

  // Counts recorded segments, not the segments the trie iterator holds.
  int GetNumQuerySegments() const override { return static_cast<int>(recorded_.size()); }

  bool GetTokenValue(TokenValue* value) const override {
    if (value == nullptr) return false;
    if (target_mode_) {
      // The token is built from the pushed text, the dictionary's category and the language of the
      // push.
      return cursor_ == 0 && dictionary_->GetTargetTokenValue(
                                 recorded_.front(), dictionary_->GetCategory(), target_language_,
                                 value);
    }
    return GetEntryTokenValue(value);
  }

  float GetScore() const override { return target_mode_ ? 0.0f : GetEntryScore(); }

  // In target mode the single token is done once Next has run.
  bool Done() const override { return target_mode_ ? cursor_ != 0 : EntriesDone(); }

  void Next() override {
    if (target_mode_) {
      cursor_ = 1;
    } else if (!EntriesDone()) {
      ++cursor_;
    }
  }

  // trie_segments_ and the trie iterator are left as they are, so the next PushSeparator pops only
  // the segments that differ.
  void Reset() override {
    target_mode_ = false;
    separator_pushed_ = false;
    recorded_.clear();
    ClearEntries();
  }

  void Destroy() override { delete this; }

 private:
  bool target_mode_ = false;
  bool separator_pushed_ = false;
  // In push order, which is the reverse of reading order.
  std::vector<std::string> recorded_;
  int32_t target_language_ = 26;
  // What the trie iterator holds, in reading order.
  std::vector<std::string> trie_segments_;
};

// Returns nullptr when not loaded, when the trie is encoded, or when the trie gives no iterator.
// Otherwise the caller owns the new iterator.
TokenDictionaryIterator* ForwardTokenDictionary::GetIterator() const {
  if (!loaded_) return nullptr;
  if (meta_.encoded_token_trie()) {
    LOG(ERROR) << "Only traverse operation is allowed on token dictionary "
               << "with encoded token trie";
    return nullptr;
  }
  TrieInterface::Iterator* trie_iterator = trie_->GetKeyIterator(TrieInterface::EXACT_MATCH);
  if (trie_iterator == nullptr) return nullptr;
  return new DFSIterator(this, trie_iterator);
}

// ---------------------------------------------------------------------------------------------
// Breadth-first iterator.

class ForwardTokenDictionary::BFSIterator : public IteratorBase<TrieInterface::BFSIterator>,
                                            public TokenDictionaryBFSIterator {
 public:
  BFSIterator(const ForwardTokenDictionary* dictionary, TrieInterface::BFSIterator* trie_iterator)
      : IteratorBase(dictionary, trie_iterator) {}

  void Add(const TokenDictBFSIteratorInput& input) override {
    // Inputs of an incompatible category or language are dropped.
    if (!dictionary_->IsCompatible(input.category, input.language)) return;
    // Targets are kept aside in target_inputs_, unless targets_as_sources sends them on as
    // case-folded sources.
    if (input.type == TARGET_TOKEN_INPUT && !target_as_source_) {
      AddTargetInput(input);
      return;
    }
    const proto::ForwardTokenDictionaryMetaData& meta = dictionary_->meta_;
    // An input exactly equal to the expandable key becomes one input per expansion, each left
    // unfolded. With no expansions the input is dropped.
    if (input.text == meta.expandable_key()) {
      BFSIteratorInput expanded = input;
      for (const std::string& key : meta.key_expansions()) {
        expanded.text = key;
        trie_iterator_->Add(expanded);
      }
      return;
    }
    BFSIteratorInput folded = input;
    const std::string text = CaseFolded(input.text);
    folded.text = text;
    trie_iterator_->Add(folded);
  }

  void PrepareEntries(int vertex) override {
    // The trie prepares first, and its matches are collected after. Setting target_counter_ to 0
    // makes this vertex's target inputs come before the entries.
    trie_iterator_->PrepareEntries(vertex);
    PartialSortMatchedTokens();
    prepared_vertex_ = vertex;
    target_counter_ = 0;
  }

  void ResetFrom(int vertex) override {
    trie_iterator_->ResetFrom(vertex);
    // A reset at or before the prepared vertex ends both the entries and the target phase. A reset
    // after it keeps them.
    if (prepared_vertex_ >= 0 && prepared_vertex_ >= vertex) {
      ClearEntries();
      prepared_vertex_ = -1;
      target_counter_ = INT32_MAX;
    }
    // Target inputs ending at `vertex` or later are dropped, and a negative vertex drops them all.
    // ResetFrom(2) keeps ends 0 and 1; ResetFrom(1) keeps only end 0, which Add never fills.
    const size_t keep = static_cast<size_t>(std::max(vertex, 0));
    if (target_inputs_.size() > keep) target_inputs_.resize(keep);
  }

  bool GetStatusId(uint64_t* id) const override {
    if (id == nullptr || Done()) return false;
    if (InTargetPhase()) {
      *id = (static_cast<uint64_t>(prepared_vertex_) & 0xFFFF) |
            (static_cast<uint64_t>(target_counter_) << 16) | kTargetStatusBit;
    } else {
      *id = entries_[cursor_].status;
    }
    return true;
  }

  bool GetReversedLatticeEdgePath(uint64_t id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override {
    if ((id & kTargetStatusBit) == 0) {
      // Ids without bit 32 go to the trie iterator as their low 32 bits.
      return trie_iterator_->GetReversedLatticeEdgePath(static_cast<uint32_t>(id), path);
    }
    const TargetInput* target = FindTargetInput(id);
    if (target == nullptr || path == nullptr) return false;
    path->clear();
    // A one-edge path: the target's end vertex with its edge index.
    path->push_back({target->input.end, target->input.edge_index});
    return true;
  }

  bool GetPathRange(uint64_t id, lib::lattice::Range* range) const override {
    if ((id & kTargetStatusBit) == 0) {
      return trie_iterator_->GetPathRange(static_cast<uint32_t>(id), range);
    }
    const TargetInput* target = FindTargetInput(id);
    if (target == nullptr || range == nullptr) return false;
    range->start = target->input.start;
    range->end = target->input.end;
    return true;
  }

  bool GetPathWeight(uint64_t id, float* weight) const override {
    if ((id & kTargetStatusBit) == 0) {
      return trie_iterator_->GetPathWeight(static_cast<uint32_t>(id), weight);
    }
    const TargetInput* target = FindTargetInput(id);
    if (target == nullptr || weight == nullptr) return false;
    *weight = target->input.weight;
    return true;
  }

  bool GetTokenValue(TokenValue* value) const override {
    if (value == nullptr) return false;
    if (InTargetPhase()) {
      // InTargetPhase has checked both indices.
      const TargetInput& target = target_inputs_[prepared_vertex_][target_counter_];
      return dictionary_->GetTargetTokenValue(target.text, dictionary_->GetCategory(),
                                              target.input.language, value);
    }
    return GetEntryTokenValue(value);
  }

  float GetScore() const override { return InTargetPhase() ? 0.0f : GetEntryScore(); }

  uint32_t GetBitwiseProperty(uint64_t id) const override {
    return trie_iterator_->GetBitwiseProperty(static_cast<uint32_t>(id));
  }

  void Next() override {
    if (InTargetPhase()) {
      ++target_counter_;
    } else if (!EntriesDone()) {
      ++cursor_;
    }
  }

  // Done only once the target phase is over and the entries are used up.
  bool Done() const override { return !InTargetPhase() && EntriesDone(); }

  void SetPruner(BFSPrunerInterface* pruner) override { trie_iterator_->SetPruner(pruner); }

  void Destroy() override { delete this; }

 private:
  // A target input with its own copy of the text, which the caller need not keep.
  struct TargetInput {
    TokenDictBFSIteratorInput input;
    std::string text;
  };

  void AddTargetInput(const TokenDictBFSIteratorInput& input) {
    // Needs 0 <= start < end <= kMaxPosition.
    if (input.start < 0 || input.end > kMaxPosition || input.end <= input.start) return;
    // The outer vector grows so index `end` exists.
    if (target_inputs_.size() <= static_cast<size_t>(input.end)) {
      target_inputs_.resize(static_cast<size_t>(input.end) + 1);
    }
    std::vector<TargetInput>& inputs = target_inputs_[input.end];
    // Status ids keep the index in 16 bits.
    if (inputs.size() > 0xFFFF) return;
    inputs.push_back({input, std::string(input.text)});
    // The view into the caller's text is dropped; the copy in `text` is used instead.
    inputs.back().input.text = absl::string_view();
  }

  // Whether the target inputs of the prepared vertex are still being read.
  bool InTargetPhase() const {
    // prepared_vertex_ is -1 when no vertex is prepared or a reset has ended it.
    return prepared_vertex_ >= 0 && static_cast<size_t>(prepared_vertex_) < target_inputs_.size() &&
           static_cast<size_t>(target_counter_) < target_inputs_[prepared_vertex_].size();
  }

  const TargetInput* FindTargetInput(uint64_t id) const {
    // Reverses the GetStatusId layout. A vertex or index past what was added gives nullptr.
    const size_t vertex = static_cast<size_t>(id & 0xFFFF);
    const size_t index = static_cast<size_t>((id >> 16) & 0xFFFF);
    if (vertex >= target_inputs_.size() || index >= target_inputs_[vertex].size()) return nullptr;
    return &target_inputs_[vertex][index];
  }

  int32_t prepared_vertex_ = -1;
  // INT32_MAX keeps InTargetPhase false until PrepareEntries sets the counter to 0.
  int32_t target_counter_ = INT32_MAX;
  // Indexed by end vertex.
  std::vector<std::vector<TargetInput>> target_inputs_;
};

TokenDictionaryBFSIterator* ForwardTokenDictionary::GetBFSIterator(
    const DictionaryIteratorOptions& options) const {
  if (!loaded_) return nullptr;
  if (meta_.encoded_token_trie()) {
    LOG(ERROR) << "Only traverse operation is allowed on token dictionary "
               << "with encoded token trie";
    return nullptr;
  }
  TrieInterface::BFSIteratorOptions trie_options;
  // Only these two flags come from the caller; every other trie option is fixed here.
  trie_options.allow_epsilon = options.trie_iterator_flag_1;
  trie_options.allow_duplicate = options.trie_iterator_flag_2;
  trie_options.prefix_match_min_units = 1;
  trie_options.lookup_type = TrieInterface::EXACT_MATCH;
  trie_options.restrict_root_restart = false;
  trie_options.wildcard_char = -1;
  trie_options.wildcard_low_byte = 0;
  trie_options.wildcard_high_byte = 255;
  trie_options.path_arbiter = nullptr;
  TrieInterface::BFSIterator* trie_iterator = trie_->GetBFSIterator(trie_options);
  if (trie_iterator == nullptr) return nullptr;
  return new BFSIterator(this, trie_iterator);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
