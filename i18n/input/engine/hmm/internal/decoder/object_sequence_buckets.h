// ObjectSequenceBuckets: numbered buckets, each one growable sequence of objects. The token
// decoders keep the input paths of their token edges here, one bucket per end vertex: a path is
// appended once and then referred to by its position in the bucket and its length.
//
//   ObjectSequenceBuckets<short> paths;
//   size_t at = paths.SaveObjects(5, indices.begin(), indices.end());
//   const short* path = paths.GetObjects(5, at, indices.size());   // null when out of bounds
//
// Not thread-safe.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_OBJECT_SEQUENCE_BUCKETS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_OBJECT_SEQUENCE_BUCKETS_H_

#include <cstddef>
#include <vector>

namespace i18n_input {
namespace engine {

template <typename T>
class ObjectSequenceBuckets {
 public:
  // Appends [first, last) to `bucket`, creating the missing buckets up to it, and returns the
  // position in the bucket where the objects start. `bucket` must not be negative.
  template <typename Iterator>
  size_t SaveObjects(int bucket, Iterator first, Iterator last) {
    if (static_cast<size_t>(bucket) >= buckets_.size()) buckets_.resize(bucket + 1);
    std::vector<T>& objects = buckets_[bucket];
    const size_t position = objects.size();
    objects.insert(objects.end(), first, last);
    return position;
  }

  // The `length` objects of `bucket` from `position` on, or null when they are not all there.
  const T* GetObjects(int bucket, size_t position, size_t length) const {
    if (bucket < 0 || static_cast<size_t>(bucket) >= buckets_.size()) return nullptr;
    const std::vector<T>& objects = buckets_[bucket];
    if (position > objects.size() || length > objects.size() - position) return nullptr;
    return objects.data() + position;
  }

  // The number of objects held in `bucket`; 0 for a missing bucket.
  size_t BucketSize(int bucket) const {
    if (bucket < 0 || static_cast<size_t>(bucket) >= buckets_.size()) return 0;
    return buckets_[bucket].size();
  }

  // Keeps buckets 0 .. `count` - 1 and drops the others.
  void KeepBuckets(int count) {
    if (count < 0) count = 0;
    if (static_cast<size_t>(count) < buckets_.size()) buckets_.resize(count);
  }

  int bucket_count() const { return static_cast<int>(buckets_.size()); }

 private:
  std::vector<std::vector<T>> buckets_;
};

}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_DECODER_OBJECT_SEQUENCE_BUCKETS_H_
