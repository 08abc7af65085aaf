/*
 * Keeps one process-wide map from "group::type" keys to creator function pointers, and answers
 * look-ups, creations and listings against it. RegisterComponent first makes sure the mutex exists
 * through RunModuleInitOnce, then inserts or overwrites a key while holding that mutex.
 * FindCreator, which serves both IsValidName and TryCreateByName, reads the map without locking
 * and stops the process if the map is empty. CreateByName is TryCreateByName plus a fatal report
 * that names the group's keys, taken from ListComponents, which scans the sorted map from the
 * group prefix onward.
 */
#include "nlp/common/internal/nlp_component_registrar.h"

#include <map>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/synchronization/mutex.h"
#include "base/vorpex_once.h"

namespace {

using CreatorMap = std::map<std::string, NLPComponentRegistrarImpl::Creator, std::less<>>;

// Built on first use and never destroyed, so registrations from static initialisers in any
// order are safe and the table outlives every static destructor.
CreatorMap* creators() {
  static CreatorMap* const table = new CreatorMap;
  return table;
}

// Guards insertions into the table; created by the module initialiser.
absl::Mutex* creators_lock = nullptr;
VorpexOnceControlWord module_init{0};
constexpr uint32_t kOnceDone = 221;

void InitModule() { creators_lock = new absl::Mutex; }

void RunModuleInitOnce() {
  // Once the control word reads kOnceDone the init call is skipped. The acquire load keeps the
  // later read of creators_lock from moving ahead of this check.
  if (module_init.load(std::memory_order_acquire) != kOnceDone) {
    VorpexOnceInternalInitSchedCoopAndKernel(&module_init, &InitModule);
  }
}

std::string MakeKey(absl::string_view group, absl::string_view type) {
  // Example: ("nlp_test::Listed", "Zeta") gives "nlp_test::Listed::Zeta". Different splits can
  // produce one key: ("a::b", "c") and ("a", "b::c") both give "a::b::c".
  return absl::StrCat(group, NLPComponentRegistrarImpl::kGroupSeparator, type);
}

// The creator of `key`, or null. Look-ups run after static initialisation, so no lock.
NLPComponentRegistrarImpl::Creator FindCreator(const std::string& key) {
  RunModuleInitOnce();
  const CreatorMap& table = *creators();
  // This fires for every look-up on an empty table, IsValidName included, so an unknown name can
  // only answer false once something has been registered.
  CHECK(!table.empty()) << "No NLP components ever registered when asking for " << key;
  auto it = table.find(key);
  return it == table.end() ? nullptr : it->second;
}

absl::string_view OrEmpty(const char* text) {
  // Constructing a string_view from a null pointer is undefined, so a null text becomes the empty
  // view and registers under an empty group or type.
  return text == nullptr ? absl::string_view() : absl::string_view(text);
}

}  // namespace

void NLPComponentRegistrarImpl::RegisterComponent(const char* group, const char* type,
                                                  Creator creator) {
  VLOG(1) << "Registering NLPComponent '" << OrEmpty(type) << "' with group name '"
          << OrEmpty(group) << "'";
  RunModuleInitOnce();
  absl::MutexLock lock(creators_lock);
  // insert_or_assign replaces the creator of an existing key, so the later registration wins;
  // inserted is false only for a duplicate.
  auto [it, inserted] = creators()->insert_or_assign(MakeKey(OrEmpty(group), OrEmpty(type)),
                                                     creator);
  if (!inserted) {
    LOG(ERROR) << "Duplicate NLPComponent '" << OrEmpty(type) << "' with group name '"
               << OrEmpty(group) << "'.";
  }
}

bool NLPComponentRegistrarImpl::IsValidName(const char* group, const char* type) {
  return FindCreator(MakeKey(OrEmpty(group), OrEmpty(type))) != nullptr;
}

RegistrableNLPComponent* NLPComponentRegistrarImpl::TryCreateByName(absl::string_view group,
                                                                    absl::string_view type) {
  Creator creator = FindCreator(MakeKey(group, type));
  return creator == nullptr ? nullptr : creator();
}

RegistrableNLPComponent* NLPComponentRegistrarImpl::CreateByName(absl::string_view group,
                                                                 absl::string_view type) {
  RegistrableNLPComponent* component = TryCreateByName(group, type);
  if (component == nullptr) {
    LOG(FATAL) << "Failed to create " << group << " of type " << type << "; registered " << group
               << " members are: " << absl::StrJoin(ListComponents(group), ", ");
  }
  return component;
}

std::vector<std::string> NLPComponentRegistrarImpl::ListComponents(absl::string_view group) {
  // The separator is part of the prefix, so group "nlp_test::Test" matches "nlp_test::Test::Only"
  // but not "nlp_test::TestComponent::Alpha".
  const std::string prefix = absl::StrCat(group, kGroupSeparator);
  std::vector<std::string> keys;
  const CreatorMap& table = *creators();
  // Keys that share the prefix are contiguous in the sorted map and start at lower_bound, so the
  // loop stops at the first key without the prefix. There is no lock and no empty check here: an
  // empty table gives an empty list.
  for (auto it = table.lower_bound(prefix); it != table.end(); ++it) {
    if (!absl::StartsWith(it->first, prefix)) break;
    keys.push_back(it->first);
  }
  return keys;
}
