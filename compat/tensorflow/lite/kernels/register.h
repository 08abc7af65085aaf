// The resolver of every builtin kernel this runtime has (float32 ADD, FULLY_CONNECTED, GATHER,
// RESHAPE and SOFTMAX, version 1). Control-flow operators (WHILE, IF, CALL_ONCE) are not
// provided: models that use them fail the interpreter build. Customs are added by the caller.

#ifndef TENSORFLOW_LITE_KERNELS_REGISTER_H_
#define TENSORFLOW_LITE_KERNELS_REGISTER_H_

#include "tensorflow/lite/mutable_op_resolver.h"

namespace tflite {
namespace ops {
namespace builtin {

class BuiltinOpResolver : public MutableOpResolver {
 public:
  BuiltinOpResolver();
};

// The same kernels. There is no XNNPACK delegate here: kernels run on the calling thread, so
// `enable_xnnpack_unsigned_quantized` only records the caller's wish.
class BuiltinOpResolverWithXNNPACK : public BuiltinOpResolver {
 public:
  explicit BuiltinOpResolverWithXNNPACK(bool enable_xnnpack_unsigned_quantized = false)
      : enable_xnnpack_unsigned_quantized_(enable_xnnpack_unsigned_quantized) {}
  bool enable_xnnpack_unsigned_quantized() const { return enable_xnnpack_unsigned_quantized_; }

 private:
  bool enable_xnnpack_unsigned_quantized_;
};

class BuiltinOpResolverWithoutDefaultDelegates : public BuiltinOpResolver {};

}  // namespace builtin
}  // namespace ops
}  // namespace tflite

#endif  // TENSORFLOW_LITE_KERNELS_REGISTER_H_
