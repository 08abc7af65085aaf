// Groups work items into batches of items of similar length, so that a model pads every sequence
// of a batch only up to a bound close to its longest one.
//
//   BatchDispatcher<TranslateInstance*> dispatcher(spec);
//   for (TranslateInstance* instance : instances) {
//     dispatcher.AddElement(instance->tokenizer_output_ids.size(), instance);
//   }
//   for (std::vector<TranslateInstance*>& batch : dispatcher.DispatchAll()) { ... }
//
// Each item goes to the bucket whose length bound first covers its length; a bucket that reaches
// the batch size is closed at once and queued. `DispatchAll` then queues every bucket that still
// holds items, shortest bound first, and hands all batches over: first the full ones in the order
// they filled up, then the partial ones. Items keep their order of addition within a batch; no
// batch is empty or holds more than the batch size.
//
// Items are moved, never copied, and not owned. Not thread-safe: one thread at a time.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_BASE_BATCH_DISPATCHER_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_BASE_BATCH_DISPATCHER_H_

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"

namespace translating {
namespace offline {
namespace translator {
namespace base {

// Settings of a `BatchDispatcher`.
struct BatchDispatcherSpec {
  // Requested bucket upper bounds, strictly ascending; may be empty.
  std::vector<int32_t> bucket_length_ub;
  // The longest length the model accepts; must be positive.
  int32_t length_ub = 0;
  // The most items per batch; must be positive.
  int32_t batch_size_ub = 0;
};

template <typename T>
class BatchDispatcher {
 public:
  // The effective bounds are the requested bounds below `length_ub`, then `length_ub` itself.
  // A non-positive batch size or length bound, or requested bounds that are not strictly
  // ascending before `length_ub`, are programming errors (fatal).
  explicit BatchDispatcher(const BatchDispatcherSpec& batch_spec)
      : batch_size_ub_(batch_spec.batch_size_ub) {
    CHECK_GT(batch_size_ub_, 0);
    CHECK_GT(batch_spec.length_ub, 0);
    for (int32_t length : batch_spec.bucket_length_ub) {
      if (!bucket_length_ub_.empty()) CHECK_LT(bucket_length_ub_.back(), length);
      if (length >= batch_spec.length_ub) break;
      bucket_length_ub_.push_back(length);
    }
    bucket_length_ub_.push_back(batch_spec.length_ub);
    live_batches_.resize(bucket_length_ub_.size());
  }

  BatchDispatcher(const BatchDispatcher&) = delete;
  BatchDispatcher& operator=(const BatchDispatcher&) = delete;

  // The index of the bucket of `length`: the first bound not below it. Lengths at or below the
  // first bound (also 0 and negative ones) give 0; lengths above the last bound give the last.
  int CalculateBucketIdx(int length) const {
    if (bucket_length_ub_.empty()) return 0;
    const int clamped = std::min<int>(length, bucket_length_ub_.back());
    return static_cast<int>(std::lower_bound(bucket_length_ub_.begin(), bucket_length_ub_.end(),
                                             clamped) -
                            bucket_length_ub_.begin());
  }

  // Puts `element` into the bucket of `length` and queues the bucket when it becomes full.
  void AddElement(int length, T element) {
    const int idx = CalculateBucketIdx(length);
    std::vector<T>& live = live_batches_[idx];
    CHECK_LT(static_cast<int64_t>(live.size()), batch_size_ub_);
    live.push_back(std::move(element));
    if (static_cast<int64_t>(live.size()) == batch_size_ub_) {
      VLOG(2) << "Dispatching batch " << idx << " with length ub " << bucket_length_ub_[idx];
      dispatched_batches_.push_back(std::move(live));
      live.clear();  // A moved-from vector is valid but unspecified; make it empty.
    }
  }

  // Queues every non-empty bucket and returns all queued batches, leaving the dispatcher empty.
  std::vector<std::vector<T>> DispatchAll() {
    for (std::vector<T>& live : live_batches_) {
      if (live.empty()) continue;
      dispatched_batches_.push_back(std::move(live));
      live.clear();
    }
    std::vector<std::vector<T>> batches = std::move(dispatched_batches_);
    dispatched_batches_.clear();
    return batches;
  }

  // The effective bucket upper bounds, strictly ascending, the last one the model's length bound.
  const std::vector<int32_t>& bucket_length_ub() const { return bucket_length_ub_; }

 private:
  std::vector<int32_t> bucket_length_ub_;
  int32_t batch_size_ub_;
  // One batch being filled per bucket; each holds fewer than `batch_size_ub_` items.
  std::vector<std::vector<T>> live_batches_;
  // Closed batches in the order in which they were closed.
  std::vector<std::vector<T>> dispatched_batches_;
};

}  // namespace base
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_BASE_BATCH_DISPATCHER_H_
