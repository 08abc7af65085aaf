// `DeviceExecutable`: the driver-independent part of one loaded program of a pipeline file.
//
// It owns the executable's flatbuffer, knows the driver that loaded it and the target it was
// built for, and holds one `Variant` per entry of `ExecutableDef.variants` (same order; a variant
// is addressed by its index) with the tensor attributes of the variant's inputs and outputs.
// Every driver derives its own executable class from it and loads what it needs to run each
// variant; nothing in the engine calls an executable through a virtual method.
//
// A driver's `LoadExecutable` runs `ValidateExecutableDef` on the file first and refuses what it
// rejects; the base constructor then only reads what the check guarantees:
//
//   RETURN_IF_ERROR(ValidateExecutableDef(*file->root()));
//   auto executable = std::make_unique<MyExecutable>(this, std::move(file));
//
// Immutable after construction; may be read from any thread.
#ifndef QUILLMERE_DEVICE_INFERENCE_DEVICE_EXECUTABLE_H_
#define QUILLMERE_DEVICE_INFERENCE_DEVICE_EXECUTABLE_H_

#include <memory>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "quillmere/device/base/flatbuffer_file.h"
#include "quillmere/device/inference/pipeline_generated.h"
#include "quillmere/device/inference/target.h"
#include "quillmere/device/inference/tensor_attr.h"

namespace quillmere {
namespace device {
namespace inference {

class DeviceDriver;

// Whether the base class can be built over `def`, a table of a verified pipeline file (outside
// data). INVALID_ARGUMENT naming the executable (and variant and edge where one is at fault) for:
// no target; no `variants` vector; a variant without `inputs` or `outputs`, or with a
// `dispatch_stride` below 1; an edge without `attr`, whose data type is not one of 1, 3, 4, 6
// and 8, whose rank is above 6 or which has a dimension below -1. An empty `variants` vector is
// valid.
absl::Status ValidateExecutableDef(const ExecutableDef& def);

class DeviceExecutable {
 public:
  using File = FlatBufferFile<ExecutableDef>;

  class Variant {
   public:
    // `def` lies inside the executable's file and passed `ValidateExecutableDef`.
    explicit Variant(const ExecutableVariantDef* def);

    const ExecutableVariantDef* def() const { return def_; }
    // One per entry of the definition's `inputs` / `outputs`, same order.
    const std::vector<TensorAttr>& inputs() const { return inputs_; }
    const std::vector<TensorAttr>& outputs() const { return outputs_; }

   private:
    const ExecutableVariantDef* def_;
    std::vector<TensorAttr> inputs_;
    std::vector<TensorAttr> outputs_;
  };

  DeviceExecutable(const DeviceExecutable&) = delete;
  DeviceExecutable& operator=(const DeviceExecutable&) = delete;
  // Destroys the variants, then releases the file.
  virtual ~DeviceExecutable();

  // The driver that loaded this executable; not owned, outlives it.
  DeviceDriver* driver() const { return driver_; }
  const Target& target() const { return target_; }
  const ExecutableDef* def() const { return def_; }
  const std::vector<Variant>& variants() const { return variants_; }

 protected:
  // Takes `file` over. Its root must have passed `ValidateExecutableDef` (fatal otherwise: a
  // driver that skipped the check is a programming error).
  DeviceExecutable(DeviceDriver* driver, std::unique_ptr<File> file);

  // Tracing hooks of the disabled tracing build: they accept a name and do nothing.
  void AllocateTracingScopes(absl::string_view /*name*/) {}
  void AllocateRuyProfilerName(absl::string_view /*name*/) {}
  void AllocateTavelEventScope(absl::string_view /*name*/) {}

 private:
  DeviceDriver* const driver_;
  Target target_;
  std::unique_ptr<File> file_;
  const ExecutableDef* const def_;
  std::vector<Variant> variants_;
};

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_DEVICE_EXECUTABLE_H_
