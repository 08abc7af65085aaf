// A hash table whose lookups take no lock and never wait, for tables written rarely (mostly at
// load time) and read from any thread for the life of the process.
//
// Writers are serialised by one mutex. Nodes never move and are never freed while the table lives:
// an erased node and a bucket array replaced by growth are retired, not reclaimed, so a reader may
// keep walking an old array and a reference into an entry stays valid until the table is destroyed.
// Growth doubles the power-of-two bucket count when the load reaches 0.7; a value node can sit in
// the chains of two arrays at once through an indirection node.
#ifndef UTIL_VTL_LOCKFREE_HASHTABLE_H_
#define UTIL_VTL_LOCKFREE_HASHTABLE_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_set.h"
#include "absl/log/check.h"
#include "absl/synchronization/mutex.h"
#include "util/bits/bits.h"

namespace vtl {
namespace internal_lockfree_hashtable {

// `Policy` supplies `key_type`, `value_type`, `hasher`, `key_equal` and
// `static const key_type& GetKey(const value_type&)`.
template <typename Policy>
class alignas(64) LockFreeHashTable {
 public:
  using key_type = typename Policy::key_type;
  using value_type = typename Policy::value_type;
  using hasher = typename Policy::hasher;
  using key_equal = typename Policy::key_equal;

 private:
  struct Node {
    std::atomic<Node*> next{nullptr};
    bool is_value;
    explicit Node(bool value) : is_value(value) {}
  };
  struct ValueNode : Node {
    template <typename... Args>
    explicit ValueNode(Args&&... args) : Node(true), value(std::forward<Args>(args)...) {}
    value_type value;
  };
  struct IndirectionNode : Node {
    explicit IndirectionNode(ValueNode* target) : Node(false), target(target) {}
    ValueNode* target;
  };
  // One allocation: the header followed by `count` zero-filled bucket heads.
  struct BucketArray {
    size_t count;
    size_t mask;
    std::atomic<Node*>* heads() { return reinterpret_cast<std::atomic<Node*>*>(this + 1); }
    const std::atomic<Node*>* heads() const {
      return reinterpret_cast<const std::atomic<Node*>*>(this + 1);
    }
  };

  static ValueNode* ValueOf(Node* node) {
    return node->is_value ? static_cast<ValueNode*>(node)
                          : static_cast<IndirectionNode*>(node)->target;
  }

 public:
  // A position in one bucket array: the chain node, its bucket and the array. The end position has
  // no node and the bucket count as index.
  class iterator {
   public:
    iterator() = default;
    value_type& operator*() const { return ValueOf(node_)->value; }
    value_type* operator->() const { return &ValueOf(node_)->value; }
    bool operator==(const iterator& other) const { return node_ == other.node_; }
    bool operator!=(const iterator& other) const { return node_ != other.node_; }
    iterator& operator++() {
      node_ = node_->next.load(std::memory_order_acquire);
      if (node_ == nullptr) SkipToNonEmptyBucket(index_ + 1);
      return *this;
    }

   private:
    friend class LockFreeHashTable;
    iterator(BucketArray* array, size_t index, Node* node)
        : array_(array), index_(index), node_(node) {}
    void SkipToNonEmptyBucket(size_t index) {
      for (; index < array_->count; ++index) {
        node_ = array_->heads()[index].load(std::memory_order_acquire);
        if (node_ != nullptr) {
          index_ = index;
          return;
        }
      }
      index_ = array_->count;
      node_ = nullptr;
    }
    BucketArray* array_ = nullptr;
    size_t index_ = 0;
    Node* node_ = nullptr;
  };

  // The bucket count starts at the least power of two not below `initial_size` (1 for 0).
  explicit LockFreeHashTable(size_t initial_size = 4) {
    size_t count = initial_size == 0 ? 1 : size_t{1} << Bits::Log2Ceiling64(initial_size);
    array_.store(NewArray(count), std::memory_order_release);
  }
  LockFreeHashTable(const LockFreeHashTable&) = delete;
  LockFreeHashTable& operator=(const LockFreeHashTable&) = delete;
  ~LockFreeHashTable() { DestroyAll(); }

  size_t size() const { return size_.load(std::memory_order_acquire); }
  size_t bucket_count() const { return AcquireArray()->count; }

  // Lock-free and allocation-free; `K` may be any type the hasher and equality accept.
  template <typename K>
  iterator find(const K& key) const {
    return FindIn(AcquireArray(), key);
  }
  iterator begin() const {
    iterator it(AcquireArray(), 0, nullptr);
    it.SkipToNonEmptyBucket(0);
    return it;
  }
  iterator end() const {
    BucketArray* array = AcquireArray();
    return iterator(array, array->count, nullptr);
  }

  // Inserts a value built from `args` unless `key` is present. Returns the entry and whether it
  // was inserted.
  template <typename K, typename... Args>
  std::pair<iterator, bool> try_emplace(const K& key, Args&&... args) {
    iterator found = find(key);
    if (found.node_ != nullptr) return {found, false};
    absl::MutexLock lock(&mutex_);
    BucketArray* array = AcquireArray();
    found = FindIn(array, key);
    if (found.node_ != nullptr) return {found, false};
    if (static_cast<float>(array->count) * 0.7f <= static_cast<float>(size())) {
      array = Grow(array);
    }
    ValueNode* node = new ValueNode(std::piecewise_construct, std::forward_as_tuple(key_type(key)),
                                    std::forward_as_tuple(std::forward<Args>(args)...));
    size_t index = Link(array, node);
    size_.fetch_add(1, std::memory_order_release);
    return {iterator(array, index, array->heads()[index].load(std::memory_order_relaxed)), true};
  }

  // Removes the entry at `it`, which must come from the current array. The node is retired.
  void erase(iterator it) {
    absl::MutexLock lock(&mutex_);
    EraseLocked(it);
  }

  // Finds `key` and erases it under the writers' lock, so that a concurrent growth cannot
  // invalidate the position. Returns a pointer to the retired value, or null when absent.
  template <typename K>
  value_type* FindAndErase(const K& key) {
    absl::MutexLock lock(&mutex_);
    iterator it = FindIn(AcquireArray(), key);
    if (it.node_ == nullptr) return nullptr;
    value_type* value = &*it;
    EraseLocked(it);
    return value;
  }

 private:
  BucketArray* AcquireArray() const { return array_.load(std::memory_order_acquire); }

  static BucketArray* NewArray(size_t count) {
    CHECK_GE(count, 1u) << "max_size >= 1u";
    CHECK_EQ((count - 1) & count, 0u) << "(max_size - 1) & max_size == 0u";
    void* memory = calloc(1, sizeof(BucketArray) + count * sizeof(std::atomic<Node*>));
    if (memory == nullptr) throw std::bad_alloc();
    BucketArray* array = static_cast<BucketArray*>(memory);
    array->count = count;
    array->mask = count - 1;
    return array;
  }

  template <typename K>
  iterator FindIn(BucketArray* array, const K& key) const {
    size_t index = hasher()(key) & array->mask;
    for (Node* node = array->heads()[index].load(std::memory_order_acquire); node != nullptr;
         node = node->next.load(std::memory_order_acquire)) {
      if (key_equal()(Policy::GetKey(ValueOf(node)->value), key)) {
        return iterator(array, index, node);
      }
    }
    return iterator(array, array->count, nullptr);
  }

  // Links `node` at the head of its bucket in `array` and returns the bucket index. A node that is
  // already in another array keeps its `next`; it is placed through an indirection node unless it
  // can be the sole entry of an empty bucket.
  size_t Link(BucketArray* array, ValueNode* node) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
    size_t index = hasher()(Policy::GetKey(node->value)) & array->mask;
    std::atomic<Node*>& head = array->heads()[index];
    Node* old_head = head.load(std::memory_order_relaxed);
    Node* linked = node;
    if (!linked_nodes_.contains(node)) {
      node->next.store(old_head, std::memory_order_relaxed);
      linked_nodes_.insert(node);
    } else if (old_head != nullptr || node->next.load(std::memory_order_relaxed) != nullptr) {
      IndirectionNode* indirection = new IndirectionNode(node);
      indirection->next.store(old_head, std::memory_order_relaxed);
      indirections_.push_back(indirection);
      linked = indirection;
    }
    head.store(linked, std::memory_order_release);
    return index;
  }

  BucketArray* Grow(BucketArray* old_array) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
    BucketArray* new_array = NewArray(old_array->count * 2);
    for (size_t i = 0; i < old_array->count; ++i) {
      for (Node* node = old_array->heads()[i].load(std::memory_order_relaxed); node != nullptr;
           node = node->next.load(std::memory_order_relaxed)) {
        Link(new_array, ValueOf(node));
      }
    }
    retired_arrays_.push_back(old_array);
    array_.store(new_array, std::memory_order_release);
    return new_array;
  }

  void EraseLocked(iterator it) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mutex_) {
    CHECK(it.array_ == AcquireArray()) << "Invalid iterator";
    CHECK(it.node_ != nullptr) << "Invalid iterator";
    std::atomic<Node*>* link = &it.array_->heads()[it.index_];
    while (link->load(std::memory_order_relaxed) != it.node_) {
      link = &link->load(std::memory_order_relaxed)->next;
    }
    link->store(it.node_->next.load(std::memory_order_relaxed), std::memory_order_release);
    size_.fetch_sub(1, std::memory_order_release);
  }

  // Frees every value node once (it may be reachable from several arrays), every indirection node
  // and every array.
  void DestroyAll() {
    for (ValueNode* node : linked_nodes_) delete node;
    for (IndirectionNode* node : indirections_) delete node;
    for (BucketArray* array : retired_arrays_) free(array);
    free(array_.load(std::memory_order_relaxed));
  }

  absl::Mutex mutex_;
  std::atomic<size_t> size_{0};
  std::atomic<BucketArray*> array_{nullptr};
  // Writer-side bookkeeping, never read by lookups. Erased nodes stay here (retired, not freed)
  // until the table is destroyed.
  absl::flat_hash_set<ValueNode*> linked_nodes_ ABSL_GUARDED_BY(mutex_);
  std::vector<IndirectionNode*> indirections_ ABSL_GUARDED_BY(mutex_);
  std::vector<BucketArray*> retired_arrays_ ABSL_GUARDED_BY(mutex_);
};

}  // namespace internal_lockfree_hashtable

namespace internal_lockfree_hashmap {

template <typename Key, typename Value, typename Hash, typename Eq>
struct LockFreeHashMapPolicy {
  using key_type = Key;
  using mapped_type = Value;
  using value_type = std::pair<const Key, Value>;
  using hasher = Hash;
  using key_equal = Eq;
  static const key_type& GetKey(const value_type& value) { return value.first; }
};

}  // namespace internal_lockfree_hashmap

template <typename Key, typename Value, typename Hash, typename Eq>
using LockFreeHashMap = internal_lockfree_hashtable::LockFreeHashTable<
    internal_lockfree_hashmap::LockFreeHashMapPolicy<Key, Value, Hash, Eq>>;

}  // namespace vtl

#endif  // UTIL_VTL_LOCKFREE_HASHTABLE_H_
