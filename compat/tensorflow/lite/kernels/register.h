// The resolver of every builtin kernel this runtime has: arithmetic, comparisons and selection,
// matrix products and the sequence LSTM, activations, reductions, quantisation and casts, and
// the operators that reshape, slice and move tensors, in float32 and 8-bit where they apply. Control-flow operators (WHILE, IF, CALL_ONCE) are not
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
