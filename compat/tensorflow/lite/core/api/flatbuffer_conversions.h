// Conversions from the model file's tables to the in-memory C types: element types, and the
// options tables of builtin operators to the parameter structs of c/builtin_op_data.h.

#ifndef TENSORFLOW_LITE_CORE_API_FLATBUFFER_CONVERSIONS_H_
#define TENSORFLOW_LITE_CORE_API_FLATBUFFER_CONVERSIONS_H_

#include <cstddef>

#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/core/api/error_reporter.h"
#include "tensorflow/lite/schema/schema_generated.h"

namespace tflite {

// Supplies the memory of parsed parameter structs; Deallocate releases what Allocate gave.
class BuiltinDataAllocator {
 public:
  virtual ~BuiltinDataAllocator() = default;
  virtual void* Allocate(size_t size, size_t alignment_hint) = 0;
  virtual void Deallocate(void* data) = 0;

  // A zero-initialised T; null when memory runs out.
  template <typename T>
  T* AllocatePOD() {
    void* memory = Allocate(sizeof(T), alignof(T));
    return memory == nullptr ? nullptr : new (memory) T();
  }
};

// Converts a file element type to the in-memory one. Types this runtime cannot hold (INT4,
// RESOURCE, VARIANT, unknown numbers) are reported and give kTfLiteError.
TfLiteStatus ConvertTensorType(TensorType tensor_type, TfLiteType* type,
                               ErrorReporter* error_reporter);

// Parses the options of builtin operator `op_type` into a parameter struct from `allocator`, or
// sets `*builtin_data` to null for operators without parameters. Absent options, or options of
// another table, give the struct's defaults; values outside their range are reported and give
// kTfLiteError.
TfLiteStatus ParseOpData(const Operator* op, BuiltinOperator op_type,
                         ErrorReporter* error_reporter, BuiltinDataAllocator* allocator,
                         void** builtin_data);

}  // namespace tflite

#endif  // TENSORFLOW_LITE_CORE_API_FLATBUFFER_CONVERSIONS_H_
