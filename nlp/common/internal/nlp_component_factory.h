// The layer between the component registry, which only knows exact keys, and the factories that
// pipelines use. It turns a requested type name into a registered one, creates uninitialised
// instances, and keeps process-wide shared instances counted by their spec.
//
//   NLPComponentFactoryImpl          static helpers and the shared-instance maps
//   NLPComponentFactoryWithStatus<T> base of the status-returning factories of group T
//   NLPComponentFactory<T>           create-and-initialise and shared creation for group T
//
// Type matching tries, in order: the type as given; the type followed by the factory's suffix;
// that with its first character in ASCII upper case; the whole type in ASCII upper case followed
// by the suffix. With the suffix "PostprocComponent", "latin" finds "LatinPostprocComponent".
//
// A shared instance is keyed by group, "::", registered type, ":" and the option string exactly
// as given, so options in another order make another instance. It is created and initialised
// once, by the first caller, and lives until its last release (in practice, the process).
//
// Thread-safety: every operation may be called from any thread once static initialisation is
// over. Shared creation, its first initialisation and release are serialised by one mutex; type
// matching and non-shared creation take no lock.
#ifndef NLP_COMMON_INTERNAL_NLP_COMPONENT_FACTORY_H_
#define NLP_COMMON_INTERNAL_NLP_COMPONENT_FACTORY_H_

#include <string>
#include <utility>

#include "absl/log/check.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "nlp/common/internal/nlp_component_registrar.h"
#include "nlp/common/public/nlp_component_registrar.h"

namespace nlp {

class NLPComponentFactoryImpl {
 public:
  // Splits `spec` at its first ":" into type and options (no ":" gives empty options). Returns
  // whether the type is not empty. Both outputs are required.
  static bool ParseSpec(absl::string_view spec, std::string* type, std::string* options);

  // Finds the registered spelling of `type` in `group` (see the file comment) and stores it in
  // `valid_type` when that is given. Logs a WARNING listing the group's types when nothing
  // matches, and returns false.
  static bool FindValidTypeImpl(const std::string& group, const std::string& type,
                                const std::string& suffix, std::string* valid_type);

  // Returns the shared instance of the key made of `group`, `type` and `options`, creating it
  // when needed; `*is_new` (required) tells whether this call created it. Returns null, storing
  // nothing, when the registry has no such type. Each non-null return counts one use. The caller
  // holds create_shared_lock().
  static RegistrableNLPComponent* CreateSharedNoInitializeImpl(absl::string_view group,
                                                               absl::string_view type,
                                                               absl::string_view options,
                                                               bool* is_new);

  // The shared key: group, "::", type, ":" and options.
  static std::string FullName(absl::string_view group, absl::string_view type,
                              absl::string_view options);

  // Drops one use of a shared instance and deletes it with its last use. Returns false, logging
  // an ERROR, for a pointer that is not a shared instance.
  static bool ReleaseSharedImpl(RegistrableNLPComponent* component);

  // Serialises shared creation, first initialisation and release.
  static absl::Mutex* create_shared_lock();
};

// The group name of T; stops the process when T's group was never declared.
template <typename T>
const char* NLPComponentGroupNameOrDie() {
  const char* group = NLPComponentRegistrar<T>::kGroupName;
  CHECK(group) << "Did you forget to include DEFINE_NLP_COMPONENT_REGISTRAR_GROUP()?";
  return group;
}

// Base of the status-returning factories of group T.
template <typename T>
class NLPComponentFactoryWithStatus {
 public:
  explicit NLPComponentFactoryWithStatus(std::string type_suffix = std::string())
      : type_suffix_(std::move(type_suffix)) {}
  virtual ~NLPComponentFactoryWithStatus() = default;

  // Finds the registered spelling of `type` in T's group (see the file comment).
  bool FindValidType(const std::string& type, std::string* valid_type) const {
    return NLPComponentFactoryImpl::FindValidTypeImpl(NLPComponentGroupNameOrDie<T>(), type,
                                                      type_suffix_, valid_type);
  }

  // A new uninitialised instance of the matched type (owned by the caller), or null.
  T* CreateNoInitialize(const std::string& type) {
    std::string valid_type;
    if (!FindValidType(type, &valid_type)) return nullptr;
    return NLPComponentRegistrar<T>::TryCreateByName(valid_type);
  }

 protected:
  // Text that type matching may append to a requested type.
  std::string type_suffix_;
};

// The classic factory of group T: creates and initialises instances, or shares them. T has an
// `Initialize(const std::string& options)` whose result this factory ignores.
template <typename T>
class NLPComponentFactory {
 public:
  explicit NLPComponentFactory(std::string type_suffix = std::string())
      : type_suffix_(std::move(type_suffix)) {}
  virtual ~NLPComponentFactory() = default;

  virtual bool FindValidType(const std::string& type, std::string* valid_type) const {
    return NLPComponentFactoryImpl::FindValidTypeImpl(NLPComponentGroupNameOrDie<T>(), type,
                                                      type_suffix_, valid_type);
  }

  // Creates from "type:options" and initialises with the options; null for an empty or unknown
  // type. The instance is returned (owned by the caller) whatever Initialize reports.
  virtual T* Create(const std::string& spec, std::string* valid_type) {
    std::string type, options;
    if (!NLPComponentFactoryImpl::ParseSpec(spec, &type, &options)) return nullptr;
    return Create(type, options, valid_type);
  }
  virtual T* Create(const std::string& type, const std::string& options,
                    std::string* valid_type) {
    T* component = CreateNoInitialize(type, valid_type);
    if (component != nullptr) static_cast<void>(component->Initialize(options));
    return component;
  }
  virtual T* Create(const std::string& spec) { return Create(spec, nullptr); }
  virtual T* Create(const std::string& type, const std::string& options) {
    return Create(type, options, nullptr);
  }

  // Returns the one shared instance for T's group, the matched type and `options`, created and
  // initialised by the first caller; null for an unknown type. Not owned by the caller.
  virtual T* CreateShared(const std::string& type, const std::string& options,
                          std::string* valid_type) {
    std::string valid;
    if (!FindValidType(type, &valid)) return nullptr;
    if (valid_type != nullptr) *valid_type = valid;
    absl::MutexLock lock(NLPComponentFactoryImpl::create_shared_lock());
    bool is_new = false;
    T* component = static_cast<T*>(NLPComponentFactoryImpl::CreateSharedNoInitializeImpl(
        NLPComponentGroupNameOrDie<T>(), valid, options, &is_new));
    if (is_new && component != nullptr) static_cast<void>(component->Initialize(options));
    return component;
  }
  virtual T* CreateShared(const std::string& spec, std::string* valid_type) {
    std::string type, options;
    if (!NLPComponentFactoryImpl::ParseSpec(spec, &type, &options)) return nullptr;
    return CreateShared(type, options, valid_type);
  }
  virtual T* CreateShared(const std::string& type, const std::string& options) {
    return CreateShared(type, options, nullptr);
  }
  virtual T* CreateShared(const std::string& spec) { return CreateShared(spec, nullptr); }

  // A new uninitialised instance of the matched type (owned by the caller), or null; stores the
  // matched type in `valid_type` when given.
  virtual T* CreateNoInitialize(const std::string& type, std::string* valid_type) {
    std::string valid;
    if (!FindValidType(type, &valid)) return nullptr;
    if (valid_type != nullptr) *valid_type = valid;
    return NLPComponentRegistrar<T>::TryCreateByName(valid);
  }
  virtual T* CreateNoInitialize(const std::string& type) {
    return CreateNoInitialize(type, nullptr);
  }

 protected:
  // Text that type matching may append to a requested type.
  std::string type_suffix_;
};

}  // namespace nlp

#endif  // NLP_COMMON_INTERNAL_NLP_COMPONENT_FACTORY_H_
