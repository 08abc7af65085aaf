// Factories that own a pipeline's components and find them by short name. A pipeline hands
// every component description of its list to CreateComponent; the factory parses the
// description, creates the registered type it names, installs the parsed description in the new
// component, initialises it with the description's options and keeps it under its description
// text and its short name. The pipeline's todo then names components by short name:
//
//   nlp::PreprocComponentFactory factory;
//   ASSIGN_OR_RETURN(nlp::PreprocComponent* tokenizer,
//                    factory.CreateComponentWithStatus<nlp::ComponentWorkerSpec>(
//                        "SpaceTokenizer/tok:mode=tokenize", nullptr));
//   nlp::PreprocComponent* same = factory.GetComponent("tok");
//
// One spec gives one component, created and initialised once, also when several threads ask
// together: each spec has its own mutex, held for the whole creation, while other specs proceed.
// `mutex_` guards the maps and is held only briefly inside each map operation.
//
// Errors: specs come from packages. CreateComponentWithStatus returns INVALID_ARGUMENT for a
// spec that does not parse, a type that is not registered ("Failed to create <group> with spec
// '...' Available components are '...'"), and a spec or short name that is already taken
// ("Double insertion of ..."); an Initialize failure comes back as the component's own status.
// Nothing is kept after a failure, so a later request tries again. The dying forms
// (CreateComponent, GetComponentOrDie) are for callers that know their specs are good.
//
// Ownership: the factory owns its components and deletes them in Clear and its destructor;
// callers get raw pointers valid until then.
#ifndef NLP_COMPONENTS_COMPONENT_FACTORY_H_
#define NLP_COMPONENTS_COMPONENT_FACTORY_H_

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/log/check.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "nlp/common/internal/nlp_component_factory.h"
#include "nlp/common/public/nlp_component_registrar.h"
#include "nlp/components/component_spec.h"
#include "nlp/preproc/internal/preproc_component.h"
#include "util/task/status_builder.h"

namespace nlp {

namespace component_factory_internal {

// "GetShortNames() = [a, b]" for diagnostics.
std::string ShortNamesForLog(const std::set<std::string>& short_names);

// A process-wide weak slot for a shared factory of type F: the factory lives exactly as long as
// someone holds it, and the next request after the last holder let go gets a new, empty one.
template <typename F>
std::shared_ptr<F> GetOrCreateShared() {
  static absl::Mutex* const mutex = new absl::Mutex;
  static std::weak_ptr<F>* const slot = new std::weak_ptr<F>;
  absl::MutexLock lock(mutex);
  std::shared_ptr<F> factory = slot->lock();
  if (factory == nullptr) {
    factory = std::make_shared<F>();
    *slot = factory;
  }
  return factory;
}

}  // namespace component_factory_internal

template <typename T>
class ComponentFactory : private NLPComponentFactoryWithStatus<T> {
 public:
  ComponentFactory()
      : NLPComponentFactoryWithStatus<T>(NLPComponentRegistrar<T>::kGroupName) {}
  ComponentFactory(const ComponentFactory&) = delete;
  ComponentFactory& operator=(const ComponentFactory&) = delete;
  virtual ~ComponentFactory() { Clear(nullptr); }

  // CreateComponentWithStatus with a worker spec; stops the process on failure.
  T* CreateComponent(absl::string_view spec) {
    return CreateComponent<ComponentWorkerSpec>(spec, nullptr);
  }
  template <typename SpecT>
  T* CreateComponent(absl::string_view spec,
                     const std::function<void(const SpecT&, T*)>& callback) {
    absl::StatusOr<T*> status_or = CreateComponentWithStatus<SpecT>(spec, callback);
    CHECK(status_or.ok()) << status_or.status();
    return *status_or;
  }

  // The component of `spec`, created when it is new (see the file comment). `spec` may also be
  // the short name of an existing component. `callback`, when given, sees the parsed spec and
  // the new instance before Initialize.
  template <typename SpecT>
  absl::StatusOr<T*> CreateComponentWithStatus(
      absl::string_view spec, const std::function<void(const SpecT&, T*)>& callback) {
    absl::MutexLock spec_lock(GetMutexForSpec(spec));
    if (T* existing = GetComponent(spec)) return existing;
    SpecT parsed(spec);
    if (!parsed.status().ok()) return parsed.status();
    std::unique_ptr<T> instance(this->CreateNoInitialize(parsed.GetName()));
    if (instance != nullptr && callback) callback(parsed, instance.get());
    if (instance == nullptr) {
      return absl::InvalidArgumentError(absl::StrCat(
          "Failed to create ", GroupName(), " with spec '", spec,
          "' Available components are '",
          absl::StrJoin(NLPComponentRegistrar<T>::ListComponents(), ", "), "'"));
    }
    instance->SetSpec(std::make_unique<SpecT>(parsed));
    const absl::Status initialized = instance->Initialize(parsed.GetOptions());
    if (!initialized.ok()) return util::StatusBuilder(initialized);
    const absl::Status registered = RegisterComponent(spec, instance.get());
    if (!registered.ok()) return registered;
    return instance.release();
  }

  // The component with short name `name`, else the one with spec `name`; null when neither.
  T* GetComponent(absl::string_view name) const {
    absl::ReaderMutexLock lock(&mutex_);
    const auto short_name = shortnames_.find(name);
    const absl::string_view key = short_name == shortnames_.end()
                                      ? name
                                      : absl::string_view(short_name->second);
    const auto found = components_.find(key);
    return found == components_.end() ? nullptr : found->second.get();
  }

  // GetComponent; stops the process when there is none.
  T* GetComponentOrDie(absl::string_view name) const {
    T* component = GetComponent(name);
    CHECK(component) << "Unable to get " << GroupName() << " "
                     << "for spec: '" << name << "' "
                     << "Existing short names: '"
                     << component_factory_internal::ShortNamesForLog(GetShortNames()) << "'.";
    return component;
  }

  // The short names, sorted.
  std::set<std::string> GetShortNames() const {
    absl::ReaderMutexLock lock(&mutex_);
    std::set<std::string> names;
    for (const auto& entry : shortnames_) names.insert(entry.first);
    return names;
  }

  // The mutex of `spec`, made on first request; it lives until Clear.
  absl::Mutex* GetMutexForSpec(absl::string_view spec) const {
    absl::MutexLock lock(&mutex_);
    std::unique_ptr<absl::Mutex>& spec_mutex = spec_mutexes_[spec];
    if (spec_mutex == nullptr) spec_mutex = std::make_unique<absl::Mutex>();
    return spec_mutex.get();
  }

  // Takes ownership of `component` (whose spec is installed) under `spec` and its short name.
  // INVALID_ARGUMENT "Double insertion of ..." when either is taken; then nothing is recorded and
  // the caller keeps the component.
  absl::Status RegisterComponent(absl::string_view spec, T* component) {
    const std::string short_name = component->GetShortName();
    absl::MutexLock lock(&mutex_);
    if (components_.contains(spec)) {
      return absl::InvalidArgumentError(
          absl::StrCat("Double insertion of ", GroupName(), " '", spec, "'"));
    }
    if (shortnames_.contains(short_name)) {
      std::set<std::string> names;
      for (const auto& entry : shortnames_) names.insert(entry.first);
      return absl::InvalidArgumentError(absl::StrCat(
          "Double insertion of ", GroupName(), " '", spec, "' and short name '", short_name,
          "'. Short names must be unique. ", "Check if you have used the short name '",
          short_name, "' twice ", "in your list of component specs. Existing short names: ",
          component_factory_internal::ShortNamesForLog(names)));
    }
    components_.emplace(std::string(spec), std::unique_ptr<T>(component));
    shortnames_.emplace(short_name, std::string(spec));
    return absl::OkStatus();
  }

  // Deletes every component and spec mutex, then calls `callback` when given. No creation may
  // run at the same time.
  void Clear(const std::function<void()>& callback) {
    absl::MutexLock lock(&mutex_);
    components_.clear();
    spec_mutexes_.clear();
    shortnames_.clear();
    if (callback) callback();
  }

  // Calls `method` with `args` on every component, under the reader lock.
  template <typename... Params, typename... Args>
  void Apply(void (T::*method)(Params...), Args&&... args) {
    absl::ReaderMutexLock lock(&mutex_);
    for (auto& entry : components_) ((*entry.second).*method)(std::forward<Args>(args)...);
  }

  // The process-wide factory, never destroyed.
  static ComponentFactory* GetSingletonFactory() {
    static ComponentFactory* const factory = new ComponentFactory;
    return factory;
  }

  // The current shared factory (see component_factory_internal::GetOrCreateShared).
  static std::shared_ptr<ComponentFactory> GetSharedFactory() {
    return component_factory_internal::GetOrCreateShared<ComponentFactory>();
  }

 private:
  static const char* GroupName() { return NLPComponentGroupNameOrDie<T>(); }

  absl::flat_hash_map<std::string, std::unique_ptr<T>> components_ ABSL_GUARDED_BY(mutex_);
  absl::flat_hash_map<std::string, std::string> shortnames_ ABSL_GUARDED_BY(mutex_);
  mutable absl::Mutex mutex_;
  mutable absl::flat_hash_map<std::string, std::unique_ptr<absl::Mutex>> spec_mutexes_
      ABSL_GUARDED_BY(mutex_);
};

// The factory of preprocessing components, with a process-wide shared copy and the collection
// of the components' counters.
class PreprocComponentFactory : public ComponentFactory<PreprocComponent> {
 public:
  PreprocComponentFactory() = default;
  ~PreprocComponentFactory() override = default;

  static PreprocComponentFactory* GetSingletonFactory();

  // The shared preprocessing factory: alive while someone holds it; after the last holder let go
  // the next call makes a new, empty one.
  static std::shared_ptr<PreprocComponentFactory> GetSharedFactory();

  // Adds every component's counters to `counters` and empties them.
  void ExtractAndClearCounters(PreprocComponent::CounterMap* counters);
};

}  // namespace nlp

#endif  // NLP_COMPONENTS_COMPONENT_FACTORY_H_
