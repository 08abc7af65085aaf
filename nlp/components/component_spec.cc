/*
 * Parses a component spec string into the type name, the short name, an id that joins them, the
 * component's own options and a sorted map of reserved options, and writes them back in normalised
 * form. The constructor splits the text, separates reserved from ordinary options, derives the
 * iteration and itinerary fields from the reserved values and caches the normalised spec.
 * ReplaceValues repeats the same parse, derive and cache steps after an edit. Parsing faults go
 * into a status that keeps the first one and logs each; the worker, client and service kinds add
 * predicates over the reserved values.
 */
#include "nlp/components/component_spec.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "absl/log/log.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "nlp/components/component_utilities.h"
#include "strings/numbers.h"

namespace nlp {

const absl::flat_hash_set<std::string>& ComponentBaseSpec::reserved_keys() {
  // A function-local static, so it is built once even with concurrent first calls; it is never
  // freed and can be used during static destruction.
  static const auto* const keys = new absl::flat_hash_set<std::string>{
      kKelpUser,     kCell,         kClientName,       kJobname,      kIteration,
      kItinerary,    kIsFinalItinerary, kIsSequential, kServiceId,    kServiceName,
      kServiceName1, kServiceName2, kServiceName3,     kServiceName4, kServiceName5};
  return *keys;
}

ComponentBaseSpec::ComponentBaseSpec(absl::string_view spec) {
  // Only the first colon divides the head from the options, so "T/s:a=1:b=2" has head "T/s" and
  // option text "a=1:b=2"; a slash in the options never splits the name.
  const size_t colon = spec.find(':');
  const absl::string_view head = spec.substr(0, colon);
  const absl::string_view option_text =
      colon == absl::string_view::npos ? absl::string_view() : spec.substr(colon + 1);
  const size_t slash = head.find('/');
  name_ = std::string(head.substr(0, slash));
  const absl::string_view short_name =
      slash == absl::string_view::npos ? absl::string_view() : head.substr(slash + 1);
  // A missing short name defaults to the type name: "T:x" gives short name "T" and id "T/T". "/s"
  // gives an empty type name and id "/s".
  short_name_ = short_name.empty() ? name_ : std::string(short_name);
  if (!name_.empty() || !short_name_.empty()) id_ = absl::StrCat(name_, "/", short_name_);

  const ComponentUtilities::KeySet none;
  absl::Status fault;
  // This pass keeps only the reserved keys, and the pass after it drops them; together they send
  // each reserved option to reserved_values_ and leave the rest in options_.
  const std::string reserved_text =
      ComponentUtilities::ReduceOptionsString(option_text, ':', reserved_keys(), none, &fault);
  for (auto& [key, value] : ComponentUtilities::ParseOptions(reserved_text, ':', &fault)) {
    // Assignment means that a reserved key given twice keeps its last value.
    reserved_values_[key] = std::move(value);
  }
  options_ =
      ComponentUtilities::ReduceOptionsString(option_text, ':', none, reserved_keys(), &fault);
  options_list_ = ComponentUtilities::ParseOptions(options_, ':', &fault);
  // The same fault variable passes through all three parsing calls and is recorded only after
  // them.
  RecordFault(fault);
  // Runs after RecordFault so that a parse fault, being first, is the one status_ keeps over a bad
  // iteration.
  ParseReservedOptions();
  spec_ = GetSpec();
}

// Only the first fault is kept in status_; later faults are logged and otherwise dropped.
void ComponentBaseSpec::RecordFault(const absl::Status& fault) {
  if (fault.ok()) return;
  LOG(ERROR) << fault.message();
  if (status_.ok()) status_ = fault;
}

std::string ComponentBaseSpec::GetSpec() const {
  std::vector<std::string> reserved;
  // reserved_values_ is a std::map, so reserved options come out in key order: a key with an empty
  // value is written bare ("is_sequential"), and a value that contains the separator is quoted.
  for (const auto& [key, value] : reserved_values_) {
    if (value.empty()) {
      reserved.push_back(key);
    } else if (ComponentUtilities::NeedsEscaping(value, ':')) {
      reserved.push_back(absl::StrCat(key, "=\"", value, "\""));
    } else {
      reserved.push_back(absl::StrCat(key, "=", value));
    }
  }
  // One allocation: the options may carry megabytes.
  return absl::StrCat(id_, options_.empty() ? "" : ":", options_, reserved.empty() ? "" : ":",
                      absl::StrJoin(reserved, ":"));
}

std::string ComponentBaseSpec::GetReservedValue(absl::string_view key) const {
  auto found = reserved_values_.find(key);
  return found == reserved_values_.end() ? std::string() : found->second;
}

bool ComponentBaseSpec::HasReservedValue(absl::string_view key) const {
  return reserved_values_.find(key) != reserved_values_.end();
}

std::string ComponentBaseSpec::GetValue(absl::string_view key) const {
  // A linear scan in which the first occurrence wins, unlike the reserved map, where the last one
  // does.
  for (const auto& option : options_list_) {
    if (option.first == key) return option.second;
  }
  return std::string();
}

bool ComponentBaseSpec::HasValue(absl::string_view key) const {
  for (const auto& option : options_list_) {
    if (option.first == key) return true;
  }
  return false;
}

void ComponentBaseSpec::ReplaceValues(const std::map<std::string, std::string>& values) {
  for (const auto& [key, value] : values) {
    // Only reserved keys that are already present are updated, and the same map entry is also
    // handed to the option-string edit below.
    auto found = reserved_values_.find(key);
    if (found != reserved_values_.end()) found->second = value;
  }
  absl::Status fault;
  options_ = ComponentUtilities::SetValuesInOptionsString(options_, ':', values, &fault);
  // Re-parses the edited text so that GetValue and HasValue see the new values, then re-derives
  // the reserved fields and refreshes spec_.
  options_list_ = ComponentUtilities::ParseOptions(options_, ':', &fault);
  RecordFault(fault);
  ParseReservedOptions();
  spec_ = GetSpec();
}

void ComponentBaseSpec::ReplaceValue(absl::string_view key, absl::string_view value) {
  ReplaceValues({{std::string(key), std::string(value)}});
}

void ComponentBaseSpec::ParseReservedOptions() {
  auto found = reserved_values_.find(kIteration);
  // An absent or empty iteration leaves iteration_ at its current value, which is 0 for a new
  // spec.
  if (found != reserved_values_.end() && !found->second.empty()) {
    int32_t iteration = 0;
    if (absl::SimpleAtoi(found->second, &iteration)) {
      iteration_ = iteration;
    } else {
      RecordFault(absl::InvalidArgumentError(absl::StrCat(
          "Could not parse iteration '", found->second, "' in spec ",
          ComponentUtilities::BinEscapedSpec(GetSpec()))));
    }
  }
  found = reserved_values_.find(kItinerary);
  if (found != reserved_values_.end()) {
    int32_t index = 0;
    // Positions count only non-empty steps, and a step matches the type name, the short name or
    // the id; for component A the itinerary "A:B:A" gives first position 0 and last position 2.
    for (absl::string_view step : absl::StrSplit(found->second, ':', absl::SkipEmpty())) {
      if (step == name_ || step == short_name_ || step == id_) {
        if (first_itinerary_position_ == -1) first_itinerary_position_ = index;
        last_itinerary_position_ = index;
      }
      ++index;
    }
  }
  found = reserved_values_.find(kIsFinalItinerary);
  if (found != reserved_values_.end()) {
    is_final_itinerary_ = NUVIOx_strings::ParseLeadingBoolValue(found->second, true);
  }
  found = reserved_values_.find(kIsSequential);
  if (found != reserved_values_.end()) {
    is_sequential_ = NUVIOx_strings::ParseLeadingBoolValue(found->second, true);
  }
}

bool ComponentWorkerSpec::IsStartCondition() const {
  // The test is on the presence of the reserved key, not on the parsed is_sequential_ flag. With
  // the itinerary "A:B:A", iteration 0 is a start for A and iteration 2 is an end.
  return HasReservedValue(kIsSequential) && iteration_ == first_itinerary_position_;
}

bool ComponentWorkerSpec::IsEndCondition() const {
  return HasReservedValue(kIsSequential) && iteration_ == last_itinerary_position_;
}

bool ComponentWorkerSpec::IsFinalIteration() const {
  if (!HasReservedValue(kIsSequential)) return false;
  const std::string itinerary = GetReservedValue(kItinerary);
  const std::vector<absl::string_view> steps =
      absl::StrSplit(itinerary, ':', absl::SkipEmpty());
  // Both sides are widened to 64 bits, so adding 1 cannot overflow; "A:B:C" has three steps, so
  // iteration 2 is the final one.
  return static_cast<int64_t>(steps.size()) == static_cast<int64_t>(iteration_) + 1;
}

ComponentClientSpec::ComponentClientSpec(absl::string_view spec) : ComponentBaseSpec(spec) {
  bool has_service = false;
  for (const std::string& suffix : service_name_suffixes_) {
    const std::string value = GetReservedValue(absl::StrCat(kServiceName, suffix));
    // A value of "NONE" does not count as a service, so only a real name elsewhere prevents the
    // default.
    if (!value.empty() && value != kServiceNone) has_service = true;
  }
  // This is set after the base constructor cached spec_, so spec_ lacks it while GetSpec() and
  // GetServiceNames include it.
  if (!has_service) reserved_values_[kServiceName] = kServiceNone;
}

std::set<std::string> ComponentClientSpec::GetServiceNames() const {
  std::set<std::string> names;
  for (const std::string& suffix : service_name_suffixes_) {
    std::string value = GetReservedValue(absl::StrCat(kServiceName, suffix));
    // A std::set, so names come out sorted and duplicates across the six keys are merged.
    if (!value.empty()) names.insert(std::move(value));
  }
  return names;
}

bool ComponentClientSpec::IsStartCondition() const {
  // This compares text, so only the exact string "0" counts; "00" does not.
  return HasReservedValue(kIsSequential) && GetReservedValue(kIteration) == "0";
}

}  // namespace nlp
