/*
 * Supplies the default behaviour of clients. Initialize accepts any options, BatchLookup stops the
 * process, and Wait does nothing. Lookup chains BatchLookup and Wait. The name and role accessors
 * read the installed spec and stop the process when none is set.
 */
#include "nlp/components/component_client.h"

#include <typeinfo>

#include "absl/log/check.h"
#include "absl/log/log.h"

namespace nlp {

absl::Status ComponentClient::Initialize(absl::string_view /*options*/) {
  return absl::OkStatus();
}

void ComponentClient::BatchLookup(const std::string& /*key*/,
                                  std::vector<std::string>* /*results*/, bool* /*flag*/) const {
  // Without a spec the message falls back to the compiler's type name, which is
  // implementation-defined.
  LOG(FATAL) << "MUST BE IMPLEMENTED:" << (spec_ != nullptr ? spec_->GetName()
                                                             : std::string(typeid(*this).name()));
}

void ComponentClient::Wait() const {}

// The flag is a local placeholder for BatchLookup; Lookup ignores its value.
void ComponentClient::Lookup(const std::string& key, std::vector<std::string>* results) const {
  bool flag = false;
  BatchLookup(key, results, &flag);
  // Wait must follow BatchLookup so clients whose look-ups finish later have filled results before
  // Lookup returns.
  Wait();
}

const ComponentClientSpec& ComponentClient::spec() const {
  CHECK(spec_ != nullptr);
  return *spec_;
}

std::string ComponentClient::GetName() const { return spec().GetName(); }
std::string ComponentClient::GetShortName() const { return spec().GetShortName(); }
bool ComponentClient::IsSequentialClient() const { return spec().IsSequentialClient(); }
bool ComponentClient::IsStartCondition() const { return spec().IsStartCondition(); }

}  // namespace nlp
