// The base of components that answer look-ups by calling named services. A client's spec names
// the services it needs ("service_name" and "service_name1" to "service_name5", each possibly
// listing alternatives joined by "|"); the client factory (component_client_factory.h) resolves
// them to service ids before the client is initialised.
//
// Clients register in the group "nlp::ComponentClient" and are made by the client factory, which
// installs the parsed component description and the resolved service ids, then calls Initialize
// with its options. A concrete client overrides BatchLookup (and Wait when its look-ups finish
// later).
//
// Errors: BatchLookup of the base, and the description accessors of a client that has none
// installed, stop the process: both are programming errors.
//
// Thread-safety: immutable after creation; the const members may be called from any thread.
#ifndef NLP_COMPONENTS_COMPONENT_CLIENT_H_
#define NLP_COMPONENTS_COMPONENT_CLIENT_H_

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/common/internal/nlp_component_registrar.h"
#include "nlp/common/public/nlp_component_registrar.h"
#include "nlp/components/component_spec.h"

namespace nlp {

class ComponentClient : public RegistrableNLPComponent {
 public:
  ComponentClient() = default;
  ComponentClient(const ComponentClient&) = delete;
  ComponentClient& operator=(const ComponentClient&) = delete;
  ~ComponentClient() override = default;

  // Reads the client's own options. The base accepts any and returns OK.
  virtual absl::Status Initialize(absl::string_view options);
  // Starts the look-up of `key`, whose answers land in `results`. The base stops the process.
  virtual void BatchLookup(const std::string& key, std::vector<std::string>* results,
                           bool* flag) const;
  // Waits for outstanding look-ups. The base does nothing.
  virtual void Wait() const;

  // BatchLookup of `key`, then Wait.
  void Lookup(const std::string& key, std::vector<std::string>* results) const;

  // From the installed spec.
  std::string GetName() const;
  std::string GetShortName() const;
  bool IsSequentialClient() const;
  bool IsStartCondition() const;

  // The resolved service ids.
  std::set<std::string> GetServiceIds() const { return service_ids_; }

  // Called by the factory before Initialize.
  void SetSpec(std::unique_ptr<ComponentClientSpec> spec) { spec_ = std::move(spec); }
  void SetServiceIds(std::set<std::string> service_ids) { service_ids_ = std::move(service_ids); }

 private:
  const ComponentClientSpec& spec() const;

  std::unique_ptr<ComponentClientSpec> spec_;
  std::set<std::string> service_ids_;
};

}  // namespace nlp

DEFINE_NLP_COMPONENT_REGISTRAR_GROUP(nlp::ComponentClient, "nlp::ComponentClient");

#endif  // NLP_COMPONENTS_COMPONENT_CLIENT_H_
