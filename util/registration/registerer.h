// Name-keyed class registries. Pluggable classes register a creator under their name while the
// library's static initialisers run; callers create instances by a name that comes from
// configuration.
//
//   class Greeter { ... };
//   using GreeterRegisterer = util_registration::FactoryRegisterer<Greeter*>;
//   // In hello_greeter.cc:
//   static const auto kToken = util_registration::internal::RegisterStatically<GreeterRegisterer>(
//       "HelloGreeter", __FILE__,
//       util_registration::ClassRegisterer<Greeter>::Create<HelloGreeter>);
//   // Anywhere:
//   std::unique_ptr<Greeter> g(GreeterRegisterer::CreateByNameOrDie("HelloGreeter"));
//
// The registries are written at load time and read from any thread without locks. A name
// registered twice from the same source file keeps the first creator; from two different files it
// stops the process. Creating by a name that was never registered stops the process: callers
// handling names from data ask `Contains` first.
#ifndef UTIL_REGISTRATION_REGISTERER_H_
#define UTIL_REGISTRATION_REGISTERER_H_

#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/internal/hash_function_defaults.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "platform/city_hash.h"
#include "util/vtl/lockfree_hashtable.h"

namespace util_registration {
namespace internal {

// Maps a name to an opaque object and the (cleaned) path of the source file that registered it.
// Registries are linked into a process-wide list and are never destroyed.
class Registry {
 public:
  struct ObjectAndMetadata {
    ObjectAndMetadata(void* object, std::string filename)
        : object(object), filename(std::move(filename)) {}
    void* object;          // Not owned or interpreted by the registry.
    std::string filename;  // file::CleanPath of the registering source file.
  };

  Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Adds the entry and returns true when `name` is new. Returns false and changes nothing when it
  // is present from the same source file (the caller keeps ownership of `object`). Stops the
  // process when it is present from another file.
  bool Insert(absl::string_view name, void* object, absl::string_view filename);

  // The entry of `name`; stops the process when it is not registered.
  const ObjectAndMetadata& Lookup(absl::string_view name) const;

  bool Contains(absl::string_view name) const;

  // Removes the entry and returns its object, or null when `name` is absent.
  void* Erase(absl::string_view name);

  // All names, sorted byte-wise.
  std::vector<std::string> GetNames() const;

  // Every registry of the process, newest first.
  static std::vector<const Registry*> GetAllRegistries();

 private:
  using Table = vtl::LockFreeHashMap<std::string, ObjectAndMetadata,
                                     absl::container_internal::StringHash,
                                     absl::container_internal::StringEq>;
  Table objects_;
  const Registry* next_ = nullptr;

  static absl::Mutex registries_mutex_;
  static const Registry* registries_list_ ABSL_GUARDED_BY(registries_mutex_);
};

// Maps an alias to the registered name it stands for, with the file that declared the alias.
class AliasRegistry {
 public:
  AliasRegistry() = default;
  AliasRegistry(const AliasRegistry&) = delete;
  AliasRegistry& operator=(const AliasRegistry&) = delete;

  // Adds `alias` for `name`. The same alias again from the same file for the same name is
  // ignored; any other repeat stops the process.
  void Insert(absl::string_view alias, absl::string_view name, absl::string_view filename);

  // The name `alias` stands for; stops the process when it was never declared.
  const std::string& Lookup(absl::string_view alias) const;

  bool Contains(absl::string_view alias) const;

  // Replaces the contents of `aliases` (not null) with every alias, sorted byte-wise.
  void GetAliases(std::vector<std::string>* aliases) const;

 private:
  using Table = vtl::LockFreeHashMap<std::string, std::pair<std::string, std::string>,
                                     NUVIOx_util_hash::StringHash,
                                     absl::container_internal::StringEq>;
  Table aliases_;
};

// Allocates a registry object with cache-line alignment; never freed.
template <typename T>
T& NewImmortal() {
  void* memory = ::operator new(sizeof(T), std::align_val_t{64});
  return *new (memory) T();
}

// The one registry of a creator type, created on first use and never destroyed, so it works from
// any static initialiser and during process exit.
template <typename Creator>
Registry& GetRegistry() {
  static Registry& registry = NewImmortal<Registry>();
  return registry;
}

// The one alias registry of a base class, created and kept like GetRegistry.
template <typename Base>
AliasRegistry& GetAliasRegistry() {
  static AliasRegistry& registry = NewImmortal<AliasRegistry>();
  return registry;
}

// An empty value; a static object of this type in the registering file makes the registration
// run during static initialisation.
struct StaticRegistrationToken {};

}  // namespace internal

// Creators: the address of `ClassRegisterer<Base, Args...>::Create<T>` is what class T registers.
template <typename Base, typename... Args>
struct ClassRegisterer {
  template <typename T>
  static Base* Create(Args... args) {
    return new T(std::forward<Args>(args)...);
  }
};

// Lookup of a creator by name in the registry of its creator type.
template <typename Creator>
struct Registerer {
  using CreatorFunction = Creator;

  // Stops the process when `name` is not registered.
  static const Creator& GetByNameOrDie(absl::string_view name) {
    return *static_cast<const Creator*>(internal::GetRegistry<Creator>().Lookup(name).object);
  }

  static bool Contains(absl::string_view name) {
    return internal::GetRegistry<Creator>().Contains(name);
  }

  static std::vector<std::string> GetNames() { return internal::GetRegistry<Creator>().GetNames(); }
};

template <typename BasePointer, typename... Args>
struct FactoryRegisterer;

// The registerer of a base class whose creators take `Args`.
template <typename Base, typename... Args>
struct FactoryRegisterer<Base*, Args...> : Registerer<std::function<Base*(Args...)>> {
  using CreatorFunction = std::function<Base*(Args...)>;
  using Base_t = Base;

  // Creates an instance of the class registered as `name`; the caller owns it. Stops the process
  // when `name` is not registered.
  static Base* CreateByNameOrDie(absl::string_view name, Args... args) {
    return Registerer<CreatorFunction>::GetByNameOrDie(name)(std::forward<Args>(args)...);
  }
};

namespace internal {

// Registers `creator` under `name` for `filename`. When the name is already registered from the
// same file the new creator is dropped and the first one stays.
template <typename BaseRegisterer>
StaticRegistrationToken RegisterStatically(absl::string_view name, absl::string_view filename,
                                           typename BaseRegisterer::CreatorFunction creator) {
  using Creator = typename BaseRegisterer::CreatorFunction;
  auto* stored = new Creator(std::move(creator));
  if (!GetRegistry<Creator>().Insert(name, stored, filename)) delete stored;
  return StaticRegistrationToken();
}

}  // namespace internal
}  // namespace util_registration

#endif  // UTIL_REGISTRATION_REGISTERER_H_
