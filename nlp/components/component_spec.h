// Parsed component specs. A spec string (grammar in component_utilities.h) becomes a spec object
// before a component is created from it: type name, short name, the component's own options,
// and the reserved options that steer how a pipeline runs the component. The object writes the
// whole back in one normalised form, reserved options last and sorted by key:
//
//   nlp::ComponentWorkerSpec spec("T/s:iteration=1:is_sequential:mode=annotate");
//   spec.GetOptions();  // "mode=annotate"
//   spec.GetSpec();     // "T/s:mode=annotate:is_sequential:iteration=1"
//
// Three kinds refine the base: a worker (a pipeline step), a client (a component that calls
// named services) and a service.
//
// Errors: component description strings are outside data. Construction never stops the
// process: a malformed option string or a reserved "iteration" that is not a number is logged at
// ERROR, the object keeps what was parsed before the fault, and status() reports INVALID_ARGUMENT
// with the fault's text. Factories check status() before creating a component.
//
// Thread-safety: const members may be called from any thread; mutation needs exclusive access.
#ifndef NLP_COMPONENTS_COMPONENT_SPEC_H_
#define NLP_COMPONENTS_COMPONENT_SPEC_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"

namespace nlp {

class ComponentBaseSpec {
 public:
  // The reserved option keys: they never reach a component's Initialize.
  static constexpr char kKelpUser[] = "kelpuser";
  static constexpr char kCell[] = "cell";
  static constexpr char kClientName[] = "client_name";
  static constexpr char kJobname[] = "jobname";
  static constexpr char kIteration[] = "iteration";
  static constexpr char kItinerary[] = "itinerary";
  static constexpr char kIsFinalItinerary[] = "is_final_itinerary";
  static constexpr char kIsSequential[] = "is_sequential";
  static constexpr char kServiceId[] = "service_id";
  static constexpr char kServiceName[] = "service_name";
  static constexpr char kServiceName1[] = "service_name1";
  static constexpr char kServiceName2[] = "service_name2";
  static constexpr char kServiceName3[] = "service_name3";
  static constexpr char kServiceName4[] = "service_name4";
  static constexpr char kServiceName5[] = "service_name5";

  explicit ComponentBaseSpec(absl::string_view spec);

  std::string GetName() const { return name_; }
  std::string GetShortName() const { return short_name_; }
  // Type name, "/" and short name; empty when both are empty.
  std::string GetId() const { return id_; }
  // The component's own options, without the reserved ones.
  std::string GetOptions() const { return options_; }
  // The normalised spec: the id, ":" and the options when there are any, ":" and the reserved
  // options in key order when there are any.
  std::string GetSpec() const;

  // The reserved value of `key` (unquoted), or empty text.
  std::string GetReservedValue(absl::string_view key) const;
  bool HasReservedValue(absl::string_view key) const;

  // The value of the first non-reserved option `key`, or empty text.
  std::string GetValue(absl::string_view key) const;
  bool HasValue(absl::string_view key) const;

  // Gives existing options new values: reserved keys in the reserved map, others in the option
  // string. Keys the description does not contain are not added.
  void ReplaceValues(const std::map<std::string, std::string>& values);
  void ReplaceValue(absl::string_view key, absl::string_view value);

  // Derives the iteration, itinerary positions and flags from the reserved values. Fields are
  // only ever set, never reset.
  void ParseReservedOptions();

  // OK, or the first fault met while parsing the description (INVALID_ARGUMENT).
  const absl::Status& status() const { return status_; }

  // The set of reserved keys, built on first use.
  static const absl::flat_hash_set<std::string>& reserved_keys();

 protected:
  std::string spec_;
  std::string name_;
  std::string short_name_;
  std::string id_;
  std::string options_;
  std::vector<std::pair<std::string, std::string>> options_list_;
  std::map<std::string, std::string, std::less<>> reserved_values_;
  int32_t iteration_ = 0;
  int32_t first_itinerary_position_ = -1;
  int32_t last_itinerary_position_ = -1;
  bool is_sequential_ = false;
  bool is_final_itinerary_ = false;

 private:
  void RecordFault(const absl::Status& fault);

  absl::Status status_;
};

// The spec of a pipeline step.
class ComponentWorkerSpec : public ComponentBaseSpec {
 public:
  explicit ComponentWorkerSpec(absl::string_view spec) : ComponentBaseSpec(spec) {}

  bool IsSequentialComponent() const { return is_sequential_; }
  // Sequential, and the iteration is the first itinerary step naming this component.
  bool IsStartCondition() const;
  // Sequential, and the iteration is the last itinerary step naming this component.
  bool IsEndCondition() const;
  // Sequential, and the iteration is the itinerary's last step.
  bool IsFinalIteration() const;
  bool IsFinalItinerary() const { return is_final_itinerary_; }
};

// The spec of a component that calls named services. A client with no service is given the
// service name "NONE".
class ComponentClientSpec : public ComponentBaseSpec {
 public:
  static constexpr char kServiceNone[] = "NONE";

  explicit ComponentClientSpec(absl::string_view spec);

  // The non-empty values of "service_name" and "service_name1" to "service_name5".
  std::set<std::string> GetServiceNames() const;
  bool IsSequentialClient() const { return HasReservedValue(kIsSequential); }
  // Sequential, and the reserved "iteration" is exactly "0".
  bool IsStartCondition() const;

 private:
  // The suffixes of the service-name keys, in order.
  const std::vector<std::string> service_name_suffixes_ = {"", "1", "2", "3", "4", "5"};
};

// The spec of a service.
class ComponentServiceSpec : public ComponentBaseSpec {
 public:
  explicit ComponentServiceSpec(absl::string_view spec) : ComponentBaseSpec(spec) {}

  bool IsSequentialService() const { return HasReservedValue(kIsSequential); }
};

}  // namespace nlp

#endif  // NLP_COMPONENTS_COMPONENT_SPEC_H_
