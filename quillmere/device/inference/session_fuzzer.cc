// Creates an inference session from arbitrary bytes as the pipeline file of a language package,
// then records its work: creation either fails with a status and leaves the caller's slot empty,
// or yields a session whose feeds and fetches match the loaded set's edges, and recording a run
// and the packing of its state then succeeds or fails with a status, never reading outside the
// file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/log/check.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "quillmere/device/base/flatbuffer_file.h"
#include "quillmere/device/inference/command_encoder.h"
#include "quillmere/device/inference/data_type.h"
#include "quillmere/device/inference/device_driver_registry.h"
#include "quillmere/device/inference/device_manager.h"
#include "quillmere/device/inference/inference_session_encoder.h"
#include "quillmere/device/inference/inference_session_encoder_util.h"
#include "quillmere/device/inference/pipeline_generated.h"
#include "quillmere/device/inference/tensor_attr.h"
#include "testing/quillmere/test_device_driver.h"

namespace {

namespace inference = ::quillmere::device::inference;
using ::quillmere::device::FlatBufferFile;

// Sessions allocate every edge as the file declares it; the harness keeps inputs within a small
// memory budget so that the fuzzer's allocation limit does not stop it on large but valid shapes.
constexpr uint64_t kMaxEdgeBytes = 1 << 20;

void RegisterDrivers() {
  static const bool registered = [] {
    auto* registry = inference::DeviceDriverRegistry::Get();
    for (const char* type : {"tflite", "other"}) {
      CHECK(registry->Register(type, quillmere_testing::TestDeviceDriver::Factory(type)).ok());
    }
    return true;
  }();
  (void)registered;
}

bool WithinBudget(const inference::PipelineDef& pipeline) {
  if (pipeline.executables() == nullptr) return true;
  for (const inference::ExecutableDef* executable : *pipeline.executables()) {
    if (executable->variants() == nullptr) continue;
    for (const inference::ExecutableVariantDef* variant : *executable->variants()) {
      for (const auto* edges : {variant->inputs(), variant->outputs()}) {
        if (edges == nullptr) continue;
        for (const inference::ExecutableEdgeDef* edge : *edges) {
          const inference::TensorAttr attr(edge->attr());
          const int64_t count = attr.shape.element_count();
          if (count < 0 || static_cast<uint64_t>(count) * 4 > kMaxEdgeBytes) return false;
        }
      }
    }
  }
  return true;
}

void CheckEdges(const inference::InferenceSessionEncoder& session) {
  const inference::DeviceExecutableSet& set = *session.executable_set();
  CHECK_EQ(session.feeds().size(), set.inputs().size());
  CHECK_EQ(session.fetches().size(), set.outputs().size());
  CHECK(!session.placements().empty());
  for (size_t i = 0; i < set.inputs().size(); ++i) {
    CHECK(inference::TensorAttr::Equal(session.feeds()[i]->attr(), set.inputs()[i].attr));
  }
}

void Record(inference::InferenceSessionEncoder* session) {
  inference::CommandEncoder encoder;
  // A recording failure is a status; what was recorded before it stays in the encoder.
  (void)session->EncodeRun(&encoder);
  (void)session->EncodeBeginWithStateCopy(&encoder, *session);
  session->CalculatePackedStateSize();
  absl::StatusOr<std::shared_ptr<inference::Buffer>> packed = session->EncodePackState(&encoder);
  if (packed.ok()) {
    (void)session->EncodeBeginWithPackedState(&encoder, *packed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RegisterDrivers();
  auto file = FlatBufferFile<inference::PipelineDef>::WrapBuffer(
      std::string("QIPE"), absl::Span<const uint8_t>(data, size));
  if (!file.ok() || !WithinBudget(*(*file)->root())) return 0;

  const absl::flat_hash_map<std::string, absl::string_view> files = {
      {"p.qipe", absl::string_view(reinterpret_cast<const char*>(data), size)}};
  inference::PipelineRef ref;
  ref.set_name("P");
  ref.set_file("p.qipe");
  auto manager = std::make_shared<inference::DeviceManager>();
  std::unique_ptr<inference::InferenceSessionEncoder> session;
  const absl::Status status =
      inference::CreatePipelineSessionEncoders(manager, files, {&ref, 1}, {{"P", &session}});
  if (!status.ok()) {
    CHECK(session == nullptr);
    return 0;
  }
  CHECK(session != nullptr);
  CheckEdges(*session);
  Record(session.get());
  return 0;
}
