/*
 * Converts tensor element data between the five element types and between quantised and
 * unquantised forms, and renders element data as bounded text. ConvertBuffer either copies the
 * bytes directly or maps both buffers and passes the byte spans to ConvertBufferData.
 * ConvertBufferData turns two runtime DataType values into a compile-time pair of element types
 * through nested VisitElementType calls, then calls ConvertType. ConvertType chooses between a
 * byte copy, a per-element PlainConvert and the quantisation kernels by looking only at whether
 * each scale is zero. The summary functions view bytes as typed elements and walk the shape
 * recursively, with one element budget shared by all rows.
 */
#include "quillmere/device/inference/tensor_util.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "quillmere/device/inference/quantization_util.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace inference {
namespace {

using quantization_internal::LoadElement;
using quantization_internal::TruncateToInteger;

// One element converted between unquantised types of different widths or kinds.
template <typename A, typename B>
B PlainConvert(const A& element) {
  // Every branch works on the loaded value rather than on the element itself; the tests expect a
  // bool byte of 7 to reach int32 as 1 through this path.
  const auto x = LoadElement(element);
  if constexpr (std::is_same_v<B, bool>) {
    // -0.0 compares equal to zero, so it gives false, as the tests check.
    return x != 0;  // for floats NaN != 0 too
  } else if constexpr (std::is_same_v<B, float>) {
    // Every source type reaches float through an ordinary cast, so integers above 2^24 round to
    // the nearest float; for example, 16777217 becomes 16777216.
    return static_cast<float>(x);
  } else if constexpr (std::is_same_v<A, float>) {
    // Float to int32 uses TruncateToInteger at the destination width, while the int16, uint8 and
    // bool targets take other branches.
    if constexpr (std::is_same_v<B, int32_t>) {
      return TruncateToInteger<int32_t>(x);
    } else {
      // Truncated toward zero, then the low bits of B.
      return static_cast<B>(static_cast<uint64_t>(TruncateToInteger<int64_t>(x)));
    }
  } else {
    // Integers: zero- or sign-extension when widening, the low bits when narrowing.
    return static_cast<B>(x);
  }
}

template <typename T>
absl::Span<const T> AsElements(absl::Span<const uint8_t> bytes) {
  // The element count rounds down, so trailing bytes that do not fill a whole element are ignored:
  // 10 bytes viewed as int32 give 2 elements. The bytes must be aligned for T.
  return absl::Span<const T>(reinterpret_cast<const T*>(bytes.data()), bytes.size() / sizeof(T));
}

template <typename T>
absl::Span<T> AsMutableElements(absl::Span<uint8_t> bytes) {
  // Rounds down the same way as AsElements, so a conversion never writes bytes past the last whole
  // element.
  return absl::Span<T>(reinterpret_cast<T*>(bytes.data()), bytes.size() / sizeof(T));
}

// Calls `visit(T{})` with the element type of `type`; false for a type outside the five.
template <typename Visitor>
bool VisitElementType(DataType type, Visitor&& visit) {
  // Each case instantiates the visitor for one C++ type, so nesting two calls, as
  // ConvertBufferData does, compiles all 25 source and target pairs.
  switch (type) {
    case DataType::kBool:
      visit(bool{});
      return true;
    case DataType::kUint8:
      visit(uint8_t{});
      return true;
    case DataType::kInt16:
      visit(int16_t{});
      return true;
    case DataType::kInt32:
      visit(int32_t{});
      return true;
    case DataType::kFloat32:
      visit(float{});
      return true;
    default:
      return false;
  }
}

template <typename T>
void AppendElement(const T& element, std::string* out) {
  // Floats print with six significant digits, so 1/3 gives 0.333333 and 1e10 gives 1e+10; every
  // other type goes through StrAppend as a number.
  const auto x = LoadElement(element);
  if constexpr (std::is_same_v<T, float>) {
    absl::StrAppendFormat(out, "%.6g", x);
  } else {
    absl::StrAppend(out, x);
  }
}

// Appends the elements of `data` laid out by `shape`, spending the shared `budget`.
template <typename T>
void SummarizeElements(const Shape& shape, absl::Span<const T> data, int32_t* budget,
                       std::string* out) {
  // A rank-0 shape is treated as one element, so a scalar prints as its single value without
  // brackets.
  if (shape.rank() == 0) {
    SummarizeElements(Shape({1}), data, budget, out);
    return;
  }
  // A negative dimension counts as zero rows or elements.
  const int32_t count = std::max(shape[0], 0);
  if (shape.rank() == 1) {
    // Only as many elements as remain in the budget are shown. With budget 4 and shape {2, 3}, the
    // first row shows 3 and leaves 1; the second shows 1 and ends in "...", giving "[1 2
    // 3][4...]".
    const int32_t shown = std::min(count, *budget);
    // When the data is shorter than the row, only the elements present are printed, and "..."
    // appears only if the budget also cut the row.
    const size_t written = std::min<size_t>(shown, data.size());
    for (size_t i = 0; i < written; ++i) {
      if (i > 0) out->push_back(' ');
      AppendElement(data[i], out);
    }
    if (shown < count) out->append("...");
    *budget -= shown;
    return;
  }
  // Higher ranks recurse row by row, each row covering row_size consecutive elements; the start is
  // computed in 64 bits so that i * row_size cannot overflow int32.
  const Shape row_shape(shape.subspan(1));
  const uint64_t row_size = static_cast<uint64_t>(std::max(row_shape.element_count(), 0));
  for (int32_t i = 0; i < count; ++i) {
    const uint64_t start = static_cast<uint64_t>(i) * row_size;
    // Rows past the end of the data have nothing to show; stop rather than print each of them.
    if (i > 0 && start >= data.size()) {
      out->append("...");
      return;
    }
    out->push_back('[');
    // The start is clamped to the data size and Span clamps the length, so the first row prints
    // even over empty data. For example, shape {2^30, 2} over two bytes prints "[1 0]" and then
    // stops with "..." at the second row.
    SummarizeElements(row_shape, data.subspan(std::min<uint64_t>(start, data.size()), row_size),
                      budget, out);
    out->push_back(']');
  }
}

}  // namespace

template <typename A, typename B>
absl::Status ConvertType(const TensorAttr& source_attr, absl::Span<const A> source,
                         const TensorAttr& target_attr, absl::Span<B> target) {
  // The counts come from the spans, never from a shape; a 3-element source against a 4-element
  // target fails before anything is written.
  if (source.size() != target.size()) {
    return util::InvalidArgumentErrorBuilder()
           << "Src/dst element count mismatch: " << source.size() << " != " << target.size();
  }
  // A zero scale alone marks data as unquantised; the zero point is not consulted.
  const bool source_quantized = source_attr.quantization.scale != 0;
  const bool target_quantized = target_attr.quantization.scale != 0;
  if (!source_quantized && !target_quantized) {
    if (source_attr.type == target_attr.type) {
      // Equal DataTypes with no quantisation copy raw bytes, and the byte totals are compared in
      // case A and B differ in size. memcpy is skipped for empty spans, whose data pointers may be
      // null.
      const size_t source_bytes = source.size() * sizeof(A);
      const size_t target_bytes = target.size() * sizeof(B);
      if (source_bytes != target_bytes) {
        return util::InvalidArgumentErrorBuilder()
               << "Input and output data size mismatch during copy (" << source_bytes
               << " != " << target_bytes << ")";
      }
      if (source_bytes != 0) std::memcpy(target.data(), source.data(), source_bytes);
    } else {
      // Different types without quantisation convert element by element through PlainConvert.
      for (size_t i = 0; i < source.size(); ++i) target[i] = PlainConvert<A, B>(source[i]);
    }
  } else if (!source_quantized) {
    // If exactly one side is quantised, QuantizeBuffer or DequantizeBuffer runs. If both are,
    // RequantizeBuffer runs even when the quantisations are equal, so values can still saturate:
    // int32 300 with zero point 5 becomes uint8 255.
    QuantizeBuffer<A, B>(source, target_attr.quantization, target);
  } else if (!target_quantized) {
    DequantizeBuffer<A, B>(source_attr.quantization, source, target);
  } else {
    RequantizeBuffer<A, B>(source_attr.quantization, source, target_attr.quantization, target);
  }
  return absl::OkStatus();
}

absl::Status ConvertBufferData(const TensorAttr& source_attr, absl::Span<const uint8_t> source,
                               const TensorAttr& target_attr, absl::Span<uint8_t> target) {
  // Rejects invalid types here, naming both attributes in the message, before any visitor runs.
  if (!IsValidDataType(source_attr.type) || !IsValidDataType(target_attr.type)) {
    return util::InvalidArgumentErrorBuilder()
           << "Unsupported conversion: " << source_attr.DebugStringShort() << " => "
           << target_attr.DebugStringShort();
  }
  // The visitor returns nothing, so the status of the innermost conversion is carried out through
  // this variable.
  absl::Status status;
  VisitElementType(source_attr.type, [&](auto source_element) {
    using A = decltype(source_element);
    VisitElementType(target_attr.type, [&](auto target_element) {
      using B = decltype(target_element);
      status = ConvertType<A, B>(source_attr, AsElements<A>(source), target_attr,
                                 AsMutableElements<B>(target));
    });
  });
  RETURN_IF_ERROR(status);
  return absl::OkStatus();
}

absl::Status ConvertBuffer(const TensorAttr& source_attr, Buffer* source,
                           const TensorAttr& target_attr, Buffer* target) {
  // Equal types with equal quantisation copy the whole buffer without mapping, which keeps every
  // bit; for example, INT32_MAX stays exact.
  if (source_attr.type == target_attr.type &&
      QuantizationParams::Equal(source_attr.quantization, target_attr.quantization)) {
    RETURN_IF_ERROR(target->CopyData(0, source, 0, kWholeBuffer));
    return absl::OkStatus();
  }
  // shared_from_this requires both buffers to be owned by a std::shared_ptr. The source is mapped
  // for reading and the target with kDiscardWrite; a mapping failure, such as a missing kMapping
  // usage, returns its status unchanged.
  ASSIGN_OR_RETURN(MappedMemory<uint8_t> source_bytes,
                   source->shared_from_this()->MapMemory<uint8_t>(MemoryAccess::kRead));
  ASSIGN_OR_RETURN(MappedMemory<uint8_t> target_bytes,
                   target->shared_from_this()->MapMemory<uint8_t>(MemoryAccess::kDiscardWrite));
  RETURN_IF_ERROR(ConvertBufferData(source_attr, source_bytes.contents(), target_attr,
                                    target_bytes.contents()));
  return absl::OkStatus();
}

std::string SummarizeSpan(DataType type, const Shape& shape, absl::Span<const uint8_t> data,
                          uint64_t max_elements) {
  // SummarizeElements takes the budget as int32, so a larger max_elements is clamped to the int32
  // maximum.
  int32_t budget = static_cast<int32_t>(
      std::min<uint64_t>(max_elements, std::numeric_limits<int32_t>::max()));
  std::string out;
  const bool supported = VisitElementType(type, [&](auto element) {
    using T = decltype(element);
    SummarizeElements(shape, AsElements<T>(data), &budget, &out);
  });
  // An unsupported type yields fixed text instead of an error, so a summary never fails.
  if (!supported) return "[not yet implemented]";
  return out;
}

std::string SummarizeBuffer(DataType type, const Shape& shape, Buffer* buffer,
                            uint64_t max_elements) {
  absl::StatusOr<MappedMemory<uint8_t>> bytes =
      buffer->shared_from_this()->MapMemory<uint8_t>(MemoryAccess::kRead);
  // A failed mapping also returns fixed text rather than a status.
  if (!bytes.ok()) return "(mapping failed)";
  return SummarizeSpan(type, shape, bytes->contents(), max_elements);
}

std::string SummarizeDequantizedBuffer(const TensorAttr& attr, Buffer* buffer,
                                       uint64_t max_elements) {
  // Unquantised data needs no conversion and is summarised in its own type.
  if (attr.quantization.scale == 0) {
    return SummarizeBuffer(attr.type, attr.shape, buffer, max_elements);
  }
  // The float scratch holds one element per shape element, with a negative count giving none.
  // ConvertBuffer then needs the buffer to hold exactly that many source elements, so shape {5}
  // over four bytes fails.
  std::vector<float> values(std::max(attr.shape.element_count(), 0));
  // Wraps the vector's own storage, so the conversion writes straight into values.
  std::shared_ptr<Buffer> wrapper =
      Buffer::WrapMutable(MemoryType::kHostLocal, MemoryAccess::kAll,
                          BufferUsage::kTransfer | BufferUsage::kMapping, values.data(),
                          values.size() * sizeof(float));
  // Default QuantizationParams make the float target unquantised, so ConvertType takes the
  // dequantisation path: uint8 12 with zero point 10 and scale 0.5 becomes 1.
  const TensorAttr float_attr = attr.AsCast(DataType::kFloat32, QuantizationParams());
  if (!ConvertBuffer(attr, buffer, float_attr, wrapper.get()).ok()) {
    return "(unable to dequantize)";
  }
  const absl::Span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(values.data()),
                                        values.size() * sizeof(float));
  return SummarizeSpan(DataType::kFloat32, attr.shape, bytes, max_elements);
}

// ConvertType is defined in this file, so each of the 25 type pairs is explicitly instantiated
// here for callers in other files.
#define QUILLMERE_INSTANTIATE_CONVERT_TYPE(A, B)                                            \
  template absl::Status ConvertType<A, B>(const TensorAttr&, absl::Span<const A>,            \
                                          const TensorAttr&, absl::Span<B>);
#define QUILLMERE_INSTANTIATE_CONVERT_TYPE_FROM(A)  \
  QUILLMERE_INSTANTIATE_CONVERT_TYPE(A, bool)       \
  QUILLMERE_INSTANTIATE_CONVERT_TYPE(A, uint8_t)    \
  QUILLMERE_INSTANTIATE_CONVERT_TYPE(A, int16_t)    \
  QUILLMERE_INSTANTIATE_CONVERT_TYPE(A, int32_t)    \
  QUILLMERE_INSTANTIATE_CONVERT_TYPE(A, float)
QUILLMERE_INSTANTIATE_CONVERT_TYPE_FROM(bool)
QUILLMERE_INSTANTIATE_CONVERT_TYPE_FROM(uint8_t)
QUILLMERE_INSTANTIATE_CONVERT_TYPE_FROM(int16_t)
QUILLMERE_INSTANTIATE_CONVERT_TYPE_FROM(int32_t)
QUILLMERE_INSTANTIATE_CONVERT_TYPE_FROM(float)
#undef QUILLMERE_INSTANTIATE_CONVERT_TYPE_FROM
#undef QUILLMERE_INSTANTIATE_CONVERT_TYPE

}  // namespace inference
}  // namespace device
}  // namespace quillmere
