/*
 * Each Registry keeps, per name, an unowned object pointer and the cleaned path of the file that
 * registered it, in a lock-free hash map. At construction it links itself into a process-wide list
 * under a mutex. A repeat registration is judged by cleaned path: differently spelled paths to one
 * file count as the same file, and a different file stops the process. AliasRegistry applies the
 * same rule to alias-to-name pairs and also requires the same target name. The listing functions
 * copy the keys out and sort them.
 */
#include "util/registration/registerer.h"

#include <algorithm>

#include "absl/log/check.h"
#include "file/base/path.h"

namespace util_registration {
namespace internal {

ABSL_CONST_INIT absl::Mutex Registry::registries_mutex_(absl::kConstInit);
const Registry* Registry::registries_list_ = nullptr;

namespace {

template <typename Table>
std::vector<std::string> SortedKeys(const Table& table) {
  std::vector<std::string> keys;
  for (auto it = table.begin(); it != table.end(); ++it) keys.push_back(it->first);
  std::sort(keys.begin(), keys.end());
  return keys;
}

}  // namespace

Registry::Registry() {
  absl::MutexLock lock(&registries_mutex_);
  // Each new registry is pushed on the front of the list, which is why GetAllRegistries yields the
  // newest first.
  next_ = registries_list_;
  registries_list_ = this;
}

bool Registry::Insert(absl::string_view name, void* object, absl::string_view filename) {
  std::string canonical_filename = file::CleanPath(filename);
  // try_emplace leaves an existing entry untouched, so on a repeat the first object and path stay.
  auto [iter, inserted] = objects_.try_emplace(name, object, canonical_filename);
  if (inserted) return true;
  // Both paths are cleaned, so "dir/./x.cc" equals "dir/x.cc" and such a repeat returns false
  // instead of dying.
  CHECK(iter->second.filename == canonical_filename)
      << ": Object " << name << " is defined in different files. Please fix the name conflict.";
  return false;
}

const Registry::ObjectAndMetadata& Registry::Lookup(absl::string_view name) const {
  auto item = objects_.find(name);
  CHECK(item != objects_.end())
      << ": Object \"" << name
      << "\" hasn't been defined; maybe you forgot to link the library containing this class, or "
         "BUILD rule of the library is missing \"alwayslink = 1\"? This could also occur as the "
         "result of the job being killed by Kelp (especially if the error was sporadic).";
  return item->second;
}

bool Registry::Contains(absl::string_view name) const { return objects_.find(name) != objects_.end(); }

void* Registry::Erase(absl::string_view name) {
  // An absent name gives a null entry, which becomes a null result.
  auto* entry = objects_.FindAndErase(name);
  return entry == nullptr ? nullptr : entry->second.object;
}

std::vector<std::string> Registry::GetNames() const { return SortedKeys(objects_); }

std::vector<const Registry*> Registry::GetAllRegistries() {
  absl::MutexLock lock(&registries_mutex_);
  std::vector<const Registry*> all;
  for (const Registry* r = registries_list_; r != nullptr; r = r->next_) all.push_back(r);
  return all;
}

void AliasRegistry::Insert(absl::string_view alias, absl::string_view name,
                           absl::string_view filename) {
  std::string canonical_filename = file::CleanPath(filename);
  auto [iter, inserted] =
      aliases_.try_emplace(alias, std::string(name), canonical_filename);
  if (inserted) return;
  // The file is checked before the name, so an alias that conflicts in both reports the file.
  CHECK(iter->second.second == canonical_filename)
      << ": Alias " << alias << " is defined in two different files. Please fix the alias conflict.";
  CHECK(iter->second.first == name)
      << ": Alias " << alias << " was defined for two different names. Please fix the alias conflict.";
}

const std::string& AliasRegistry::Lookup(absl::string_view alias) const {
  auto item = aliases_.find(alias);
  CHECK(item != aliases_.end())
      << ": Alias " << alias
      << " hasn't been defined; maybe you forgot to link the library containing this class, or "
         "BUILD rule of the library is missing \"alwayslink = 1\"?";
  return item->second.first;
}

bool AliasRegistry::Contains(absl::string_view alias) const {
  return aliases_.find(alias) != aliases_.end();
}

void AliasRegistry::GetAliases(std::vector<std::string>* aliases) const {
  CHECK(aliases);
  *aliases = SortedKeys(aliases_);
}

}  // namespace internal
}  // namespace util_registration
