// The engine's custom TensorFlow Lite operation "RandomUniform": fills its output with values
// drawn uniformly from the unit interval, as float32 or as quantised uint8, in the shape given by
// the values of its one-dimensional int32 input.
//
//   resolver.AddCustom("RandomUniform", quillmere::ops::Register_RANDOM_UNIFORM(), 1);
//
// Values come from the C library's `rand()`, which every Prepare reseeds with 0xDEADBEEF, so a
// freshly prepared node always produces the same sequence. The generator is process-wide: nodes
// that run on several threads at once share (and disturb) one sequence, which is why the engine
// runs its interpreters with one kernel thread.
//
// Errors are reported through the context's error reporter in TensorFlow Lite's check formats and
// answered with kTfLiteError.
#ifndef QUILLMERE_DEVICE_OPS_RANDOM_UNIFORM_H_
#define QUILLMERE_DEVICE_OPS_RANDOM_UNIFORM_H_

#include "tensorflow/lite/c/common.h"

namespace quillmere {
namespace ops {

// The operation's registration record: one static instance, the same address on every call. Its
// custom name and version are given when it is added to a resolver.
TfLiteRegistration* Register_RANDOM_UNIFORM();

}  // namespace ops
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_OPS_RANDOM_UNIFORM_H_
