// A compact double-array trie from byte-string keys to values, with the rest of each key kept in a
// tail once its path is unique. It answers the longest stored prefix of a string in one pass over
// the string and lists its keys in byte order.
//
//   vtl::CompactTrie<FileFactory*> trie(nullptr);
//   trie.AddKeyValue("/a/", factory);
//   size_t matched;
//   FileFactory* const* f = trie.LongestMatch("/a/b/", &matched);  // matched == 3
//
// Layout. Cells are indices into two parallel arrays, `base_` and `check_`. Cell 1 is the root;
// cell 0 heads the free-cell list and never holds a node. A node t reached from node s by label c
// has check_[t] == s and t == base_[s] + c. Byte b of a key is label b + 1; label 0 is the
// terminator edge, taken where a key ends at a node. base_[t] > 0 makes t an inner node whose
// children sit at base_[t] + label; base_[t] <= 0 makes it a leaf whose tail, at index -base_[t],
// holds the rest of the key and the value. Free cells form a circular doubly linked list through
// cell 0 in ascending order: check_[f] is minus the next free cell and base_[f] minus the previous
// one, so the last free cell has check_ 0.
//
// The trie is not synchronised: callers guard it with their own lock. Lookups allocate nothing
// and touch one cell per key byte plus one tail comparison.
#ifndef UTIL_VTL_COMPACTTRIE_H_
#define UTIL_VTL_COMPACTTRIE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/string_view.h"
#include "strings/bytestream.h"

namespace vtl {
namespace compacttrie_internal {

// The key suffix of a tail in one 64-bit word: keys of up to 7 bytes inline (low byte length * 4 +
// 1, the bytes after it in memory order), longer keys in a heap block (the word is its address:
// the length as a base-128 varint, then the bytes), 0 for no key, and for a freed tail the index of
// the next free tail * 4 + 3.
class KeyOrIndex {
 public:
  KeyOrIndex() = default;
  KeyOrIndex(const KeyOrIndex&) = delete;
  KeyOrIndex& operator=(const KeyOrIndex&) = delete;
  KeyOrIndex(KeyOrIndex&& other) noexcept : word_(other.word_) { other.word_ = 0; }
  KeyOrIndex& operator=(KeyOrIndex&& other) noexcept;
  ~KeyOrIndex() { Release(); }

  // Replaces the content with a copy of `key` (empty keys store the word 0).
  void SetKey(absl::string_view key);
  // Replaces the content with a link to the free tail `next` (-1 ends the list).
  void SetFreeLink(int32_t next);

  // The stored key; empty for no key. Only valid when !is_free_link().
  absl::string_view key() const;
  bool is_free_link() const { return (word_ & 3) == 3; }
  int32_t next_free() const { return static_cast<int32_t>(static_cast<int64_t>(word_) >> 2); }

 private:
  bool is_inline() const { return (word_ & 3) == 1; }
  bool is_heap() const { return word_ != 0 && (word_ & 1) == 0; }
  // Frees a heap block, if any, and stores 0.
  void Release();

  uint64_t word_ = 0;
};

// Copies exactly `n` bytes from `source` into `buffer` by repeated Peek and Skip. True when all
// were copied (always for `n` 0), false when the source ran dry first.
bool ReadBytes(NUVIOx_strings::ByteSource* source, void* buffer, size_t n);

template <typename T>
struct Tail {
  KeyOrIndex key;
  T value;
};

}  // namespace compacttrie_internal

template <typename T>
class CompactTrie {
 public:
  // `default_value` is kept but never returned by the operations below.
  explicit CompactTrie(T&& default_value);
  CompactTrie(const CompactTrie&) = delete;
  CompactTrie& operator=(const CompactTrie&) = delete;

  // Inserts `key` or overwrites its value; returns the index of the key's tail.
  int AddKeyValue(absl::string_view key, T&& value);
  // The value stored for exactly `key`, or null.
  const T* GetValue(absl::string_view key) const;
  // The value of the longest stored key that is a prefix of `key` (the empty key included), with
  // that key's length in `*matched`; null when no stored key is a prefix.
  const T* LongestMatch(absl::string_view key, size_t* matched) const;
  // Removes `key` when present.
  void Remove(absl::string_view key);

  // The number of cells of the arrays (they start at 512 and grow by a quarter).
  size_t num_cells() const { return base_.size(); }

  // Visits every stored key in ascending byte order. The trie must not change meanwhile.
  class TraverseIterator {
   public:
    explicit TraverseIterator(const CompactTrie* trie);
    bool Done() const { return stack_.empty(); }
    void Next();
    // Fatal on a finished iterator.
    const std::string& Key() const {
      CHECK(!Done());
      return key_;
    }
    const T& Value() const {
      CHECK(!Done());
      return *value_;
    }

   private:
    struct Frame {
      int32_t node;
      int label;  // the next label to try
    };
    const CompactTrie* trie_;
    std::vector<Frame> stack_;
    std::string key_;
    const T* value_ = nullptr;
    // Length to cut the key back to on the next call, once a leaf made it current.
    size_t cut_ = 0;
    bool at_leaf_ = false;
  };

 private:
  using Tail = compacttrie_internal::Tail<T>;

  static constexpr size_t kInitialCells = 512;
  // Labels run from 0 (terminator) to 256 (byte 255).
  static constexpr int kMaxLabel = 256;
  static constexpr int32_t kRoot = 1;

  static int Label(char byte) { return static_cast<uint8_t>(byte) + 1; }
  int32_t size() const { return static_cast<int32_t>(base_.size()); }

  // Cell `t` is a child of `s`. The root's own cell is never a child.
  bool Owned(int32_t s, int32_t t) const { return t != kRoot && t < size() && check_[t] == s; }
  bool IsLeaf(int32_t t) const { return base_[t] <= 0; }
  Tail& TailOf(int32_t leaf) { return tails_[-base_[leaf]]; }
  const Tail& TailOf(int32_t leaf) const { return tails_[-base_[leaf]]; }
  // The leaf where a key ends at `s`, or 0.
  int32_t TerminatorLeaf(int32_t s) const {
    const int32_t t = base_[s];
    return Owned(s, t) && IsLeaf(t) ? t : 0;
  }

  // Free cells.
  bool IsFree(int32_t t) const { return t > kRoot && check_[t] <= 0; }
  int32_t NextFree(int32_t f) const { return -check_[f]; }
  void InitFreeCells(int32_t from);
  void Grow();
  void GrowToInclude(int32_t index) {
    while (index >= size()) Grow();
  }
  void TakeFree(int32_t t);
  // Returns `t` to the free list, walking forward from the free cell (or 0) `start` < t.
  void InsertFree(int32_t t, int32_t start = 0);

  // The labels of the children of `s`, ascending.
  std::vector<int> ChildLabels(int32_t s) const;
  bool HasChildren(int32_t s) const;
  // A base > 0 at which every label of `labels` (ascending, non-empty) lands on a free cell.
  int32_t FindBase(const std::vector<int>& labels);
  // Moves the children of `node` (with `labels`) to `new_base`. Returns where `tracked` is now.
  int32_t MoveChildren(int32_t node, const std::vector<int>& labels, int32_t new_base,
                       int32_t tracked);

  int NewTail(absl::string_view key, T&& value);
  void FreeTail(int index);
  // Adds a child of `s` under `label` holding a new tail (`rest`, `value`).
  int NewBranch(int32_t s, int label, absl::string_view rest, T&& value);
  // Leaf `t` holds a tail that differs from `rest`: pushes the shared bytes into nodes.
  int SplitTail(int32_t t, absl::string_view rest, T&& value);

  T default_value_;
  std::vector<int32_t> base_;
  std::vector<int32_t> check_;
  std::vector<Tail> tails_;
  int32_t free_tail_head_ = -1;
  int32_t free_tails_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Implementation.

template <typename T>
CompactTrie<T>::CompactTrie(T&& default_value) : default_value_(std::move(default_value)) {
  base_.assign(kInitialCells, 0);
  check_.assign(kInitialCells, 0);
  InitFreeCells(kRoot);
  TakeFree(kRoot);
  base_[kRoot] = 1;
  check_[kRoot] = kRoot;
}

template <typename T>
void CompactTrie<T>::InitFreeCells(int32_t from) {
  CHECK(base_.size() == check_.size());
  CHECK(check_.size() != 0u);
  const int32_t last = -base_[0];  // 0 when the list is empty
  int32_t prev = last;
  for (int32_t t = from; t < size(); ++t) {
    check_[prev] = -t;
    base_[t] = -prev;
    prev = t;
  }
  check_[prev] = 0;
  base_[0] = -prev;
}

template <typename T>
void CompactTrie<T>::Grow() {
  const int32_t old_size = size();
  const size_t new_size = std::max(base_.size(), kInitialCells) * 5 / 4;
  base_.resize(new_size, 0);
  check_.resize(new_size, 0);
  InitFreeCells(old_size);
}

template <typename T>
void CompactTrie<T>::TakeFree(int32_t t) {
  const int32_t prev = -base_[t];
  const int32_t next = -check_[t];
  check_[prev] = -next;
  base_[next] = -prev;
}

template <typename T>
void CompactTrie<T>::InsertFree(int32_t t, int32_t start) {
  CHECK(start < t) << "findstart < t";
  int32_t prev = start;
  int32_t next = NextFree(prev);
  while (next != 0 && next < t) {
    prev = next;
    next = NextFree(prev);
  }
  check_[prev] = -t;
  base_[t] = -prev;
  check_[t] = -next;
  base_[next] = -t;
}

template <typename T>
std::vector<int> CompactTrie<T>::ChildLabels(int32_t s) const {
  std::vector<int> labels;
  const int32_t b = base_[s];
  for (int label = 0; label <= kMaxLabel && b + label < size(); ++label) {
    if (Owned(s, b + label)) labels.push_back(label);
  }
  return labels;
}

template <typename T>
bool CompactTrie<T>::HasChildren(int32_t s) const {
  const int32_t b = base_[s];
  for (int label = 0; label <= kMaxLabel && b + label < size(); ++label) {
    if (Owned(s, b + label)) return true;
  }
  return false;
}

template <typename T>
int32_t CompactTrie<T>::FindBase(const std::vector<int>& labels) {
  const int first = labels.front();
  int32_t prev = 0;
  for (;;) {
    int32_t cell = NextFree(prev);
    if (cell == 0) {  // end of the list: make more cells and go on from where we were
      Grow();
      continue;
    }
    if (cell > first) {
      const int32_t base = cell - first;
      GrowToInclude(base + kMaxLabel);
      // The last free cell (check_ 0) counts as taken.
      bool fits = true;
      for (int label : labels) {
        if (check_[base + label] >= 0) {
          fits = false;
          break;
        }
      }
      if (fits) return base;
    }
    prev = cell;
  }
}

template <typename T>
int32_t CompactTrie<T>::MoveChildren(int32_t node, const std::vector<int>& labels,
                                     int32_t new_base, int32_t tracked) {
  const int32_t old_base = base_[node];
  int32_t insert_from = 0;
  for (int label : labels) {
    const int32_t from = old_base + label;
    const int32_t to = new_base + label;
    TakeFree(to);
    base_[to] = base_[from];
    check_[to] = node;
    if (!IsLeaf(from)) {
      const int32_t grandchildren = base_[from];
      for (int l = 0; l <= kMaxLabel && grandchildren + l < size(); ++l) {
        if (Owned(from, grandchildren + l)) check_[grandchildren + l] = to;
      }
    }
    if (tracked == from) tracked = to;
    InsertFree(from, insert_from);
    insert_from = from;
  }
  base_[node] = new_base;
  return tracked;
}

template <typename T>
int CompactTrie<T>::NewTail(absl::string_view key, T&& value) {
  int index;
  if (free_tail_head_ >= 0) {
    index = free_tail_head_;
    free_tail_head_ = tails_[index].key.next_free();
    --free_tails_;
  } else {
    index = static_cast<int>(tails_.size());
    tails_.emplace_back();
  }
  tails_[index].key.SetKey(key);
  tails_[index].value = std::move(value);
  return index;
}

template <typename T>
void CompactTrie<T>::FreeTail(int index) {
  tails_[index].key.SetFreeLink(free_tail_head_);
  free_tail_head_ = index;
  ++free_tails_;
}

template <typename T>
int CompactTrie<T>::NewBranch(int32_t s, int label, absl::string_view rest, T&& value) {
  int32_t t = base_[s] + label;
  GrowToInclude(t);
  if (!IsFree(t)) {
    const int32_t owner = check_[t];
    std::vector<int> own_labels = ChildLabels(s);
    const std::vector<int> owner_labels = ChildLabels(owner);
    if (owner == kRoot || (s != kRoot && own_labels.size() + 1 < owner_labels.size())) {
      std::vector<int> wanted = own_labels;
      wanted.insert(std::lower_bound(wanted.begin(), wanted.end(), label), label);
      MoveChildren(s, own_labels, FindBase(wanted), 0);
    } else {
      s = MoveChildren(owner, owner_labels, FindBase(owner_labels), s);
    }
    t = base_[s] + label;
  }
  TakeFree(t);
  const int tail = NewTail(rest, std::move(value));
  check_[t] = s;
  base_[t] = -tail;
  return tail;
}

template <typename T>
int CompactTrie<T>::SplitTail(int32_t t, absl::string_view rest, T&& value) {
  const int old_tail = -base_[t];
  const std::string old_key(TailOf(t).key.key());
  size_t shared = 0;
  while (shared < rest.size() && shared < old_key.size() && rest[shared] == old_key[shared]) {
    ++shared;
  }
  for (size_t i = 0; i < shared; ++i) {
    const int label = Label(rest[i]);
    int32_t prev = 0;
    int32_t cell = NextFree(prev);
    while (cell == 0 || cell <= label) {
      if (cell == 0) Grow();
      else prev = cell;
      cell = NextFree(prev);
    }
    const int32_t base = cell - label;
    GrowToInclude(base + kMaxLabel);
    TakeFree(cell);
    base_[t] = base;
    check_[cell] = t;
    t = cell;
  }
  const int key_label = shared < rest.size() ? Label(rest[shared]) : 0;
  const int tail_label = shared < old_key.size() ? Label(old_key[shared]) : 0;
  const int32_t base = FindBase({std::min(key_label, tail_label), std::max(key_label, tail_label)});
  const int32_t old_leaf = base + tail_label;
  const int32_t new_leaf = base + key_label;
  TakeFree(old_leaf);
  TakeFree(new_leaf);
  base_[t] = base;
  check_[old_leaf] = t;
  base_[old_leaf] = -old_tail;
  tails_[old_tail].key.SetKey(
      tail_label == 0 ? absl::string_view() : absl::string_view(old_key).substr(shared + 1));
  const int tail = NewTail(key_label == 0 ? absl::string_view() : rest.substr(shared + 1),
                           std::move(value));
  check_[new_leaf] = t;
  base_[new_leaf] = -tail;
  return tail;
}

template <typename T>
int CompactTrie<T>::AddKeyValue(absl::string_view key, T&& value) {
  int32_t s = kRoot;
  for (size_t i = 0;; ++i) {
    if (i == key.size()) {
      const int32_t t = base_[s];
      GrowToInclude(t);
      if (!Owned(s, t)) return NewBranch(s, 0, absl::string_view(), std::move(value));
      if (!IsLeaf(t)) LOG(FATAL) << "already inserted? \"" << key << "\"";
      TailOf(t).value = std::move(value);
      return -base_[t];
    }
    const int label = Label(key[i]);
    const int32_t t = base_[s] + label;
    GrowToInclude(t);
    if (!Owned(s, t)) return NewBranch(s, label, key.substr(i + 1), std::move(value));
    if (IsLeaf(t)) {
      const absl::string_view rest = key.substr(i + 1);
      if (TailOf(t).key.key() == rest) {
        TailOf(t).value = std::move(value);
        return -base_[t];
      }
      return SplitTail(t, rest, std::move(value));
    }
    s = t;
  }
}

template <typename T>
const T* CompactTrie<T>::GetValue(absl::string_view key) const {
  int32_t s = kRoot;
  for (size_t i = 0; i < key.size(); ++i) {
    const int32_t t = base_[s] + Label(key[i]);
    if (!Owned(s, t)) return nullptr;
    if (IsLeaf(t)) {
      const Tail& tail = TailOf(t);
      return tail.key.key() == key.substr(i + 1) ? &tail.value : nullptr;
    }
    s = t;
  }
  const int32_t leaf = TerminatorLeaf(s);
  return leaf != 0 ? &TailOf(leaf).value : nullptr;
}

template <typename T>
const T* CompactTrie<T>::LongestMatch(absl::string_view key, size_t* matched) const {
  const T* candidate = nullptr;
  size_t candidate_length = 0;
  auto answer = [&](const T* value, size_t length) {
    if (value != nullptr) *matched = length;
    return value;
  };
  int32_t s = kRoot;
  for (size_t i = 0; i < key.size(); ++i) {
    if (const int32_t leaf = TerminatorLeaf(s); leaf != 0) {
      candidate = &TailOf(leaf).value;
      candidate_length = i;
    }
    const int32_t t = base_[s] + Label(key[i]);
    if (!Owned(s, t)) return answer(candidate, candidate_length);
    if (IsLeaf(t)) {
      // Nothing longer than this leaf's key can exist below it.
      const Tail& tail = TailOf(t);
      const absl::string_view suffix = tail.key.key();
      if (key.substr(i + 1, suffix.size()) == suffix) {
        return answer(&tail.value, i + 1 + suffix.size());
      }
      return answer(candidate, candidate_length);
    }
    s = t;
  }
  if (const int32_t leaf = TerminatorLeaf(s); leaf != 0) {
    return answer(&TailOf(leaf).value, key.size());
  }
  return answer(candidate, candidate_length);
}

template <typename T>
void CompactTrie<T>::Remove(absl::string_view key) {
  std::vector<int32_t> inner_nodes;
  int32_t s = kRoot;
  int32_t leaf = 0;
  for (size_t i = 0; i < key.size(); ++i) {
    const int32_t t = base_[s] + Label(key[i]);
    if (!Owned(s, t)) return;
    if (IsLeaf(t)) {
      if (TailOf(t).key.key() != key.substr(i + 1)) return;
      leaf = t;
      break;
    }
    s = t;
    inner_nodes.push_back(s);
  }
  if (leaf == 0) {
    leaf = TerminatorLeaf(s);
    if (leaf == 0) return;
  }
  FreeTail(-base_[leaf]);
  InsertFree(leaf);
  for (auto it = inner_nodes.rbegin(); it != inner_nodes.rend(); ++it) {
    if (HasChildren(*it)) break;
    InsertFree(*it);
  }
}

template <typename T>
CompactTrie<T>::TraverseIterator::TraverseIterator(const CompactTrie* trie) : trie_(trie) {
  stack_.push_back({kRoot, 0});
  Next();
}

template <typename T>
void CompactTrie<T>::TraverseIterator::Next() {
  if (at_leaf_) {
    key_.resize(cut_);
    at_leaf_ = false;
  }
  while (!stack_.empty()) {
    Frame& frame = stack_.back();
    const int32_t node = frame.node;
    const int32_t base = trie_->base_[node];
    int label = frame.label;
    while (label <= kMaxLabel && base + label < trie_->size() &&
           !trie_->Owned(node, base + label)) {
      ++label;
    }
    if (label > kMaxLabel || base + label >= trie_->size()) {
      stack_.pop_back();
      if (!stack_.empty()) key_.pop_back();  // the byte that led to `node`
      continue;
    }
    frame.label = label + 1;
    const int32_t child = base + label;
    const size_t before = key_.size();
    if (label > 0) key_.push_back(static_cast<char>(label - 1));
    if (!trie_->IsLeaf(child)) {
      stack_.push_back({child, 0});
      continue;
    }
    const Tail& tail = trie_->TailOf(child);
    key_.append(tail.key.key().data(), tail.key.key().size());
    value_ = &tail.value;
    cut_ = before;
    at_leaf_ = true;
    return;
  }
}

}  // namespace vtl

#endif  // UTIL_VTL_COMPACTTRIE_H_
