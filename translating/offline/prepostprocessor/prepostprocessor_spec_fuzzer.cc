// Reads arbitrary bytes as a pre/post-processor spec, as a language package supplies it: a spec
// that parses must re-encode to bytes that parse to the same encoding, and hold only UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "translating/offline/prepostprocessor/prepostprocessor_spec.pb.h"
#include "util/utf8/internal/unilib.h"

namespace {

using ::translating::offline::prepostprocessor::PrePostProcessorSpec;

void CheckUtf8(const std::string& text) { CHECK(UniLib::IsStructurallyValid(text)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PrePostProcessorSpec spec;
  if (!spec.ParseFromArray(data, static_cast<int>(size))) return 0;
  const std::string wire = spec.SerializeAsString();
  PrePostProcessorSpec again;
  CHECK(again.ParseFromString(wire));
  CHECK(again.SerializeAsString() == wire);
  for (const std::string& language : spec.source_languages()) CheckUtf8(language);
  for (const std::string& component : spec.preproc_components()) CheckUtf8(component);
  for (const PrePostProcessorSpec::Config& config : spec.configs()) {
    CheckUtf8(config.source_language());
    for (const std::string& todo : config.postproc_todos()) CheckUtf8(todo);
  }
  PrePostProcessorSpec merged(spec);
  merged.MergeFrom(spec);
  CHECK(merged.configs_size() == 2 * spec.configs_size());
  return 0;
}
