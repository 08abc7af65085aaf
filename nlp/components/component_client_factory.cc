/*
 * Resolves the service names of each client's spec through a mutex-guarded map. The constructor
 * and ClearServiceMap seed the map with "NONE". AddServices fills it and will not overwrite a
 * non-empty id. CreateComponent passes AddServiceIds as the creation callback to the base factory.
 * AddServiceIds logs every name it cannot resolve before stopping the process.
 */
#include "nlp/components/component_client_factory.h"

#include <functional>
#include <set>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"

namespace nlp {

// The seed lets clients that name no service resolve before any AddServices call.
ComponentClientFactory::ComponentClientFactory() { ClearServiceMap(); }

ComponentClientFactory* ComponentClientFactory::GetSingletonFactory() {
  // The function-local static is created once, even when threads race on first use, and is never
  // deleted, so it stays usable until process exit.
  static ComponentClientFactory* const factory = new ComponentClientFactory;
  return factory;
}

bool ComponentClientFactory::AddServices(const std::map<std::string, std::string>& services) {
  absl::MutexLock lock(&service_mutex_);
  bool no_conflict = true;
  for (const auto& [name, id] : services) {
    const auto existing = services_.find(name);
    // An existing entry whose id is empty may still be replaced; only a different non-empty id
    // counts as a conflict. Re-adding the same id passes.
    if (existing != services_.end() && !existing->second.empty() && existing->second != id) {
      LOG(WARNING) << "service with different id has already been added. "
                   << "service_name: " << name << "\tservice_id: " << existing->second;
      no_conflict = false;
      // A conflict skips only that name, so the rest of the batch is still added.
      continue;
    }
    LOG(INFO) << "Add service to client: '" << name << "'\t'" << id << "'";
    services_[name] = id;
  }
  return no_conflict;
}

ComponentClient* ComponentClientFactory::CreateComponent(absl::string_view spec) {
  return ComponentFactory<ComponentClient>::CreateComponent<ComponentClientSpec>(
      spec, [this](const ComponentClientSpec& parsed, ComponentClient* client) {
        AddServiceIds(parsed, client);
      });
}

void ComponentClientFactory::AddServiceIds(const ComponentClientSpec& spec,
                                           ComponentClient* client) {
  absl::ReaderMutexLock lock(&service_mutex_);
  std::set<std::string> service_ids;
  bool found_all_services = true;
  for (const std::string& name : spec.GetServiceNames()) {
    std::string id;
    // Empty alternatives are skipped, so "||c|b" tries c, then b; the first with a non-empty id
    // wins, and an empty id counts as missing.
    for (absl::string_view alternative : absl::StrSplit(name, '|', absl::SkipEmpty())) {
      LOG(INFO) << "Lookup service_name: '" << alternative << "'";
      const auto found = services_.find(alternative);
      if (found != services_.end() && !found->second.empty()) {
        id = found->second;
        LOG(INFO) << "Found matching service_id: " << id;
        break;
      }
    }
    if (id.empty()) {
      LOG(WARNING) << "Could not find service for '" << name << "' "
                   << "using spec '" << spec.GetSpec() << "'. Available "
                   << "services are: " << ServicesForLog();
      found_all_services = false;
    } else {
      // The set merges names that resolve to the same id.
      service_ids.insert(id);
    }
  }
  // The check comes after the loop so that every missing name is logged before the process stops.
  CHECK(found_all_services) << "Missing services. See list above for available ones.";
  client->SetServiceIds(std::move(service_ids));
}

void ComponentClientFactory::Clear() {
  // The base Clear deletes the clients and then runs the callback, which resets the service map.
  ComponentFactory<ComponentClient>::Clear([this] { ClearServiceMap(); });
}

void ComponentClientFactory::ClearServiceMap() {
  absl::MutexLock lock(&service_mutex_);
  services_.clear();
  // Clearing would otherwise also drop "NONE", and clients that name no service would stop
  // resolving.
  services_.emplace(kComponentServiceNone, kComponentServiceNone);
}

std::map<std::string, std::string> ComponentClientFactory::GetServices() const {
  absl::ReaderMutexLock lock(&service_mutex_);
  // Copies into a std::map under the reader lock, so the caller gets a snapshot it can read
  // without holding the lock.
  return std::map<std::string, std::string>(services_.begin(), services_.end());
}

// Takes no lock itself, because AddServiceIds already holds the reader lock when it calls this.
std::string ComponentClientFactory::ServicesForLog() const {
  return absl::StrCat(
      "services", " = [",
      absl::StrJoin(services_, ", ",
                    [](std::string* out, const std::pair<const std::string, std::string>& entry) {
                      absl::StrAppend(out, "(", entry.first, ", ", entry.second, ")");
                    }),
      "]");
}

}  // namespace nlp
