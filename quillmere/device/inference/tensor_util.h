// The conversion layer through which every change of element type or quantisation runs, and the
// text summaries of buffers.
//
// Three levels, each over the next: whole buffers (`ConvertBuffer`), byte spans described by
// tensor attributes (`ConvertBufferData`) and typed spans (`ConvertType`), which pick one of the
// kernels of quantization_util.h. Only the attributes' types and quantisations matter; element
// counts come from the spans (byte length / element size, rounded down), never from shapes.
//
//   TensorAttr from(DataType::kFloat32, {4});
//   TensorAttr to(DataType::kUint8, {4}, QuantizationParams(10, 0.5));
//   RETURN_IF_ERROR(ConvertBufferData(from, float_bytes, to, uint8_bytes));  // quantises
//
// Which conversion runs (s, d: the source and destination scales):
// - equal types, s = d = 0: a byte copy; (`ConvertBuffer` also copies bytes for equal types with
//   equal quantisation);
// - different types, s = d = 0: a plain conversion (to bool: != 0; to integers: truncation toward
//   zero for floats, then the low bits of the destination's width; to float: the nearest value);
// - s = 0, d != 0: quantisation; s != 0, d = 0: dequantisation; both: requantisation.
//
// Errors (INVALID_ARGUMENT): "Unsupported conversion: <from> => <to>" for a type other than bool,
// uint8, int16, int32 and float32; "Src/dst element count mismatch: <n> != <m>". Mapping and copy
// failures of the buffers are passed on. A failed conversion may have written part of the
// destination. The functions keep no state; the caller keeps both buffers from other use meanwhile.
#ifndef QUILLMERE_DEVICE_INFERENCE_TENSOR_UTIL_H_
#define QUILLMERE_DEVICE_INFERENCE_TENSOR_UTIL_H_

#include <cstdint>
#include <string>

#include "absl/status/status.h"
#include "absl/types/span.h"
#include "quillmere/device/inference/buffer.h"
#include "quillmere/device/inference/data_type.h"
#include "quillmere/device/inference/shape.h"
#include "quillmere/device/inference/tensor_attr.h"

namespace quillmere {
namespace device {
namespace inference {

// Converts the whole of `source` into the whole of `target`.
absl::Status ConvertBuffer(const TensorAttr& source_attr, Buffer* source,
                           const TensorAttr& target_attr, Buffer* target);

// Converts host bytes.
absl::Status ConvertBufferData(const TensorAttr& source_attr, absl::Span<const uint8_t> source,
                               const TensorAttr& target_attr, absl::Span<uint8_t> target);

// Converts typed spans; A and B are each one of bool, uint8_t, int16_t, int32_t and float (all 25
// pairs are instantiated).
template <typename A, typename B>
absl::Status ConvertType(const TensorAttr& source_attr, absl::Span<const A> source,
                         const TensorAttr& target_attr, absl::Span<B> target);

// The elements of `data` laid out by `shape`, at most `max_elements` of them: rows of rank 2 and
// up in brackets ("[1 2 3][4 5 6]"), "..." where the budget cut a row short, floats as "%.6g".
// "[not yet implemented]" for a type outside the five. Never fails.
std::string SummarizeSpan(DataType type, const Shape& shape, absl::Span<const uint8_t> data,
                          uint64_t max_elements);
// `SummarizeSpan` over the mapped buffer; "(mapping failed)" when it cannot be mapped for reading.
std::string SummarizeBuffer(DataType type, const Shape& shape, Buffer* buffer,
                            uint64_t max_elements);
// The same with quantised values shown as their real values; "(unable to dequantize)" when the
// buffer cannot be converted.
std::string SummarizeDequantizedBuffer(const TensorAttr& attr, Buffer* buffer,
                                       uint64_t max_elements);

}  // namespace inference
}  // namespace device
}  // namespace quillmere

#endif  // QUILLMERE_DEVICE_INFERENCE_TENSOR_UTIL_H_
