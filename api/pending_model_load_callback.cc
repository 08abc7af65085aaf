/*
 * Counts the distinct model loaders that have reported for one download request, so the translator
 * can tell when the expected number has been reached.
 */
#include "api/pending_model_load_callback.h"

#include <utility>

NVOPendingModelLoadCallback::NVOPendingModelLoadCallback(size_t expectedModelLoadersCount,
                                                         Completion completion)
    : expected_model_loaders_count_(expectedModelLoadersCount),
      completion_(std::move(completion)) {}

void NVOPendingModelLoadCallback::loadDidCompleteForModelLoader(
    const NVOTranslateModelLoader* loader) {
  completed_model_loaders_.insert(loader);
}

bool NVOPendingModelLoadCallback::haveAllModelLoadersCompleted() const {
  // Uses equality: with zero loaders expected, the request counts as complete before any loader
  // reports.
  return completed_model_loaders_.size() == expected_model_loaders_count_;
}
