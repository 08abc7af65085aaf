/*
 * Builds one translation model instance for a model spec. By default it picks the back-end from
 * the spec's oneof. While a `ScopedModelFactoryForTesting` is alive, `CreateModel` calls its
 * factory instead. The factory pointer is the only shared state and is guarded by a mutex: the
 * scoped object's constructor installs it and its destructor removes it.
 */
#include "translating/offline/translator/api/model_factory.h"

#include <utility>

#include "absl/base/const_init.h"
#include "absl/log/check.h"
#include "absl/status/status.h"
#include "absl/synchronization/mutex.h"
#include "quillmere/device/inference/scheduler.h"
#include "translating/offline/translator/hybrid/model.h"
#include "translating/offline/translator/qnmtv2/model.h"
#include "util/task/status_macros.h"

namespace translating {
namespace offline {
namespace translator {
namespace {

// Constant-initialized, so the mutex is usable before any dynamic initialization runs.
ABSL_CONST_INIT absl::Mutex test_factory_mu(absl::kConstInit);
// Heap copy owned by the live scoped object; null means the real back-ends are used.
ModelFactory* test_factory ABSL_GUARDED_BY(test_factory_mu) = nullptr;

absl::StatusOr<std::unique_ptr<base::MTModel>> CreateBackEnd(
    const quillmere::device::mt::embedded::TranslationModelSpec& model_spec,
    const ModelFileHandleMap& file_handles) {
  switch (model_spec.model_oneof_case()) {
    case quillmere::device::mt::embedded::TranslationModelSpec::kModelParams:
      // Each instance runs on a scheduler of its own.
      return qnmtv2::Model::Create(std::make_shared<quillmere::device::inference::Scheduler>(),
                                   model_spec, file_handles);
    case quillmere::device::mt::embedded::TranslationModelSpec::kHybridModelParams: {
      // A failed hybrid load returns its status unchanged through `ASSIGN_OR_RETURN`.
      ASSIGN_OR_RETURN(std::unique_ptr<hybrid::Model> model,
                       hybrid::Model::Create(file_handles, model_spec.hybrid_model_params()));
      // Upcast to the base-class pointer the result holds.
      return std::unique_ptr<base::MTModel>(std::move(model));
    }
    // Reached when the oneof is not set.
    default:
      return absl::InvalidArgumentError(
          "One of model_params or hybrid_model_params should be set.");
  }
}

}  // namespace

absl::StatusOr<std::unique_ptr<base::MTModel>> CreateModel(
    const quillmere::device::mt::embedded::TranslationModelSpec& model_spec,
    const ModelFileHandleMap& file_handles) {
  {
    // The test factory runs while this lock is held, so calls are serialized while it is
    // installed. A factory that called `CreateModel` again would block on this non-reentrant
    // mutex.
    absl::MutexLock lock(&test_factory_mu);
    if (test_factory != nullptr) return (*test_factory)(model_spec, file_handles);
  }
  // The real back-ends load after the lock is released, so several loads can run at once.
  return CreateBackEnd(model_spec, file_handles);
}

ScopedModelFactoryForTesting::ScopedModelFactoryForTesting(ModelFactory factory) {
  absl::MutexLock lock(&test_factory_mu);
  // A second live scope aborts the process instead of replacing the first factory.
  CHECK(test_factory == nullptr) << "model factories for testing do not nest";
  test_factory = new ModelFactory(std::move(factory));
}

ScopedModelFactoryForTesting::~ScopedModelFactoryForTesting() {
  absl::MutexLock lock(&test_factory_mu);
  delete test_factory;
  // Reset to null so that a later scope can install its own factory.
  test_factory = nullptr;
}

}  // namespace translator
}  // namespace offline
}  // namespace translating
