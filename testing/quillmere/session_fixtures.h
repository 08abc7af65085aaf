// Fixtures for tests of sessions, the device manager and the scheduler: test drivers in the
// process-wide driver registry, pipeline files from descriptions, and small executable specs.
//
//   quillmere_testing::RegisterProcessTestDrivers();   // "tflite" and "other" test drivers
//   auto file = quillmere_testing::PipelineFile(spec);
//
// The registered drivers are `TestDeviceDriver`s (dispatch copies input i to output i), so a
// session over them runs end to end on the calling thread.
#ifndef TESTING_QUILLMERE_SESSION_FIXTURES_H_
#define TESTING_QUILLMERE_SESSION_FIXTURES_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "quillmere/device/base/flatbuffer_file.h"
#include "quillmere/device/inference/device_driver_registry.h"
#include "quillmere/device/inference/pipeline_generated.h"
#include "testing/quillmere/pipeline_writer.h"
#include "testing/quillmere/test_device_driver.h"

namespace quillmere_testing {

// Device types of the drivers `RegisterProcessTestDrivers` adds.
inline constexpr char kTfliteDeviceType[] = "tflite";
inline constexpr char kOtherDeviceType[] = "other";

// Registers test-driver factories for "tflite" and "other" in the process-wide registry, once per
// process. Nothing in a test binary that uses it may register the real "tflite" driver.
inline void RegisterProcessTestDrivers() {
  static const bool registered = [] {
    auto* registry = quillmere::device::inference::DeviceDriverRegistry::Get();
    CHECK(registry->Register(kTfliteDeviceType, TestDeviceDriver::Factory(kTfliteDeviceType)).ok());
    CHECK(registry->Register(kOtherDeviceType, TestDeviceDriver::Factory(kOtherDeviceType)).ok());
    return true;
  }();
  (void)registered;
}

// The verified pipeline file of `spec`.
inline std::unique_ptr<quillmere::device::FlatBufferFile<quillmere::device::inference::PipelineDef>>
PipelineFile(const PipelineSpec& spec) {
  auto file = quillmere::device::FlatBufferFile<quillmere::device::inference::PipelineDef>::
      FromString(std::string("QIPE"), WritePipeline(spec));
  CHECK(file.ok()) << file.status();
  return *std::move(file);
}

// An executable `name` for (device_type, arch, inference_type) with one variant.
inline ExecutableSpec MakeExecutable(std::string name, std::string device_type, std::string arch,
                                     uint8_t inference_type, std::vector<EdgeSpec> inputs,
                                     std::vector<EdgeSpec> outputs) {
  ExecutableSpec executable;
  executable.name = std::move(name);
  executable.target = TargetSpec{std::move(device_type), std::move(arch), inference_type};
  VariantSpec& variant = executable.variants.emplace_back();
  variant.inputs = std::move(inputs);
  variant.outputs = std::move(outputs);
  return executable;
}

// A pipeline `name` of `executables`.
inline PipelineSpec MakePipeline(std::string name, std::vector<ExecutableSpec> executables) {
  PipelineSpec spec;
  spec.name = std::move(name);
  spec.executables = std::move(executables);
  return spec;
}

}  // namespace quillmere_testing

#endif  // TESTING_QUILLMERE_SESSION_FIXTURES_H_
