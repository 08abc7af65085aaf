/*
 * Backs the component factories with two services. ParseSpec and FindValidTypeImpl turn a
 * "type:options" text into a registered type, trying four spellings in a fixed order.
 * CreateSharedNoInitializeImpl and ReleaseSharedImpl keep process-wide shared instances in two
 * maps guarded by one mutex: a map from the full key to the instance, and a use count per
 * instance. An instance enters both maps together with a count of 1 and leaves both at its last
 * release, just before it is deleted.
 */
#include "nlp/common/internal/nlp_component_factory.h"

#include <cstdint>
#include <map>
#include <string>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/synchronization/mutex.h"
#include "strings/case.h"

namespace nlp {
namespace {

// The shared instances, built on first use so that static initialisers may create them, and
// never destroyed (the instances live until the process ends).
struct SharedComponents {
  // Held by the caller around CreateSharedNoInitializeImpl and taken internally by
  // ReleaseSharedImpl.
  absl::Mutex create_shared_lock_;
  // Full key (see FullName) to instance. std::less<> allows lookup without building another
  // string.
  std::map<std::string, RegistrableNLPComponent*, std::less<>> spec_to_pointer_map_
      ABSL_GUARDED_BY(create_shared_lock_);
  // Uses of each shared instance; an entry exists exactly while its instance is in the key map.
  std::map<RegistrableNLPComponent*, int32_t> pointer_to_count_map_
      ABSL_GUARDED_BY(create_shared_lock_);
};

// The shared state is never destroyed, so shared instances outlive static destruction and a
// release during shutdown still finds the maps.
SharedComponents& Shared() {
  static SharedComponents* const shared = new SharedComponents;
  return *shared;
}

}  // namespace

bool NLPComponentFactoryImpl::ParseSpec(absl::string_view spec, std::string* type,
                                        std::string* options) {
  CHECK(type != nullptr);
  CHECK(options != nullptr);
  // Only the first colon splits, so "T:a=1:b" gives type "T" and options "a=1:b".
  const size_t colon = spec.find(':');
  if (colon == absl::string_view::npos) {
    type->assign(spec.data(), spec.size());
    options->clear();
  } else {
    type->assign(spec.data(), colon);
    options->assign(spec.substr(colon + 1).data(), spec.size() - colon - 1);
  }
  // Both outputs are written even when the type is empty, for example ":x" gives "" and "x" and
  // returns false.
  return !type->empty();
}

bool NLPComponentFactoryImpl::FindValidTypeImpl(const std::string& group,
                                                const std::string& type,
                                                const std::string& suffix,
                                                std::string* valid_type) {
  const std::string with_suffix = type + suffix;
  // The candidates are tried in order and the first registered one wins. For "abc" with suffix
  // "TestComponent" they are "abc", "abcTestComponent", the same with its first letter
  // upper-cased, and "ABCTestComponent".
  const std::string candidates[] = {
      type,
      with_suffix,
      NUVIOx_strings::MakeAsciiTitlecase(with_suffix, ""),
      absl::AsciiStrToUpper(type) + suffix,
  };
  for (const std::string& candidate : candidates) {
    if (NLPComponentRegistrarImpl::IsValidName(group.c_str(), candidate.c_str())) {
      // `valid_type` is written only on a match, so on failure the caller's value is left as it
      // was.
      if (valid_type != nullptr) *valid_type = candidate;
      return true;
    }
  }
  LOG(WARNING) << "Couldn't match type " << type << " in group " << group
               << " (should compile components with 'alwayslink = 1')."
               << " Available types: "
               << absl::StrJoin(NLPComponentRegistrarImpl::ListComponents(group), ",");
  return false;
}

RegistrableNLPComponent* NLPComponentFactoryImpl::CreateSharedNoInitializeImpl(
    absl::string_view group, absl::string_view type, absl::string_view options, bool* is_new) {
  CHECK(is_new != nullptr);
  SharedComponents& shared = Shared();
  // The lookup and the insert must happen under one lock, or two callers could both create an
  // instance for the same key.
  shared.create_shared_lock_.AssertHeld();
  *is_new = false;
  // The options are kept as given, so "x=1:y=2" and "y=2:x=1" are different keys.
  const std::string key = FullName(group, type, options);
  auto found = shared.spec_to_pointer_map_.find(key);
  if (found != shared.spec_to_pointer_map_.end()) {
    // A hit counts one more use; the caller initialises only when `*is_new` is true.
    ++shared.pointer_to_count_map_[found->second];
    return found->second;
  }
  RegistrableNLPComponent* component = NLPComponentRegistrarImpl::TryCreateByName(group, type);
  // A failed creation touches neither map, so a later request tries again.
  if (component == nullptr) return nullptr;
  shared.spec_to_pointer_map_.emplace(key, component);
  shared.pointer_to_count_map_[component] = 1;
  *is_new = true;
  return component;
}

std::string NLPComponentFactoryImpl::FullName(absl::string_view group, absl::string_view type,
                                              absl::string_view options) {
  // For example "g", "T", "a:b" gives "g::T:a:b"; because the options follow the last separator,
  // colons inside them stay intact.
  return absl::StrCat(group, "::", type, ":", options);
}

bool NLPComponentFactoryImpl::ReleaseSharedImpl(RegistrableNLPComponent* component) {
  SharedComponents& shared = Shared();
  // Takes the lock itself, so a caller that already holds create_shared_lock() must not call this,
  // because absl::Mutex is not reentrant.
  absl::MutexLock lock(&shared.create_shared_lock_);
  auto iter = shared.pointer_to_count_map_.find(component);
  if (iter == shared.pointer_to_count_map_.end()) {
    LOG(ERROR) << "Trying to delete non-shared component";
    return false;
  }
  // Entries are erased when their count reaches zero, so a stored count is expected to stay
  // positive.
  CHECK(iter->second > 0) << "Shared component should have been deleted in a previous call";
  // Uses remain, so the instance stays in both maps.
  if (--iter->second > 0) return true;

  bool found = false;
  // The key map is ordered by spec, not by pointer, so finding the instance's entry takes a linear
  // scan.
  for (auto entry = shared.spec_to_pointer_map_.begin();
       entry != shared.spec_to_pointer_map_.end(); ++entry) {
    if (entry->second != component) continue;
    LOG(INFO) << "Delete shared component " << entry->first;
    shared.spec_to_pointer_map_.erase(entry);
    found = true;
    break;
  }
  CHECK(found) << "Component in PointerToCountMap but not in SpecToPointerMap";
  // Both entries are removed before the delete, so a later request for the same key creates and
  // initialises a fresh instance.
  shared.pointer_to_count_map_.erase(iter);
  delete component;
  return true;
}

// Exposed so that the factory templates can hold the same lock around creation and first
// initialisation.
absl::Mutex* NLPComponentFactoryImpl::create_shared_lock() {
  return &Shared().create_shared_lock_;
}

}  // namespace nlp
