// The process-wide factory of postprocessing components. It creates each component from a spec
// ("LatinPostprocessor/en:language=ENGLISH": type, "/", short name, ":", options), initialises it
// with the spec's options, keeps it for the life of the process and finds it again by spec, by
// short name or by the language it was initialised for:
//
//   nlp::PostprocComponentFactory* factory = nlp::PostprocComponentFactory::GetSingletonFactory();
//   factory->CreateComponent("LatinPostprocessor/en:language=ENGLISH");
//   const nlp::PostprocComponent* english = factory->GetComponent(i18n::languages::ENGLISH);
//
// One spec gives one component, created once also when several threads ask together: each spec
// has its own mutex, held for the whole creation, while other specs proceed. `mutex_` guards the
// maps and is held only for each map operation; lookups take it shared.
//
// Errors: CreateComponent logs at ERROR and returns null when the spec does not parse, names no
// registered type ("Failed to create PostprocComponent with spec '<spec>'"), fails to initialise
// ("Failed to initialize ...") or collides with a registered spec, short name or language
// ("Failed to register ..."); nothing of the failed component is kept. GetComponentOrDie stops
// the process when the language has no component.
//
// Ownership: the factory owns its components until Clear; callers get raw pointers.
#ifndef NLP_POSTPROC_LEGACY_POSTPROC_COMPONENT_FACTORY_H_
#define NLP_POSTPROC_LEGACY_POSTPROC_COMPONENT_FACTORY_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/synchronization/mutex.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/common/internal/nlp_component_factory.h"
#include "nlp/postproc/legacy/postproc_component.h"

namespace nlp {

class PostprocComponentFactory : public NLPComponentFactoryWithStatus<PostprocComponent> {
 public:
  using Language = i18n::languages::Language;

  PostprocComponentFactory();
  PostprocComponentFactory(const PostprocComponentFactory&) = delete;
  PostprocComponentFactory& operator=(const PostprocComponentFactory&) = delete;
  ~PostprocComponentFactory() override;

  // The process-wide factory, created on first use and never destroyed.
  static PostprocComponentFactory* GetSingletonFactory();

  // The component registered under `spec`, created, initialised and registered first when there
  // is none; null on failure (see the file comment). The factory keeps ownership.
  PostprocComponent* CreateComponent(const std::string& spec);

  // The component of a spec, or of the spec that a short name stands for; null when none.
  PostprocComponent* GetComponent(const std::string& spec_or_short_name) const;
  // The component initialised for `language`, or null.
  PostprocComponent* GetComponent(const Language& language) const;
  // As GetComponent(language); stops the process when there is none.
  PostprocComponent* GetComponentOrDie(const Language& language) const;
  // Replaces `*out` by every registered component, in no particular order.
  void GetAllComponents(std::vector<const PostprocComponent*>* out) const;
  // Moves the counters of every component into `*sink` (dropped when `sink` is null).
  void ExtractAndClearCounters(PostprocComponent::CounterMap* sink) const;

  // Records `component` under `spec`, its short name and its language, and takes ownership.
  // ALREADY_EXISTS "Double insertion of component: ..." when any of the three is taken; then
  // nothing is recorded and the caller keeps the component.
  absl::Status RegisterComponent(const std::string& spec, PostprocComponent* component);
  // The mutex that serialises the creation of `spec`, made on first request; it lives until
  // Clear.
  absl::Mutex* GetMutexForSpec(const std::string& spec) const;

  // Deletes every component and per-spec mutex. No creation may run at the same time.
  void Clear();

 private:
  mutable absl::Mutex mutex_;
  absl::flat_hash_map<std::string, std::unique_ptr<PostprocComponent>> spec_to_component_
      ABSL_GUARDED_BY(mutex_);
  absl::flat_hash_map<Language, PostprocComponent*> language_to_component_
      ABSL_GUARDED_BY(mutex_);
  absl::flat_hash_map<std::string, std::string> short_name_to_spec_ ABSL_GUARDED_BY(mutex_);
  mutable absl::flat_hash_map<std::string, std::unique_ptr<absl::Mutex>> spec_to_mutex_
      ABSL_GUARDED_BY(mutex_);
};

}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_POSTPROC_COMPONENT_FACTORY_H_
