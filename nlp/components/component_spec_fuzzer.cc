// Feeds arbitrary bytes to every reader of option strings, spec lists, todos and specs. The
// first byte picks the separator; the rest is split at the first NUL into a spec text and a
// todo or override text. Nothing may stop the process or read outside the input.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/log/globals.h"
#include "absl/strings/string_view.h"
#include "nlp/components/component_spec.h"
#include "nlp/components/component_utilities.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Malformed input is logged at ERROR by design; the lines would only slow the search.
  static const bool quiet = [] {
    absl::SetMinLogLevel(absl::LogSeverityAtLeast::kFatal);
    return true;
  }();
  static_cast<void>(quiet);
  if (size == 0) return 0;
  const char separator = static_cast<char>(data[0]);
  const absl::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t nul = input.find('\0');
  const absl::string_view text = input.substr(0, nul);
  const absl::string_view todo =
      nul == absl::string_view::npos ? absl::string_view() : input.substr(nul + 1);

  static_cast<void>(ComponentUtilities::ParseOptionsWithStatus(text, separator));
  static_cast<void>(ComponentUtilities::ParseOptions(text, ':'));
  static_cast<void>(ComponentUtilities::ReduceOptionsString(text, separator, {}, {"a"}));
  static_cast<void>(ComponentUtilities::SetValuesInOptionsString(text, separator, {{"a", ":"}}));
  static_cast<void>(ComponentUtilities::ReplaceStringsInValues(
      text, separator, ComponentUtilities::ValueMap{{"\"", ","}}));
  static_cast<void>(ComponentUtilities::GetVariables(text));
  static_cast<void>(ComponentUtilities::BinEscapedSpec(text));
  static_cast<void>(ComponentUtilities::SplitEscapedStringUsing(text, ",:", false, true, true));

  const std::set<std::string> specs = ComponentUtilities::GetComponentSpecs(text);
  std::vector<std::string> list;
  ComponentUtilities::GetComponentListFromString(text, &list);
  std::set<std::string> merged;
  static_cast<void>(ComponentUtilities::MergeComponentSets(specs, {"A/a", "B/b:x=1"}, &merged));
  static_cast<void>(ComponentUtilities::HasValidComponentSpecs(specs, todo));
  static_cast<void>(ComponentUtilities::ReduceComponentList(text, todo));
  static_cast<void>(ComponentUtilities::GetOverrideTodo(todo, text));

  nlp::ComponentWorkerSpec worker(text);
  static_cast<void>(worker.IsStartCondition() || worker.IsEndCondition() ||
                    worker.IsFinalIteration());
  worker.ReplaceValues({{"iteration", std::string(todo)}, {"a", std::string(todo)}});
  static_cast<void>(worker.GetSpec());
  nlp::ComponentClientSpec client(text);
  static_cast<void>(client.GetServiceNames());
  return 0;
}
