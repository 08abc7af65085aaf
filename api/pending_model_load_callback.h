// One download request of a translator waiting for its model loaders: it finishes when every
// loader it expects has reported (or at once with the first loader error, which the translator
// decides).
//
//   NVOPendingModelLoadCallback pending(2, completion);
//   pending.loadDidCompleteForModelLoader(german.get());
//   if (pending.haveAllModelLoadersCompleted()) pending.completion()(nullptr);
//
// Not thread-safe: the translator uses it on its serial queue only.
#ifndef API_PENDING_MODEL_LOAD_CALLBACK_H_
#define API_PENDING_MODEL_LOAD_CALLBACK_H_

#include <cstddef>
#include <functional>
#include <set>

#include "platform/nvo_error.h"

class NVOTranslateModelLoader;

class NVOPendingModelLoadCallback {
 public:
  using Completion = std::function<void(NVOErrorPtr error)>;

  NVOPendingModelLoadCallback(size_t expectedModelLoadersCount, Completion completion);

  size_t expectedModelLoadersCount() const { return expected_model_loaders_count_; }
  // The app's download completion.
  const Completion& completion() const { return completion_; }
  // The loaders that reported so far, by identity; not owned.
  const std::set<const NVOTranslateModelLoader*>& completedModelLoaders() const {
    return completed_model_loaders_;
  }

  // Records that `loader` reported; a loader that reports twice counts once.
  void loadDidCompleteForModelLoader(const NVOTranslateModelLoader* loader);
  // Whether as many distinct loaders reported as expected.
  bool haveAllModelLoadersCompleted() const;

 private:
  const size_t expected_model_loaders_count_;
  const Completion completion_;
  std::set<const NVOTranslateModelLoader*> completed_model_loaders_;
};

#endif  // API_PENDING_MODEL_LOAD_CALLBACK_H_
