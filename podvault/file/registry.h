// A registry of named objects owned by the storage: its backends by scheme and its transforms by
// name (file_storage.h). Entries are never removed. Filled before the storage is shared and only
// read afterwards, so it needs no lock.
#ifndef PODVAULT_FILE_REGISTRY_H_
#define PODVAULT_FILE_REGISTRY_H_

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/node_hash_map.h"
#include "absl/log/check.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"

namespace podvault {

template <typename T>
class Registry {
 public:
  // Takes `object`; a taken name is AlreadyExists "Factory for <name> already registered" and the
  // offered object is destroyed.
  absl::Status Register(absl::string_view name, std::unique_ptr<T> object) {
    auto [it, inserted] = objects_.try_emplace(std::string(name), nullptr);
    if (!inserted) return AlreadyRegistered(name);
    it->second = std::move(object);
    return absl::OkStatus();
  }

  // Calls `factory` once, at once, unless the name is taken (then the same error, and the
  // factory is not called). A factory that returns null registers the name with no object.
  absl::Status Register(absl::string_view name, const std::function<T*()>& factory) {
    CHECK(factory) << "empty factory for " << name;
    if (objects_.contains(name)) return AlreadyRegistered(name);
    objects_.try_emplace(std::string(name), factory());
    return absl::OkStatus();
  }

  // The object registered under `name`, or null when there is none.
  const T* Find(absl::string_view name) const {
    auto it = objects_.find(name);
    return it == objects_.end() ? nullptr : it->second.get();
  }

  // Appends every registered name, in no particular order.
  void GetRegisteredNames(std::vector<std::string>* names) const {
    for (const auto& entry : objects_) names->push_back(entry.first);
  }

 private:
  static absl::Status AlreadyRegistered(absl::string_view name) {
    return absl::AlreadyExistsError(absl::StrCat("Factory for ", name, " already registered"));
  }

  absl::node_hash_map<std::string, std::unique_ptr<T>> objects_;
};

}  // namespace podvault

#endif  // PODVAULT_FILE_REGISTRY_H_
