/*
 * Implements the C helpers declared in common.h: the length-prefixed int and float arrays, element
 * type names and sizes, and release of a tensor's owned storage. Each array is one malloc block
 * holding its size followed by its entries, so one free releases it. TfLiteTensorFree is built
 * from TfLiteTensorDataFree and TfLiteQuantizationFree, and every pointer freed is reset to null,
 * so a second call frees nothing twice.
 */
#include "tensorflow/lite/c/common.h"

#include <stdlib.h>
#include <string.h>

extern "C" {

size_t TfLiteIntArrayGetSizeInBytes(int size) {
  // Negative sizes count as zero entries, giving the header size alone; with 4-byte ints, size 3
  // gives sizeof(TfLiteIntArray) + 12.
  return sizeof(TfLiteIntArray) + sizeof(int) * static_cast<size_t>(size < 0 ? 0 : size);
}

TfLiteIntArray* TfLiteIntArrayCreate(int size) {
  // Rejected before the size computation, whose clamp would otherwise let a negative size allocate
  // a bare header.
  if (size < 0) return nullptr;
  auto* array = static_cast<TfLiteIntArray*>(malloc(TfLiteIntArrayGetSizeInBytes(size)));
  if (array != nullptr) array->size = size;
  return array;
}

TfLiteIntArray* TfLiteIntArrayCopy(const TfLiteIntArray* src) {
  if (src == nullptr) return nullptr;
  TfLiteIntArray* copy = TfLiteIntArrayCreate(src->size);
  // Entries are copied only when allocation succeeded; a failed copy returns null, just as a null
  // source does.
  if (copy != nullptr) memcpy(copy->data, src->data, sizeof(int) * src->size);
  return copy;
}

void TfLiteIntArrayFree(TfLiteIntArray* a) { free(a); }

int TfLiteIntArrayEqualsArray(const TfLiteIntArray* a, int b_size, const int b_data[]) {
  // A null array equals only an empty one: null compared with b_size 0 gives 1.
  if (a == nullptr) return b_size == 0;
  if (a->size != b_size) return 0;
  for (int i = 0; i < b_size; ++i) {
    if (a->data[i] != b_data[i]) return 0;
  }
  return 1;
}

int TfLiteIntArrayEqual(const TfLiteIntArray* a, const TfLiteIntArray* b) {
  // Identical pointers, two nulls included, are equal without reading their contents.
  if (a == b) return 1;
  if (a == nullptr || b == nullptr) return 0;
  return TfLiteIntArrayEqualsArray(a, b->size, b->data);
}

TfLiteFloatArray* TfLiteFloatArrayCreate(int size) {
  if (size < 0) return nullptr;
  auto* array = static_cast<TfLiteFloatArray*>(
      malloc(sizeof(TfLiteFloatArray) + sizeof(float) * static_cast<size_t>(size)));
  if (array != nullptr) array->size = size;
  return array;
}

void TfLiteFloatArrayFree(TfLiteFloatArray* a) { free(a); }

const char* TfLiteTypeGetName(TfLiteType type) {
  switch (type) {
    case kTfLiteNoType: return "NOTYPE";
    case kTfLiteFloat32: return "FLOAT32";
    case kTfLiteInt32: return "INT32";
    case kTfLiteUInt8: return "UINT8";
    case kTfLiteInt64: return "INT64";
    case kTfLiteString: return "STRING";
    case kTfLiteBool: return "BOOL";
    case kTfLiteInt16: return "INT16";
    case kTfLiteComplex64: return "COMPLEX64";
    case kTfLiteInt8: return "INT8";
    case kTfLiteFloat16: return "FLOAT16";
    case kTfLiteFloat64: return "FLOAT64";
    case kTfLiteComplex128: return "COMPLEX128";
    case kTfLiteUInt64: return "UINT64";
    case kTfLiteResource: return "RESOURCE";
    case kTfLiteVariant: return "VARIANT";
    case kTfLiteUInt32: return "UINT32";
    case kTfLiteUInt16: return "UINT16";
    case kTfLiteInt4: return "INT4";
    case kTfLiteBFloat16: return "BFLOAT16";
  }
  // Values outside the enum fall through the switch to this return.
  return "Unknown type";
}

size_t TfLiteTypeGetSize(TfLiteType type) {
  switch (type) {
    case kTfLiteUInt8:
    case kTfLiteInt8:
      return 1;
    case kTfLiteBool:
      return sizeof(bool);
    case kTfLiteInt16:
    case kTfLiteUInt16:
    case kTfLiteFloat16:
    case kTfLiteBFloat16:
      return 2;
    case kTfLiteFloat32:
    case kTfLiteInt32:
    case kTfLiteUInt32:
      return 4;
    case kTfLiteInt64:
    case kTfLiteUInt64:
    case kTfLiteFloat64:
    case kTfLiteComplex64:
      return 8;
    case kTfLiteComplex128:
      return 16;
    // Strings, resources, variants, INT4, NOTYPE and any out-of-range value have no fixed element
    // size and give 0.
    default:
      return 0;
  }
}

void TfLiteTensorDataFree(TfLiteTensor* t) {
  if (t->allocation_type == kTfLiteDynamic || t->allocation_type == kTfLitePersistentRo) {
    free(t->data.raw);
  }
  // Cleared in every case, so the tensor never keeps a pointer to bytes that were just freed.
  t->data.raw = nullptr;
}

void TfLiteQuantizationFree(TfLiteQuantization* quantization) {
  // Only affine parameters are known; the scale array, the zero-point array and the struct itself
  // are each freed separately.
  if (quantization->type == kTfLiteAffineQuantization && quantization->params != nullptr) {
    auto* affine = static_cast<TfLiteAffineQuantization*>(quantization->params);
    TfLiteFloatArrayFree(affine->scale);
    TfLiteIntArrayFree(affine->zero_point);
    free(affine);
  }
  quantization->params = nullptr;
  quantization->type = kTfLiteNoQuantization;
}

void TfLiteTensorFree(TfLiteTensor* t) {
  TfLiteTensorDataFree(t);
  TfLiteIntArrayFree(t->dims);
  t->dims = nullptr;
  // dims_signature is declared const yet owned by the tensor, so the const is cast away to free
  // it.
  TfLiteIntArrayFree(const_cast<TfLiteIntArray*>(t->dims_signature));
  t->dims_signature = nullptr;
  TfLiteQuantizationFree(&t->quantization);
}

TfLiteStatus TfLiteTensorRealloc(size_t num_bytes, TfLiteTensor* tensor) {
  // Non-dynamic tensors report success with their data and byte count unchanged.
  if (tensor->allocation_type != kTfLiteDynamic) return kTfLiteOk;
  // realloc(p, 0) may return null; keep one byte so that data stays a valid pointer.
  void* grown = realloc(tensor->data.raw, num_bytes == 0 ? 1 : num_bytes);
  // On failure realloc keeps the old block, and the tensor's data and bytes stay as they were.
  if (grown == nullptr) return kTfLiteError;
  tensor->data.raw = static_cast<char*>(grown);
  // bytes records the size requested, so a request for 0 stores 0 while one byte is held.
  tensor->bytes = num_bytes;
  return kTfLiteOk;
}

}  // extern "C"
