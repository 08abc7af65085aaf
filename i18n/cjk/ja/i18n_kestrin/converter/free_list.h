// `FreeList<T>`: hands out objects from chunks of `chunk_size` default-constructed objects, and
// takes them all back at once. Objects are never destroyed one by one: `Free` keeps the first
// chunk and its objects as they are for reuse, and the caller resets what it takes.
//
//   FreeList<Node> nodes(1024);
//   Node* node = nodes.Alloc(1);
//   nodes.Free();  // every pointer handed out is now stale, or reused
//
// At most `chunk_size` - 1 objects of each chunk are handed out: an allocation that would reach
// the chunk's end moves to the next chunk.
//
// Thread-safety: none; a free list belongs to one thread at a time.
#ifndef I18N_CJK_JA_I18N_KESTRIN_CONVERTER_FREE_LIST_H_
#define I18N_CJK_JA_I18N_KESTRIN_CONVERTER_FREE_LIST_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "absl/log/check.h"

namespace i18n_kestrin {

template <typename T>
class FreeList {
 public:
  explicit FreeList(size_t chunk_size) : chunk_size_(chunk_size) { CHECK_GT(chunk_size, 0u); }
  FreeList(const FreeList&) = delete;
  FreeList& operator=(const FreeList&) = delete;

  // `n` consecutive objects, n below the chunk size.
  T* Alloc(size_t n) {
    CHECK_LT(n, chunk_size_);
    if (current_index_ + n >= chunk_size_) {
      ++current_chunk_;
      current_index_ = 0;
    }
    // A fresh pool, or a pool that `Free` cut back, lacks the chunk it has moved to.
    if (current_chunk_ == pool_.size()) pool_.push_back(std::make_unique<T[]>(chunk_size_));
    T* objects = &pool_[current_chunk_][current_index_];
    current_index_ += n;
    return objects;
  }

  // Takes every object back: keeps the first chunk, releases the others.
  void Free() {
    if (pool_.size() > 1) pool_.resize(1);
    current_index_ = 0;
    current_chunk_ = 0;
  }

  // The number of chunks allocated.
  size_t chunk_count() const { return pool_.size(); }

 private:
  std::vector<std::unique_ptr<T[]>> pool_;
  size_t current_index_ = 0;
  size_t current_chunk_ = 0;
  const size_t chunk_size_;
};

}  // namespace i18n_kestrin

#endif  // I18N_CJK_JA_I18N_KESTRIN_CONVERTER_FREE_LIST_H_
