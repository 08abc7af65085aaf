// FlatConcurrentCache: a fixed-size cache that many threads use at once without a global lock.
//
//   util::cache::FlatConcurrentCache<Key, Value> cache(/*capacity=*/424);
//   Value value;
//   if (!cache.Lookup(key, &value)) { value = Compute(key); cache.Insert(key, value); }
//
// Entries live in buckets of nine slots, each bucket under its own spin lock; a key's bucket is
// chosen from its 64-bit hash. The cache never grows: a full bucket replaces its least recently
// used entry (one byte of clock per bucket and one stamp per slot; when the clock passes 255 it
// restarts at 128 and every stamp is halved, which keeps their order approximately right).
// Keys and values are copied in and out, so they must be copyable and default-constructible.
//
// Thread-safe: every call holds exactly one bucket lock. Two threads that miss on one key may both
// insert it; the second insert replaces the first's value.
#ifndef UTIL_CACHE_FLAT_CONCURRENT_CACHE_H_
#define UTIL_CACHE_FLAT_CONCURRENT_CACHE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "absl/base/internal/spinlock.h"
#include "absl/hash/hash.h"
#include "absl/types/optional.h"
#include "util/math/constant_divisor.h"

namespace util {
namespace cache {

template <typename Key, typename Value, typename Hash = absl::Hash<Key>,
          typename Equal = std::equal_to<Key>>
class FlatConcurrentCache {
 public:
  static constexpr int kSlotsPerBucket = 9;

  // Holds about `capacity` entries: (capacity + 8) / 9 buckets of nine. A capacity of 0 gives a
  // cache that holds nothing.
  explicit FlatConcurrentCache(uint64_t capacity)
      : num_buckets_((capacity + kSlotsPerBucket - 1) / kSlotsPerBucket),
        buckets_(num_buckets_ > 0 ? new Bucket[num_buckets_] : nullptr) {
    if (num_buckets_ > 1) divisor_.emplace(num_buckets_);
  }

  FlatConcurrentCache(const FlatConcurrentCache&) = delete;
  FlatConcurrentCache& operator=(const FlatConcurrentCache&) = delete;

  ~FlatConcurrentCache() {
    for (uint64_t i = 0; i < num_buckets_; ++i) ClearBucket(&buckets_[i]);
  }

  uint64_t num_buckets() const { return num_buckets_; }

  // Copies the value cached under `key` into *value, marks it used and returns true; returns false
  // and leaves *value alone when `key` is not cached.
  bool Lookup(const Key& key, Value* value) {
    const uint64_t hash = Hash()(key);
    Bucket* bucket = FindBucket(hash);
    if (bucket == nullptr) return false;
    absl::base_internal::SpinLockHolder holder(&bucket->lock);
    const int slot = FindSlot(*bucket, key, Tag(hash));
    if (slot < 0) return false;
    *value = bucket->values[slot];
    Hit(bucket, slot);
    return true;
  }

  // Caches a copy of `value` under `key`, replacing the value of an equal cached key.
  void Insert(const Key& key, const Value& value) {
    const uint64_t hash = Hash()(key);
    Bucket* bucket = FindBucket(hash);
    if (bucket == nullptr) return;
    absl::base_internal::SpinLockHolder holder(&bucket->lock);
    const uint8_t tag = Tag(hash);
    int slot = FindSlot(*bucket, key, tag);
    if (slot >= 0) {
      bucket->values[slot] = value;
      Hit(bucket, slot);
      return;
    }
    if (bucket->count < kSlotsPerBucket) {
      slot = bucket->count++;
    } else {
      slot = LeastRecentlyUsed(*bucket);
    }
    bucket->tags[slot] = tag;
    bucket->keys[slot] = key;
    bucket->values[slot] = value;
    bucket->stamps[slot] = bucket->clock;
  }

 private:
  friend class FlatConcurrentCacheTestPeer;

  struct Bucket {
    absl::base_internal::SpinLock lock{absl::base_internal::SCHEDULE_COOPERATIVE_AND_KERNEL};
    uint8_t tags[kSlotsPerBucket] = {};
    uint8_t count = 0;  // slots 0 to count - 1 are occupied
    uint8_t stamps[kSlotsPerBucket] = {};
    uint8_t clock = 0;
    Key keys[kSlotsPerBucket];
    Value values[kSlotsPerBucket];
  };

  static uint8_t Tag(uint64_t hash) { return static_cast<uint8_t>(hash); }

  Bucket* FindBucket(uint64_t hash) const {
    if (num_buckets_ == 0) return nullptr;
    if (num_buckets_ == 1) return &buckets_[0];
    const uint64_t rotated = (hash >> 8) | (hash << 56);
    return &buckets_[divisor_->Mod(rotated)];
  }

  static int FindSlot(const Bucket& bucket, const Key& key, uint8_t tag) {
    for (int slot = 0; slot < bucket.count; ++slot) {
      if (bucket.tags[slot] == tag && Equal()(bucket.keys[slot], key)) return slot;
    }
    return -1;
  }

  // Marks `slot` as just used. The bucket is locked.
  static void Hit(Bucket* bucket, int slot) {
    if (bucket->clock == 255) {
      bucket->clock = 128;
      for (int i = 0; i < bucket->count; ++i) bucket->stamps[i] >>= 1;
    } else {
      ++bucket->clock;
    }
    bucket->stamps[slot] = bucket->clock;
  }

  // The slot with the smallest stamp, the lowest one among equals. The bucket is full and locked.
  static int LeastRecentlyUsed(const Bucket& bucket) {
    int victim = 0;
    for (int slot = 1; slot < kSlotsPerBucket; ++slot) {
      if (bucket.stamps[slot] < bucket.stamps[victim]) victim = slot;
    }
    return victim;
  }

  static void ClearBucket(Bucket* bucket) {
    for (int slot = 0; slot < bucket->count; ++slot) {
      bucket->keys[slot] = Key();
      bucket->values[slot] = Value();
    }
    bucket->count = 0;
    bucket->clock = 0;
  }

  const uint64_t num_buckets_;
  absl::optional<util::math::ConstantDivisor<unsigned long long>> divisor_;
  const std::unique_ptr<Bucket[]> buckets_;
};

}  // namespace cache
}  // namespace util

#endif  // UTIL_CACHE_FLAT_CONCURRENT_CACHE_H_
