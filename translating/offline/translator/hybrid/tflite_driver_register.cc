/*
 * Registers the "tflite" inference driver exactly once per process: absl::call_once runs
 * RegisterOnce for the winning call only, with that call's thread count, and other callers wait
 * until it finishes.
 */
#include "translating/offline/translator/hybrid/tflite_driver_register.h"

#include <memory>
#include <utility>

#include "absl/base/call_once.h"
#include "absl/log/check.h"
#include "quillmere/device/inference/device_driver_registry.h"
#include "quillmere/device/inference/driver/tflite/tflite_driver.h"
#include "quillmere/device/ops/random_uniform.h"
#include "tensorflow/lite/kernels/register.h"

namespace translating {
namespace offline {
namespace translator {
namespace qnmtv2 {
namespace {

void RegisterOnce(int32_t tflite_kernel_threads) {
  // A driver registered earlier is kept, along with its resolver and thread count.
  if (quillmere::device::inference::DeviceDriverRegistry::Get()->HasDriver("tflite")) return;
  // Unsigned quantized XNNPACK kernels stay off.
  auto op_resolver =
      std::make_shared<tflite::ops::builtin::BuiltinOpResolverWithXNNPACK>(false);
  // Custom operator "RandomUniform" at version 1, beside the builtin kernels.
  op_resolver->AddCustom("RandomUniform", quillmere::ops::Register_RANDOM_UNIFORM(), 1);
  // QCHECK_OK ends the process on a failed registration.
  QCHECK_OK(quillmere::device::inference::RegisterTfliteDriver(
      std::move(op_resolver), tflite_kernel_threads));
}

}  // namespace

void RegisterTfliteDriver(int32_t tflite_kernel_threads) {
  static absl::once_flag once;
  absl::call_once(once, RegisterOnce, tflite_kernel_threads);
}

}  // namespace qnmtv2
}  // namespace translator
}  // namespace offline
}  // namespace translating
