// BFSTrieIteratorBase<T>: the breadth-first search of a trie along an input lattice, shared by
// every trie kind; T is the kind's search state (a node id, or a set of them).
//
// The caller adds lattice edges in position order. An edge extends every partial path (a
// "status") kept at its start position and may start a new path at the trie root; the new
// statuses are kept at its end position, at most 1000 per position (the heaviest win). The caller
// then enumerates, for a position, the keys that end there (or, in prefix mode, the keys that
// continue a path), with each path's lattice range, weight and edges:
//
//   it->Add({.start = 0, .end = 1, .text = "a", ...});
//   it->Add({.start = 1, .end = 2, .text = "b", ...});
//   for (it->PrepareEntries(2); !it->Done(); it->Next()) it->GetKey(&key);
//
// Options (TrieInterface::BFSIteratorOptions): `allow_epsilon` lets edges without text carry paths
// forward; `allow_duplicate` lets a path absorb an edge whose text repeats the text of the edge
// that created it; `lookup_type` 1 adds completions for paths whose summed unit count reaches
// `prefix_match_min_units`; `restrict_root_restart` keeps an edge that may continue paths and
// starts after position 0 from also starting one at the root; a path arbiter may veto extensions,
// tag paths and veto completions.
//
// Positions live in 16-bit fields of the statuses: an edge whose start or end lies outside 0 to
// 32,767, or whose end is not after its start, is ignored, and every query range-checks its
// position or status id. A status id is (index << 16) | position.
//
// A trie kind derives from this template and supplies the hooks (Push ... IsEntryKeyExactMatch).
// Not thread-safe; the iterator reads its trie and must not outlive it.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BFS_TRIE_ITERATOR_BASE_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BFS_TRIE_ITERATOR_BASE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/log.h"
#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/storage/trie_interface.h"
#include "i18n/input/engine/lib/viterbi/top_n_vector.h"

namespace i18n_input {
namespace engine {
namespace hmm {

// A set of search states in insertion order (duplicates kept). Copies are deep.
template <typename T>
class TrieSearchStatusHolder {
 public:
  bool empty() const { return states_.empty(); }
  size_t size() const { return states_.size(); }
  const T& operator[](size_t i) const { return states_[i]; }
  void Add(const T& state) { states_.push_back(state); }
  void CleanUp() { std::vector<T>().swap(states_); }

 private:
  std::vector<T> states_;
};

// Names one stored lattice edge: its end position and its index in that position's edge list.
// Position 0 or index -1 means none.
struct EdgeInfoStub {
  int32_t position = 0;
  int32_t index = -1;
};

// A stored lattice edge: its text (copied) and the caller's edge index.
struct LatticeEdgeInfo {
  std::string text;
  int16_t edge_index = 0;
};

template <typename T>
class BFSTrieIteratorBase : public TrieInterface::BFSIterator {
 public:
  // The largest lattice position a status can hold.
  static constexpr int kMaxPosition = 32767;
  static constexpr size_t kStatusCapacity = 1000;

  struct BFSStatus {
    T state{};
    float weight = 0;
    uint32_t tag = 0;
    int16_t start = 0;
    int16_t prev_position = -1;
    int16_t prev_index = -1;
    int16_t edge_index = 0;
    int16_t text_length = 0;
    int16_t unit_count = 0;
    uint8_t edge_count = 0;
    uint8_t continuable = 0;
    uint8_t property_bits = 0;
    EdgeInfoStub last_text_edge;
    EdgeInfoStub last_edge;
  };

  struct CompareBFSStatus {
    bool operator()(const BFSStatus& a, const BFSStatus& b) const { return a.weight > b.weight; }
  };

  using StatusList = TopNVector<BFSStatus, CompareBFSStatus>;

  explicit BFSTrieIteratorBase(const TrieInterface::BFSIteratorOptions& options)
      : options_(options), path_arbiter_(options.path_arbiter) {}

  void Add(const BFSIteratorInput& edge) override;
  void SetSeparator(int position) override;
  void ResetFrom(int position) override;
  bool PrepareEntries(int position) override;
  void Next() override;
  bool Done() const override { return cursor_position_ < 0; }
  bool GetReversedLatticeEdgePath(uint32_t status_id,
                                  std::vector<lib::lattice::EdgeStub>* path) const override;
  bool GetPathRange(uint32_t status_id, lib::lattice::Range* range) const override;
  bool GetPathWeight(uint32_t status_id, float* weight) const override;
  bool GetStatusId(uint32_t* status_id) const override;
  bool GetNodeId(uint32_t* node_id) const override {
    return !Done() && GetEntryNodeId(node_id);
  }
  bool GetValue(MemoryChunk* value) const override { return !Done() && GetEntryValue(value); }
  bool GetValueIndex(size_t* index) const override {
    return !Done() && GetEntryValueIndex(index);
  }
  bool GetKey(std::string* key) const override { return !Done() && GetEntryKey(key); }
  bool IsKeyExactMatch() const override { return !Done() && IsEntryKeyExactMatch(); }
  void SetPruner(BFSPrunerInterface* pruner) override { pruner_ = pruner; }
  void Destroy() override { delete this; }
  uint8_t GetBitwiseProperty(uint32_t status_id) const override;
  int GetInputEdgeCount(uint32_t status_id) const override;

 protected:
  // Consumes `text` from state `from` (status `index` at position `start`); true and the new state
  // when the trie continues.
  virtual bool Push(const absl::string_view& text, const T& from, int start, int index,
                    T* to) = 0;
  // The same from the trie root; an empty text stays at the root.
  virtual bool PushFromRoot(const absl::string_view& text, T* to) = 0;
  // Selects the first entry (matched key) of status (`position`, `index`); true when there is one.
  virtual bool PrepareEntry(const T& state, bool allow_completion, int position, int index) = 0;
  virtual void NextEntry() = 0;
  virtual bool EntryDone() const = 0;
  virtual bool GetEntryNodeId(uint32_t* node_id) const = 0;
  virtual bool GetEntryValue(MemoryChunk* value) const = 0;
  virtual bool GetEntryValueIndex(size_t* index) const = 0;
  virtual bool GetEntryKey(std::string* key) const = 0;
  virtual bool IsEntryKeyExactMatch() const = 0;

  // The last `length` bytes of the text consumed along the path that ends at status (`position`,
  // `index`); false for an unknown status.
  bool GetQuerySuffixFromLastPushedString(int position, int index, size_t length,
                                          std::string* out) const;
  // The whole text consumed along that path.
  bool GetQuery(int position, int index, std::string* out) const;

  const BFSStatus* FindStatus(int position, int index) const;

 private:
  bool DecodeStatusId(uint32_t status_id, int* position, int* index) const;
  void ExtendStatuses(const BFSIteratorInput& edge, int edge_slot, std::vector<BFSStatus>* out);
  void StartFromRoot(const BFSIteratorInput& edge, int edge_slot, std::vector<BFSStatus>* out);
  void SettleCursor(int position, int index);
  absl::string_view EdgeText(const EdgeInfoStub& stub) const;

  int32_t cursor_position_ = -1;
  int32_t cursor_index_ = 0;
  TrieInterface::BFSIteratorOptions options_;
  std::vector<std::unique_ptr<StatusList>> statuses_;
  std::vector<std::unique_ptr<std::vector<LatticeEdgeInfo>>> edges_;
  BFSPrunerInterface* pruner_ = nullptr;
  BFSPathArbiterInterface* path_arbiter_ = nullptr;
  std::vector<bool> separators_;
};

template <typename T>
void BFSTrieIteratorBase<T>::Add(const BFSIteratorInput& edge) {
  if (edge.start < 0 || edge.end > kMaxPosition || edge.end <= edge.start) return;
  if (statuses_.size() <= static_cast<size_t>(edge.end)) statuses_.resize(edge.end + 1);
  if (edges_.size() <= static_cast<size_t>(edge.end)) edges_.resize(edge.end + 1);
  if (!statuses_[edge.end]) statuses_[edge.end] = std::make_unique<StatusList>(kStatusCapacity);
  if (!edges_[edge.end]) edges_[edge.end] = std::make_unique<std::vector<LatticeEdgeInfo>>();
  std::vector<LatticeEdgeInfo>& edge_list = *edges_[edge.end];
  // Statuses store the slot in 16 bits.
  if (edge_list.size() > static_cast<size_t>(kMaxPosition)) return;
  const int edge_slot = static_cast<int>(edge_list.size());
  edge_list.push_back({std::string(edge.text), static_cast<int16_t>(edge.edge_index)});

  std::vector<BFSStatus> added;
  ExtendStatuses(edge, edge_slot, &added);
  StartFromRoot(edge, edge_slot, &added);
  if (added.empty()) {
    edge_list.pop_back();
    return;
  }
  StatusList& list = *statuses_[edge.end];
  for (const BFSStatus& status : added) list.push(status);
}

template <typename T>
void BFSTrieIteratorBase<T>::ExtendStatuses(const BFSIteratorInput& edge, int edge_slot,
                                            std::vector<BFSStatus>* out) {
  const bool is_epsilon = edge.text.empty();
  const bool separator =
      static_cast<size_t>(edge.start) < separators_.size() && separators_[edge.start];
  if (separator || !(edge.can_continue || is_epsilon)) return;
  if (static_cast<size_t>(edge.start) >= statuses_.size() || !statuses_[edge.start]) return;
  const StatusList& from_list = *statuses_[edge.start];
  const EdgeInfoStub this_edge{edge.end, edge_slot};
  for (size_t i = 0; i < from_list.size(); ++i) {
    const BFSStatus& s = from_list[i];
    if (!s.continuable && !is_epsilon) continue;
    if (pruner_ != nullptr && pruner_->CanPrune(s.start, edge.end, s.weight + edge.weight)) {
      continue;
    }
    uint32_t tag = 0;
    if (path_arbiter_ != nullptr) {
      if (!path_arbiter_->ShouldAppendInput(s.tag, edge)) continue;
      tag = path_arbiter_->GetNewTag(s.tag, edge);
    }
    BFSStatus next;
    next.weight = s.weight + edge.weight;
    next.tag = tag;
    next.start = s.start;
    next.prev_position = static_cast<int16_t>(edge.start);
    next.prev_index = static_cast<int16_t>(i);
    next.edge_index = static_cast<int16_t>(edge_slot);
    next.unit_count = static_cast<int16_t>(s.unit_count + edge.unit_count);
    next.edge_count = static_cast<uint8_t>(s.edge_count + 1);
    if (!is_epsilon) {
      BFSStatus pushed = next;
      if (Push(edge.text, s.state, edge.start, static_cast<int>(i), &pushed.state)) {
        pushed.text_length = static_cast<int16_t>(s.text_length + edge.text.size());
        pushed.continuable = edge.continuable;
        pushed.property_bits = s.property_bits | edge.property_bits;
        pushed.last_text_edge = this_edge;
        pushed.last_edge = this_edge;
        out->push_back(pushed);
        if (VLOG_IS_ON(2)) {
          VLOG(2) << "end_status_vector[" << edge.end
                  << "]'s size = " << statuses_[edge.end]->size();
        }
      }
    }
    // Epsilon and absorbed edges keep the state and the consumed text.
    next.state = s.state;
    next.text_length = s.text_length;
    next.continuable = s.continuable;
    next.last_text_edge = EdgeInfoStub();
    next.last_edge = this_edge;
    if (options_.allow_epsilon && is_epsilon) {
      next.property_bits = s.property_bits;
      out->push_back(next);
    }
    if (options_.allow_duplicate && !is_epsilon && EdgeText(s.last_edge) == edge.text &&
        s.last_edge.index >= 0 && s.last_edge.position != 0) {
      next.property_bits = s.property_bits | edge.property_bits;
      out->push_back(next);
    }
  }
}

template <typename T>
void BFSTrieIteratorBase<T>::StartFromRoot(const BFSIteratorInput& edge, int edge_slot,
                                           std::vector<BFSStatus>* out) {
  if (!edge.can_start) return;
  if (options_.restrict_root_restart && edge.start != 0 && edge.can_continue) return;
  if (edge.text.empty() && !(edge.start == 0 && options_.allow_epsilon)) return;
  if (pruner_ != nullptr && pruner_->CanPrune(edge.start, edge.end, edge.weight)) return;
  uint32_t tag = 0;
  if (path_arbiter_ != nullptr) {
    if (!path_arbiter_->ShouldAppendInput(0, edge)) return;
    tag = path_arbiter_->GetNewTag(0, edge);
  }
  BFSStatus status;
  if (!PushFromRoot(edge.text, &status.state)) return;
  const EdgeInfoStub this_edge{edge.end, edge_slot};
  status.weight = edge.weight;
  status.tag = tag;
  status.start = static_cast<int16_t>(edge.start);
  status.edge_index = static_cast<int16_t>(edge_slot);
  status.text_length = static_cast<int16_t>(edge.text.size());
  status.unit_count = static_cast<int16_t>(edge.unit_count);
  status.edge_count = 1;
  status.continuable = edge.continuable;
  status.property_bits = edge.property_bits;
  status.last_text_edge = this_edge;
  status.last_edge = this_edge;
  out->push_back(status);
}

template <typename T>
void BFSTrieIteratorBase<T>::SetSeparator(int position) {
  if (position < 0 || position > kMaxPosition) return;
  if (separators_.size() <= static_cast<size_t>(position)) separators_.resize(position + 1);
  separators_[position] = true;
}

template <typename T>
void BFSTrieIteratorBase<T>::ResetFrom(int position) {
  const size_t keep = static_cast<size_t>(std::max(position, 0));
  if (statuses_.size() > keep) statuses_.resize(keep);
  if (edges_.size() > keep) edges_.resize(keep);
  if (separators_.size() > keep) separators_.resize(keep);
  if (cursor_position_ >= 0 && static_cast<size_t>(cursor_position_) >= keep) {
    cursor_position_ = -1;
  }
}

template <typename T>
bool BFSTrieIteratorBase<T>::PrepareEntries(int position) {
  SettleCursor(position, 0);
  return !Done();
}

template <typename T>
void BFSTrieIteratorBase<T>::Next() {
  if (Done()) return;
  NextEntry();
  if (EntryDone()) SettleCursor(cursor_position_, cursor_index_ + 1);
}

// Moves the cursor to the first status from `index` on at `position` that has an entry.
template <typename T>
void BFSTrieIteratorBase<T>::SettleCursor(int position, int index) {
  cursor_position_ = -1;
  if (position < 0 || static_cast<size_t>(position) >= statuses_.size() ||
      !statuses_[position]) {
    return;
  }
  const StatusList& list = *statuses_[position];
  for (size_t k = index; k < list.size(); ++k) {
    const BFSStatus& status = list[k];
    bool allow_completion = options_.lookup_type == TrieInterface::PREFIX_MATCH &&
                            status.unit_count >= options_.prefix_match_min_units;
    if (allow_completion && path_arbiter_ != nullptr) {
      allow_completion = path_arbiter_->ShouldTriggerPrefixMatch(position, status.tag);
    }
    if (PrepareEntry(status.state, allow_completion, position, static_cast<int>(k))) {
      cursor_position_ = position;
      cursor_index_ = static_cast<int32_t>(k);
      return;
    }
  }
}

template <typename T>
const typename BFSTrieIteratorBase<T>::BFSStatus* BFSTrieIteratorBase<T>::FindStatus(
    int position, int index) const {
  if (position < 0 || index < 0 || static_cast<size_t>(position) >= statuses_.size() ||
      !statuses_[position]) {
    return nullptr;
  }
  const StatusList& list = *statuses_[position];
  if (static_cast<size_t>(index) >= list.size()) return nullptr;
  return &list[index];
}

template <typename T>
bool BFSTrieIteratorBase<T>::DecodeStatusId(uint32_t status_id, int* position,
                                            int* index) const {
  *position = static_cast<int>(status_id & 0xFFFF);
  *index = static_cast<int>(status_id >> 16);
  return FindStatus(*position, *index) != nullptr;
}

template <typename T>
bool BFSTrieIteratorBase<T>::GetStatusId(uint32_t* status_id) const {
  if (Done() || status_id == nullptr) return false;
  *status_id = (static_cast<uint32_t>(cursor_index_) << 16) |
               (static_cast<uint32_t>(cursor_position_) & 0xFFFF);
  return true;
}

template <typename T>
bool BFSTrieIteratorBase<T>::GetReversedLatticeEdgePath(
    uint32_t status_id, std::vector<lib::lattice::EdgeStub>* path) const {
  if (path == nullptr) return false;
  path->clear();
  int position, index;
  if (!DecodeStatusId(status_id, &position, &index)) return false;
  // Every step goes to an earlier position, so the walk ends.
  for (const BFSStatus* status = FindStatus(position, index); status != nullptr;) {
    int16_t caller_index = 0;
    const std::vector<LatticeEdgeInfo>* edge_list =
        static_cast<size_t>(position) < edges_.size() ? edges_[position].get() : nullptr;
    if (edge_list != nullptr && status->edge_index >= 0 &&
        static_cast<size_t>(status->edge_index) < edge_list->size()) {
      caller_index = (*edge_list)[status->edge_index].edge_index;
    }
    path->push_back({position, caller_index});
    if (status->prev_position < 0 || status->prev_position >= position) break;
    position = status->prev_position;
    status = FindStatus(position, status->prev_index);
  }
  return true;
}

template <typename T>
bool BFSTrieIteratorBase<T>::GetPathRange(uint32_t status_id, lib::lattice::Range* range) const {
  int position, index;
  if (range == nullptr || !DecodeStatusId(status_id, &position, &index)) return false;
  range->start = FindStatus(position, index)->start;
  range->end = position;
  return true;
}

template <typename T>
bool BFSTrieIteratorBase<T>::GetPathWeight(uint32_t status_id, float* weight) const {
  int position, index;
  if (weight == nullptr || !DecodeStatusId(status_id, &position, &index)) return false;
  *weight = FindStatus(position, index)->weight;
  return true;
}

template <typename T>
uint8_t BFSTrieIteratorBase<T>::GetBitwiseProperty(uint32_t status_id) const {
  int position, index;
  if (!DecodeStatusId(status_id, &position, &index)) return 0;
  return FindStatus(position, index)->property_bits;
}

template <typename T>
int BFSTrieIteratorBase<T>::GetInputEdgeCount(uint32_t status_id) const {
  int position, index;
  if (!DecodeStatusId(status_id, &position, &index)) return 0;
  return FindStatus(position, index)->edge_count;
}

template <typename T>
absl::string_view BFSTrieIteratorBase<T>::EdgeText(const EdgeInfoStub& stub) const {
  if (stub.position <= 0 || stub.index < 0 || static_cast<size_t>(stub.position) >= edges_.size() ||
      !edges_[stub.position] || static_cast<size_t>(stub.index) >= edges_[stub.position]->size()) {
    return absl::string_view();
  }
  return (*edges_[stub.position])[stub.index].text;
}

template <typename T>
bool BFSTrieIteratorBase<T>::GetQuerySuffixFromLastPushedString(int position, int index,
                                                                size_t length,
                                                                std::string* out) const {
  const BFSStatus* status = FindStatus(position, index);
  if (status == nullptr || out == nullptr) return false;
  out->assign(length, '\0');
  size_t missing = length;
  while (missing > 0 && status != nullptr) {
    const absl::string_view text = EdgeText(status->last_text_edge);
    const size_t n = std::min(text.size(), missing);
    std::copy(text.end() - n, text.end(), out->begin() + (missing - n));
    missing -= n;
    // Every step goes to an earlier position, so the walk ends.
    if (status->prev_position < 0 || status->prev_position >= position) break;
    position = status->prev_position;
    status = FindStatus(position, status->prev_index);
  }
  out->erase(0, missing);
  return true;
}

template <typename T>
bool BFSTrieIteratorBase<T>::GetQuery(int position, int index, std::string* out) const {
  const BFSStatus* status = FindStatus(position, index);
  if (status == nullptr) return false;
  return GetQuerySuffixFromLastPushedString(
      position, index, static_cast<size_t>(std::max<int16_t>(status->text_length, 0)), out);
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_BFS_TRIE_ITERATOR_BASE_H_
