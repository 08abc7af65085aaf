// The factory of component clients: creates clients by spec like every component factory and
// resolves the service names of each client's spec to service ids through a service map that the
// embedding application fills.
//
//   nlp::ComponentClientFactory factory;
//   factory.AddServices({{"dictionary", "dict-backend-7"}});
//   nlp::ComponentClient* client =
//       factory.CreateComponent("DictionaryClient/dict:service_name=dictionary");
//   client->GetServiceIds();  // {"dict-backend-7"}
//
// The service map always holds "NONE" -> "NONE", so a client whose spec names no service (its
// service name is "NONE") resolves without set-up. Each service name may list alternatives joined
// by "|"; the first alternative found in the map wins.
//
// Errors: AddServices refuses to change the id of a known service (WARNING, result false). A spec
// naming a service the map lacks, or a client that cannot be created, stops the process: the
// application fills the map and writes the specs, so either is a programming error.
//
// Thread-safety: all members may be called from any thread. The factory's component lock comes
// before the service map's lock.
#ifndef NLP_COMPONENTS_COMPONENT_CLIENT_FACTORY_H_
#define NLP_COMPONENTS_COMPONENT_CLIENT_FACTORY_H_

#include <map>
#include <string>

#include "absl/base/thread_annotations.h"
#include "absl/container/btree_map.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "nlp/components/component_client.h"
#include "nlp/components/component_factory.h"
#include "nlp/components/component_spec.h"

namespace nlp {

class ComponentClientFactory : public ComponentFactory<ComponentClient> {
 public:
  static constexpr char kComponentServiceNone[] = "NONE";

  ComponentClientFactory();
  ~ComponentClientFactory() override = default;

  // The process-wide client factory, created on first use and never destroyed.
  static ComponentClientFactory* GetSingletonFactory();

  // Adds the name -> id entries. Returns false when a name is already known under another id;
  // that entry keeps its first id, the others are still added.
  bool AddServices(const std::map<std::string, std::string>& services);

  // The client of `spec` (or of an existing short name), created with its service ids resolved
  // when it is new. Stops the process when the client cannot be created.
  ComponentClient* CreateComponent(absl::string_view spec);

  // The creation callback: resolves the service names of `spec` and installs the ids in
  // `client`. Stops the process when a name resolves to no id.
  void AddServiceIds(const ComponentClientSpec& spec, ComponentClient* client);

  // Deletes every client, then resets the service map.
  void Clear();
  // Resets the service map to its single "NONE" entry.
  void ClearServiceMap();

  // A copy of the service map.
  std::map<std::string, std::string> GetServices() const;

 private:
  // "services = [(a, b), (c, d)]".
  std::string ServicesForLog() const ABSL_SHARED_LOCKS_REQUIRED(service_mutex_);

  mutable absl::Mutex service_mutex_;
  absl::btree_map<std::string, std::string> services_ ABSL_GUARDED_BY(service_mutex_);
};

}  // namespace nlp

#endif  // NLP_COMPONENTS_COMPONENT_CLIENT_FACTORY_H_
