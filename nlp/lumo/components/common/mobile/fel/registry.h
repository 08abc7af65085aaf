// Registries of classes created by name. Each family T (a feature function family, a transition
// system, a model provider) derives from RegisterableClass<T>, which owns one process-wide
// ComponentRegistry<T> named by RegisterableClass<T>::kRegistryName. Concrete classes enter it
// at program start:
//
//   LUMO_REGISTER_CLASS_COMPONENT(SentenceFeatureFunction, "word", WordFeature);
//   std::unique_ptr<SentenceFeatureFunction> f(SentenceFeatureFunction::Create("word"));
//
// Registrations run during static initialisation inside the library, which is linked whole, so
// they survive the link. Lookups after start-up take no lock.
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_REGISTRY_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_REGISTRY_H_

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "nlp/lumo/components/common/mobile/lite_logging.h"

namespace nlp_lumo {
namespace mobile {
namespace internal {

// A singly linked list of (name, factory) entries; new entries go to the front. Names are not
// copied: registered names are string literals.
template <typename T>
class ComponentRegistry {
 public:
  using Factory = T* (*)();

  explicit ComponentRegistry(const char* name) : name_(name) {}
  ComponentRegistry(const ComponentRegistry&) = delete;
  ComponentRegistry& operator=(const ComponentRegistry&) = delete;

  const char* name() const { return name_; }

  // Adds `factory` under `name`. A name already present logs "Duplicate component: <name>" and
  // gives false; the first entry stays.
  bool Add(const char* name, Factory factory) {
    std::lock_guard<std::mutex> lock(add_mutex_);
    if (Find(name) != nullptr) {
      LUMO_LITE_LOG(ERROR) << "Duplicate component: " << name;
      return false;
    }
    head_.store(new Entry{name, factory, head_.load(std::memory_order_relaxed)},
                std::memory_order_release);
    return true;
  }

  // The factory registered under `name`; null, with "Unknown <registry> component: <name>"
  // logged, when there is none.
  Factory Lookup(const char* name) const {
    const Entry* entry = Find(name);
    if (entry == nullptr) {
      LUMO_LITE_LOG(ERROR) << "Unknown " << name_ << " component: " << name;
      return nullptr;
    }
    return entry->factory;
  }

 private:
  // Entries live for the whole process.
  struct Entry {
    const char* name;
    Factory factory;
    const Entry* next;
  };

  const Entry* Find(const char* name) const {
    for (const Entry* e = head_.load(std::memory_order_acquire); e != nullptr; e = e->next) {
      if (std::strcmp(e->name, name) == 0) return e;
    }
    return nullptr;
  }

  const char* const name_;
  std::atomic<const Entry*> head_{nullptr};
  std::mutex add_mutex_;
};

}  // namespace internal

// Base of every class created by name. Each family defines its registry name by specialising
// kRegistryName in one .cc file (and declaring the specialisation beside the family).
template <typename T>
class RegisterableClass {
 public:
  using Registry = internal::ComponentRegistry<T>;

  virtual ~RegisterableClass() = default;

  static const char* const kRegistryName;

  // The family's registry, created on first use.
  static Registry* registry() {
    static Registry* const instance = new Registry(kRegistryName);
    return instance;
  }

  // A new object of the class registered under `name` (the caller owns it), or null with
  // "Unknown RegisterableClass <name>" logged after the registry's own message.
  static T* Create(const std::string& name) {
    const typename Registry::Factory factory = registry()->Lookup(name.c_str());
    if (factory == nullptr) {
      LUMO_LITE_LOG(ERROR) << "Unknown RegisterableClass " << name;
      return nullptr;
    }
    return factory();
  }
};

// Enters class C of family T under `name`; logs "Problem registering <name>" when the name is
// taken. Returns whether it was entered.
template <typename T, typename C>
bool RegisterComponent(const char* name) {
  const bool added = RegisterableClass<T>::registry()->Add(name, []() -> T* { return new C(); });
  if (!added) LUMO_LITE_LOG(ERROR) << "Problem registering " << name;
  return added;
}

}  // namespace mobile
}  // namespace nlp_lumo

#define LUMO_REGISTRATION_CONCAT_INNER(a, b) a##b
#define LUMO_REGISTRATION_CONCAT(a, b) LUMO_REGISTRATION_CONCAT_INNER(a, b)

// Registers class `cls` of family `base` under the string literal `component_name` once, during
// static initialisation. Use at namespace scope in a .cc file.
#define LUMO_REGISTER_CLASS_COMPONENT(base, component_name, cls)                        \
  [[maybe_unused]] static const bool LUMO_REGISTRATION_CONCAT(lumo_registered_, __LINE__) = \
      ::nlp_lumo::mobile::RegisterComponent<base, cls>(component_name)

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_REGISTRY_H_
