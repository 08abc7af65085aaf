// Feeds arbitrary bytes to light preprocessing as a configuration message: a message that parses
// builds a module, whose todo lookups and runs must not stop the process.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "nlp/preproc/internal/extended_preproc_options.h"
#include "nlp/preproc/solvane_light/solvane.pb.h"
#include "nlp/preproc/solvane_light/solvane_light.h"
#include "nlp/preproc/solvane_light/solvane_light_utilities.h"

// Bytes that do not parse are dropped with 0, so only messages that parse reach the module.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  varok_nn::SolvanePB message;
  if (!message.ParseFromArray(data, static_cast<int>(size))) return 0;
  std::map<std::string, std::string> variables;
  // Each variable used in field 7's specs gets the value "v", so those placeholders are replaced
  // before the components are created.
  for (const std::string& name : nlp::SolvaneLightUtilities::GetVariables(message)) {
    variables[name] = "v";
  }
  nlp::SolvaneLight light(message, variables, /*use_shared_factory=*/false, nullptr, {});
  // Each config label goes through normalisation, label making and a lookup with itself as both
  // codes; the results are discarded, and only a stopped process fails the run.
  for (const auto& config : message.config()) {
    for (const std::string& label : config.configs()) {
      static_cast<void>(nlp::SolvaneLightUtilities::GetNormalizedConfig(label));
      static_cast<void>(nlp::SolvaneLightUtilities::MakeLabel(label));
      static_cast<void>(light.GetToDo(label, label));
    }
  }
  const nlp::SolvaneLight::ToDo& todo = light.GetToDo("", "");
  std::vector<nlp::Segment> segments;
  const absl::Status status =
      light.Preprocess(nlp::ExtendedPreprocOptions(), todo.source_todo, "a b", &segments);
  // A module whose construction failed must never run successfully, since every Preprocess returns
  // the kept error.
  CHECK(light.status().ok() || !status.ok()) << "a broken module ran";
  return 0;
}
