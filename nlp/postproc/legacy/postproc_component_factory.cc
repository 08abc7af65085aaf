/*
 * Creates each postprocessing component once per spec, owns it and finds it again by spec, short
 * name or language. CreateComponent holds the spec's own mutex from GetMutexForSpec for the whole
 * creation, parses the spec, builds the registered type uninitialised, installs the spec, calls
 * Initialize with the spec's options and then hands the component to RegisterComponent. Only
 * spec_to_component_ owns components; the language map holds raw pointers into it and the
 * short-name map holds specs. mutex_ is released before a spec mutex is taken and is taken again
 * only inside it.
 */
#include "nlp/postproc/legacy/postproc_component_factory.h"

#include <utility>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "nlp/components/component_spec.h"

namespace nlp {

PostprocComponentFactory::PostprocComponentFactory()
    : NLPComponentFactoryWithStatus<PostprocComponent>("PostprocComponent") {}

PostprocComponentFactory::~PostprocComponentFactory() { Clear(); }

PostprocComponentFactory* PostprocComponentFactory::GetSingletonFactory() {
  // Made on the heap and never deleted, so the destructor and its Clear never run for the
  // singleton; the static is initialised once even when first calls race.
  static PostprocComponentFactory* const factory = new PostprocComponentFactory;
  return factory;
}

PostprocComponent* PostprocComponentFactory::CreateComponent(const std::string& spec) {
  // A second caller with the same spec waits here until the first returns, then finds its
  // component below instead of building another.
  absl::MutexLock spec_lock(GetMutexForSpec(spec));
  // The lookup also resolves short names, so a registered short name such as "fr" passed as the
  // spec returns that component and creates nothing.
  if (PostprocComponent* existing = GetComponent(spec)) return existing;
  VLOG(1) << "Create component with spec: " << spec;

  auto parsed = std::make_unique<ComponentWorkerSpec>(spec);
  std::unique_ptr<PostprocComponent> component;
  // An unparsable spec and an unknown type name both leave component null and share one error.
  if (parsed->status().ok()) component.reset(CreateNoInitialize(parsed->GetName()));
  if (component == nullptr) {
    LOG(ERROR) << "Failed to create PostprocComponent with spec '" << spec << "'";
    return nullptr;
  }
  // Read before the move below, which leaves parsed null.
  const std::string options = parsed->GetOptions();
  component->SetSpec(std::move(parsed));
  const absl::Status initialized = component->Initialize(options);
  if (!initialized.ok()) {
    LOG(ERROR) << "Failed to initialize PostprocComponent with spec '" << spec << "; "
               << initialized;
    return nullptr;
  }
  // Registration reads the language, so it must follow Initialize; on refusal the unique_ptr still
  // owns and deletes the component.
  const absl::Status registered = RegisterComponent(spec, component.get());
  if (!registered.ok()) {
    LOG(ERROR) << "Failed to register PostprocComponent with spec '" << spec << "'; "
               << registered;
    return nullptr;
  }
  // spec_to_component_ now owns it, so releasing keeps it from being deleted twice.
  return component.release();
}

PostprocComponent* PostprocComponentFactory::GetComponent(
    const std::string& spec_or_short_name) const {
  absl::ReaderMutexLock lock(&mutex_);
  const auto short_name = short_name_to_spec_.find(spec_or_short_name);
  // A string registered as a short name is resolved as one before being tried as a spec; this
  // reference stays valid only while the lock is held.
  const std::string& spec =
      short_name == short_name_to_spec_.end() ? spec_or_short_name : short_name->second;
  const auto found = spec_to_component_.find(spec);
  return found == spec_to_component_.end() ? nullptr : found->second.get();
}

PostprocComponent* PostprocComponentFactory::GetComponent(const Language& language) const {
  absl::ReaderMutexLock lock(&mutex_);
  const auto found = language_to_component_.find(language);
  return found == language_to_component_.end() ? nullptr : found->second;
}

PostprocComponent* PostprocComponentFactory::GetComponentOrDie(const Language& language) const {
  PostprocComponent* component = GetComponent(language);
  CHECK(component != nullptr) << "Unable to get component for language: "
                              << LanguageName(language);
  return component;
}

void PostprocComponentFactory::GetAllComponents(
    std::vector<const PostprocComponent*>* out) const {
  out->clear();
  absl::ReaderMutexLock lock(&mutex_);
  for (const auto& entry : spec_to_component_) out->push_back(entry.second.get());
}

void PostprocComponentFactory::ExtractAndClearCounters(PostprocComponent::CounterMap* sink) const {
  absl::ReaderMutexLock lock(&mutex_);
  // Each ClearCounters takes the component's own counter mutex inside the shared map lock; with a
  // null sink the counts are discarded.
  for (const auto& entry : spec_to_component_) entry.second->ClearCounters(sink);
}

absl::Status PostprocComponentFactory::RegisterComponent(const std::string& spec,
                                                         PostprocComponent* component) {
  const std::string short_name = component->GetShortName();
  const Language language = component->Language();
  absl::MutexLock lock(&mutex_);
  // All three keys are checked before any is inserted, so a refused component leaves no entry.
  if (spec_to_component_.contains(spec)) {
    return absl::AlreadyExistsError(absl::StrCat("Double insertion of component: ", spec, ". "));
  }
  if (short_name_to_spec_.contains(short_name)) {
    return absl::AlreadyExistsError(absl::StrCat("Double insertion of component: ", spec,
                                                 " and shortname: ", short_name, ". "));
  }
  if (language_to_component_.contains(language)) {
    return absl::AlreadyExistsError(absl::StrCat(
        "Double insertion of component for language: ", LanguageName(language), ". "));
  }
  spec_to_component_.emplace(spec, std::unique_ptr<PostprocComponent>(component));
  short_name_to_spec_.emplace(short_name, spec);
  language_to_component_.emplace(language, component);
  return absl::OkStatus();
}

absl::Mutex* PostprocComponentFactory::GetMutexForSpec(const std::string& spec) const {
  absl::MutexLock lock(&mutex_);
  // operator[] inserts an empty slot for a new spec; entries stay until Clear, also for specs
  // whose creation failed. The mutex sits behind a unique_ptr, so its address survives rehashing.
  std::unique_ptr<absl::Mutex>& spec_mutex = spec_to_mutex_[spec];
  if (spec_mutex == nullptr) spec_mutex = std::make_unique<absl::Mutex>();
  return spec_mutex.get();
}

void PostprocComponentFactory::Clear() {
  absl::MutexLock lock(&mutex_);
  // Components are deleted here; the language map's pointers dangle until the next line, unseen by
  // readers because mutex_ is held. Clearing spec_to_mutex_ destroys the per-spec mutexes, so no
  // creation may be holding one.
  spec_to_component_.clear();
  language_to_component_.clear();
  short_name_to_spec_.clear();
  spec_to_mutex_.clear();
}

}  // namespace nlp
