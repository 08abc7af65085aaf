// Reads arbitrary bytes as a pipeline file and loads each of its executables through the
// TensorFlow Lite driver, as a language package supplies them: loading either fails with a status
// or gives an executable whose every variant then runs once over zero-filled buffers sized from
// its edges. Nothing may read or write outside the file or the buffers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quillmere/device/base/flatbuffer_file.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/data_type.h"
#include "quillmere/device/inference/driver/tflite/tflite_driver.h"
#include "quillmere/device/ops/random_uniform.h"
#include "tensorflow/lite/kernels/register.h"

namespace {

namespace inference = ::quillmere::device::inference;
using ::quillmere::device::FlatBufferFile;

// A zero-filled dispatch buffer for `attr`, or null when its size is unknown or too large.
std::shared_ptr<inference::Buffer> BufferFor(inference::DeviceDriver* driver,
                                             const inference::TensorAttr& attr) {
  if (!attr.is_shape_complete() || !inference::IsValidDataType(attr.type)) return nullptr;
  const uint64_t bytes =
      static_cast<uint64_t>(attr.shape.element_count()) * inference::DataTypeSize(attr.type);
  if (bytes > (1u << 20)) return nullptr;
  auto buffer = driver->allocator()->Allocate(
      inference::MemoryType::kDeviceVisible | inference::MemoryType::kHostLocal,
      inference::BufferUsage::kDispatch | inference::BufferUsage::kTransfer |
          inference::BufferUsage::kMapping,
      bytes);
  return buffer.ok() ? *std::move(buffer) : nullptr;
}

// Binds a buffer per edge; false when some edge cannot have one.
bool Bind(inference::DeviceDriver* driver, const std::vector<inference::TensorAttr>& attrs,
          std::vector<std::shared_ptr<inference::Buffer>>* keep,
          std::vector<inference::BufferBinding>* bindings) {
  for (const inference::TensorAttr& attr : attrs) {
    std::shared_ptr<inference::Buffer> buffer = BufferFor(driver, attr);
    if (buffer == nullptr) return false;
    bindings->push_back({buffer.get(), attr});
    keep->push_back(std::move(buffer));
  }
  return true;
}

void RunVariants(inference::DeviceDriver* driver, inference::DeviceExecutable* executable) {
  for (size_t v = 0; v < executable->variants().size(); ++v) {
    const inference::DeviceExecutable::Variant& variant = executable->variants()[v];
    std::vector<std::shared_ptr<inference::Buffer>> keep;
    std::vector<inference::BufferBinding> inputs, outputs;
    if (!Bind(driver, variant.inputs(), &keep, &inputs) ||
        !Bind(driver, variant.outputs(), &keep, &outputs)) {
      continue;
    }
    inference::DeviceQueue::DispatchRequest request;
    request.executable = executable;
    request.variant_index = static_cast<int32_t>(v);
    request.input_buffers = inputs;
    request.output_buffers = outputs;
    driver->dispatch_queues()[0]->Dispatch(request).IgnoreError();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::shared_ptr<::tflite::OpResolver>* const resolver = [] {
    auto builtins = std::make_shared<::tflite::ops::builtin::BuiltinOpResolverWithXNNPACK>(false);
    builtins->AddCustom("RandomUniform", ::quillmere::ops::Register_RANDOM_UNIFORM(), 1);
    return new std::shared_ptr<::tflite::OpResolver>(std::move(builtins));
  }();
  auto pipeline = FlatBufferFile<inference::PipelineDef>::FromString(
      std::string("QIPE"), std::string(reinterpret_cast<const char*>(data), size));
  if (!pipeline.ok() || (*pipeline)->root()->executables() == nullptr) return 0;
  inference::driver::tflite::TfliteDriver driver(*resolver, 1);
  for (const inference::ExecutableDef* def : *(*pipeline)->root()->executables()) {
    auto file = FlatBufferFile<inference::ExecutableDef>::Wrap(def);
    if (!file.ok()) continue;
    auto executable = driver.LoadExecutable(*std::move(file), {});
    if (executable.ok()) RunVariants(&driver, executable->get());
  }
  return 0;
}
