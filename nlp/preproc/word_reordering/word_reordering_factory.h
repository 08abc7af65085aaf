// `nlp::WordReorderingFactory` creates each word-reordering model once per description text,
// caches it, and finds it again by that text or by its short name. The process-wide instance keeps
// its models for the life of the process; a factory of one's own deletes its models with itself.
//
//   absl::StatusOr<WordReordering*> model = nlp::WordReorderingFactory::GetSingletonFactory()
//       ->CreateComponent("MobileSortReordering/reorder_mobile_sort_esen:model_data_address=..");
//
// Errors: a spec whose type is not registered, a model whose `Initialize` refuses its options and
// a second spec with a short name already taken give INVALID_ARGUMENT; nothing is cached then.
//
// Thread-safety: all methods but `Clear` may be called concurrently; `Clear` (and destruction)
// must not overlap a `CreateComponent` or the use of a model. Creation of one spec is serialised by
// that spec's own mutex (so concurrent calls with one spec create one model); different specs are
// created in parallel. Lock order: a spec mutex, then the maps' mutex.
#ifndef NLP_PREPROC_WORD_REORDERING_WORD_REORDERING_FACTORY_H_
#define NLP_PREPROC_WORD_REORDERING_WORD_REORDERING_FACTORY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/synchronization/mutex.h"
#include "nlp/common/internal/nlp_component_factory.h"
#include "nlp/preproc/word_reordering/word_reordering.h"

namespace nlp {

class WordReorderingFactory : public NLPComponentFactory<WordReordering> {
 public:
  WordReorderingFactory() : NLPComponentFactory<WordReordering>("WordReordering") {}
  ~WordReorderingFactory() override;

  // The process-wide factory, created on first use and never destroyed. It drops every model
  // built over model bytes whose registration ends, so that no later spec meets a stale model.
  static WordReorderingFactory* GetSingletonFactory();
  // Called once by the singleton's creation: starts dropping models over released bytes.
  void Init();

  // The model of `spec`, created, initialised and registered on first request; owned by the
  // factory.
  absl::StatusOr<WordReordering*> CreateComponent(const std::string& spec);
  // The model registered under a spec or a short name, or null.
  WordReordering* GetComponent(const std::string& spec_or_short_name) const;
  // The mutex that serialises creation for `spec`, created on first request.
  absl::Mutex* GetMutexForSpec(const std::string& spec) const;
  // Takes ownership of `model` (whose spec must be set) under `spec` and its short name; refuses,
  // deleting the model, a spec or short name already registered.
  absl::Status RegisterComponent(const std::string& spec, WordReordering* model);
  // Deletes every model and spec mutex.
  void Clear();
  // Deletes the models whose model_data_address lies in [data, data + size).
  void DropModelsOver(const void* data, uint64_t size);

 private:
  mutable absl::Mutex mutex_;
  absl::flat_hash_map<std::string, std::unique_ptr<WordReordering>> components_
      ABSL_GUARDED_BY(mutex_);
  absl::flat_hash_map<std::string, std::string> shortnames_ ABSL_GUARDED_BY(mutex_);
  mutable absl::flat_hash_map<std::string, std::unique_ptr<absl::Mutex>> spec_mutexes_
      ABSL_GUARDED_BY(mutex_);
};

}  // namespace nlp

#endif  // NLP_PREPROC_WORD_REORDERING_WORD_REORDERING_FACTORY_H_
