// Process-wide registries of factories, filled by static registration objects and looked up by
// alias. The decoder creates its feature functions this way:
//
//   static varok::base::RegistererWrapper<varok_mt::FeatureFunctionRegisterer, OfflinePhrase>
//       registration("OfflinePhrase", "OFFLINE_PHRASE", __FILE__, 0);
//   ...
//   varok_mt::FeatureFunction* ff =
//       varok_mt::FeatureFunctionRegisterer::CreateByAlias("OFFLINE_PHRASE", spec);
//
// Each instantiation of `Registerer` has its own maps: name -> (factory, source file),
// alias -> name and name -> metadata. The maps are made on first use and never freed.
//
// Errors: a name or alias registered twice, an unknown alias and an empty factory are programming
// errors and stop the process.
//
// Thread-safety: registration and unregistration take one process-wide mutex. Lookups take no
// lock; they rely on every registration being made during static initialisation.
#ifndef NLP_VAROK_BASE_REGISTERER_H_
#define NLP_VAROK_BASE_REGISTERER_H_

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

#include "absl/base/call_once.h"
#include "absl/log/check.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"

namespace varok {
namespace base {

// The mutex that serialises registration in every registry. Never destroyed, so registrations
// destroyed at exit can still take it.
absl::Mutex& RegistryMutex();

// Registers `factory` under `name` and `alias` for the life of the object.
template <typename Fn, typename Meta>
class Registerer {
 public:
  // Stops the process when the name, alias or metadata entry is already taken.
  Registerer(absl::string_view name, absl::string_view alias, absl::string_view file,
             const Meta& meta, Fn factory)
      : name_(name), alias_(alias) {
    InitMaps();
    absl::MutexLock lock(&RegistryMutex());
    auto r = objects_->emplace(name_, std::make_pair(std::move(factory), std::string(file)));
    CHECK(r.second) << "Object " << name_ << " is defined in multiple files.";
    CHECK(aliases_->emplace(alias_, name_).second) << "Alias " << alias_ << " registered twice.";
    CHECK(metadata_->emplace(name_, meta).second);
  }
  Registerer(const Registerer&) = delete;
  Registerer& operator=(const Registerer&) = delete;

  // Removes the name, its metadata and the alias.
  ~Registerer() {
    absl::MutexLock lock(&RegistryMutex());
    objects_->erase(name_);
    metadata_->erase(name_);
    aliases_->erase(alias_);
  }

  // The factory registered under `alias`; stops the process when there is none.
  static const Fn& GetByAlias(const std::string& alias) {
    InitMaps();
    auto al = aliases_->find(alias);
    CHECK(al != aliases_->end()) << "Undefined alias \"" << alias << "\"";
    auto it = objects_->find(al->second);
    CHECK(it != objects_->end()) << "Undefined object \"" << al->second << "\".";
    return it->second.first;
  }

 private:
  using ObjectMap = std::unordered_map<std::string, std::pair<Fn, std::string>>;
  using AliasMap = std::unordered_map<std::string, std::string>;
  using MetadataMap = std::unordered_map<std::string, Meta>;

  static void InitMaps() {
    absl::call_once(init_, [] {
      objects_ = new ObjectMap;
      objects_->max_load_factor(1.0);
      aliases_ = new AliasMap;
      aliases_->max_load_factor(1.0);
      metadata_ = new MetadataMap;
      metadata_->max_load_factor(1.0);
    });
  }

  static ObjectMap* objects_;
  static AliasMap* aliases_;
  static MetadataMap* metadata_;
  static absl::once_flag init_;

  std::string name_;
  std::string alias_;
};

template <typename Fn, typename Meta>
typename Registerer<Fn, Meta>::ObjectMap* Registerer<Fn, Meta>::objects_ = nullptr;
template <typename Fn, typename Meta>
typename Registerer<Fn, Meta>::AliasMap* Registerer<Fn, Meta>::aliases_ = nullptr;
template <typename Fn, typename Meta>
typename Registerer<Fn, Meta>::MetadataMap* Registerer<Fn, Meta>::metadata_ = nullptr;
template <typename Fn, typename Meta>
absl::once_flag Registerer<Fn, Meta>::init_;

// A registry of factory functions that take a `Spec` and return a new `Product` (owned by the
// caller).
template <typename Product, typename Meta, typename Spec>
class FactoryRegisterer : public Registerer<std::function<Product*(Spec)>, Meta> {
 public:
  using ProductType = Product;
  using MetaType = Meta;
  using SpecType = Spec;
  using Fn = std::function<Product*(Spec)>;
  using FactoryFunction = Product* (*)(Spec);

  // A null `factory` registers an empty factory, which `CreateByAlias` refuses.
  FactoryRegisterer(absl::string_view name, absl::string_view alias, absl::string_view file,
                    const Meta& meta, FactoryFunction factory)
      : Registerer<Fn, Meta>(name, alias, file, meta, factory ? Fn(factory) : Fn()) {}

  // Calls the factory registered under `alias` with a copy of `spec`. An unknown alias or an
  // empty factory stops the process.
  static Product* CreateByAlias(const std::string& alias, Spec spec) {
    const Fn& factory = Registerer<Fn, Meta>::GetByAlias(alias);
    CHECK(factory) << "Empty factory registered under alias \"" << alias << "\"";
    return factory(std::move(spec));
  }
};

// Factory functions that construct a class from a spec.
template <typename Product, typename Meta, typename Spec>
struct ClassRegisterer {
  template <typename T>
  static Product* Create(Spec spec) {
    return new T(std::move(spec));
  }
};

// Registers `T`'s constructor in the registry `FactoryRegistererT` for the life of the object.
template <typename FactoryRegistererT, typename T>
class RegistererWrapper : public FactoryRegistererT {
 public:
  RegistererWrapper(absl::string_view name, absl::string_view alias, absl::string_view file,
                    const typename FactoryRegistererT::MetaType& meta)
      : FactoryRegistererT(
            name, alias, file, meta,
            &ClassRegisterer<typename FactoryRegistererT::ProductType,
                             typename FactoryRegistererT::MetaType,
                             typename FactoryRegistererT::SpecType>::template Create<T>) {}
};

}  // namespace base
}  // namespace varok

#endif  // NLP_VAROK_BASE_REGISTERER_H_
