// Registration of the inference engine's TensorFlow Lite device driver for the neural
// translator's embedded-runner models.
//
//   translating::offline::translator::qnmtv2::RegisterTfliteDriver(/*tflite_kernel_threads=*/1);
//
// The first call in the process registers the "tflite" driver with every builtin kernel, the
// engine's "RandomUniform" custom kernel and the given kernel thread count; every later call
// returns at once, so the first call fixes the thread count. A "tflite" driver that something
// else registered earlier is kept as it is.
//
// Thread-safe: concurrent first calls wait until one of them has finished registering. A failed
// registration is a broken start-up invariant and stops the process.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_TFLITE_DRIVER_REGISTER_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_TFLITE_DRIVER_REGISTER_H_

#include <cstdint>

namespace translating {
namespace offline {
namespace translator {
namespace qnmtv2 {

void RegisterTfliteDriver(int32_t tflite_kernel_threads);

}  // namespace qnmtv2
}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_TFLITE_DRIVER_REGISTER_H_
