// Executables and executable sets for the inference engine's tests, loaded from pipeline files
// written by `WritePipeline`.
//
//   ExecutableSpec spec = ...;
//   auto executable = quillmere_testing::LoadTestExecutable(&driver, spec);
//   auto set = quillmere_testing::LoadTestExecutableSet(&driver, {spec});
//
// Each executable owns the pipeline file it was read from. Loading failures are returned.
#ifndef TESTING_QUILLMERE_TEST_EXECUTABLES_H_
#define TESTING_QUILLMERE_TEST_EXECUTABLES_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/statusor.h"
#include "quillmere/device/base/flatbuffer_file.h"
#include "quillmere/device/inference/device_driver.h"
#include "quillmere/device/inference/device_executable.h"
#include "quillmere/device/inference/device_executable_set.h"
#include "quillmere/device/inference/pipeline_generated.h"
#include "testing/quillmere/pipeline_writer.h"
#include "util/task/status_macros.h"

namespace quillmere_testing {

// Writes a pipeline holding `spec` and loads its executable through `driver`.
inline absl::StatusOr<std::unique_ptr<quillmere::device::inference::DeviceExecutable>>
LoadTestExecutable(quillmere::device::inference::DeviceDriver* driver, ExecutableSpec spec) {
  using ::quillmere::device::FlatBufferFile;
  using ::quillmere::device::inference::ExecutableDef;
  using ::quillmere::device::inference::PipelineDef;
  PipelineSpec pipeline_spec;
  pipeline_spec.name = "pipeline";
  pipeline_spec.executables.push_back(std::move(spec));
  ASSIGN_OR_RETURN(std::unique_ptr<FlatBufferFile<PipelineDef>> pipeline,
                   FlatBufferFile<PipelineDef>::FromString(std::string("QIPE"),
                                                           WritePipeline(pipeline_spec)));
  std::shared_ptr<FlatBufferFile<PipelineDef>> owner = std::move(pipeline);
  ASSIGN_OR_RETURN(std::unique_ptr<FlatBufferFile<ExecutableDef>> file,
                   FlatBufferFile<ExecutableDef>::Create(owner->root()->executables()->Get(0),
                                                         [owner]() {}));
  return driver->LoadExecutable(std::move(file), {});
}

// One executable per description, each loaded through `driver`, gathered into a set.
inline absl::StatusOr<std::shared_ptr<quillmere::device::inference::DeviceExecutableSet>>
LoadTestExecutableSet(quillmere::device::inference::DeviceDriver* driver,
                      std::vector<ExecutableSpec> specs) {
  std::vector<std::unique_ptr<quillmere::device::inference::DeviceExecutable>> executables;
  for (ExecutableSpec& spec : specs) {
    ASSIGN_OR_RETURN(auto executable, LoadTestExecutable(driver, std::move(spec)));
    executables.push_back(std::move(executable));
  }
  return quillmere::device::inference::DeviceExecutableSet::Create(std::move(executables));
}

// Executable "S" for device type "test" with one variant of `inputs` and `outputs`.
inline ExecutableSpec TestExecutableSpec(std::vector<EdgeSpec> inputs,
                                         std::vector<EdgeSpec> outputs) {
  ExecutableSpec executable;
  executable.name = "S";
  executable.target = TargetSpec{"test", "cpu", 0};
  VariantSpec& variant = executable.variants.emplace_back();
  variant.inputs = std::move(inputs);
  variant.outputs = std::move(outputs);
  return executable;
}

}  // namespace quillmere_testing

#endif  // TESTING_QUILLMERE_TEST_EXECUTABLES_H_
