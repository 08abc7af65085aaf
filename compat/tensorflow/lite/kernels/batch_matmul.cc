// BATCH_MATMUL: output[..., m, n] = sum_k lhs[..., m, k] * rhs[..., k, n], with adj_x and adj_y
// reading the last two dimensions of an operand transposed, and the leading (batch) dimensions
// broadcast numpy-style. Types: float32; uint8 and int8 (per-tensor, requantised in fixed
// point); hybrid (float32 lhs and output, int8 rhs per tensor).

#include <algorithm>
#include <type_traits>
#include <vector>

#include <Eigen/Core>

#include "tensorflow/lite/c/builtin_op_data.h"
#include "tensorflow/lite/c/common.h"
#include "tensorflow/lite/kernels/builtin_op_kernels.h"
#include "tensorflow/lite/kernels/kernel_util.h"
#include "tensorflow/lite/kernels/matmul_util.h"

namespace tflite {
namespace ops {
namespace builtin {
namespace batch_matmul {
namespace {

using RowMajorMatrix = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

struct OpData {
  // 8-bit: one requantisation, repeated per output column for the product.
  std::vector<int32_t> multipliers;
  std::vector<int32_t> shifts;
  // 8-bit and hybrid: the rhs as uint8 rows [n, k] per rhs batch (see ToUint8), made in Prepare
  // when the rhs is constant, else per rhs batch on Eval (`rhs_batch` says which one it holds).
  std::vector<uint8_t> rhs_rows;
  bool rhs_ready = false;
  int64_t rhs_batch = -1;
  std::vector<float> scales;
  std::vector<int32_t> zero_points;
  std::vector<uint8_t> lhs_rows;
  std::vector<float> lhs_float;
  ProductContext product;
};

void* Init(TfLiteContext*, const char*, size_t) { return new OpData; }
void Free(TfLiteContext*, void* buffer) { delete static_cast<OpData*>(buffer); }

TfLiteIntArray* BatchDims(const TfLiteTensor* t) {
  TfLiteIntArray* dims = TfLiteIntArrayCreate(NumDimensions(t) - 2);
  if (dims != nullptr) std::copy(t->dims->data, t->dims->data + dims->size, dims->data);
  return dims;
}

struct Shape {
  int m, k, n;
};

Shape Operands(const TfLiteBatchMatMulParams* params, const TfLiteTensor* lhs,
               const TfLiteTensor* rhs, int* rhs_k) {
  const int lr = NumDimensions(lhs);
  const int rr = NumDimensions(rhs);
  Shape s;
  s.m = lhs->dims->data[params->adj_x ? lr - 1 : lr - 2];
  s.k = lhs->dims->data[params->adj_x ? lr - 2 : lr - 1];
  *rhs_k = rhs->dims->data[params->adj_y ? rr - 1 : rr - 2];
  s.n = rhs->dims->data[params->adj_y ? rr - 2 : rr - 1];
  return s;
}

// The 8-bit rhs needs no copy when it is uint8 stored as [n, k].
bool DirectRhs(const TfLiteBatchMatMulParams* params, const TfLiteTensor* rhs) {
  return rhs->type == kTfLiteUInt8 && params->adj_y;
}

// Writes rhs batch `b` as uint8 rows [n, k].
void RhsRows(const TfLiteBatchMatMulParams* params, const Shape& s, const TfLiteTensor* rhs,
             int64_t b, uint8_t* out) {
  const int64_t offset = b * s.k * s.n;
  const int rows = params->adj_y ? s.n : s.k;
  const int cols = params->adj_y ? s.k : s.n;
  if (rhs->type == kTfLiteInt8) {
    ToUint8(rhs->data.int8 + offset, rows, cols, !params->adj_y, out);
  } else {
    ToUint8(rhs->data.uint8 + offset, rows, cols, !params->adj_y, out);
  }
}

TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
  TF_LITE_ENSURE_OK(context, CheckInputsPresent(context, node));
  auto* data = static_cast<OpData*>(node->user_data);
  const auto* params = static_cast<const TfLiteBatchMatMulParams*>(node->builtin_data);
  TF_LITE_ENSURE(context, params != nullptr && data != nullptr);
  TF_LITE_ENSURE_EQ(context, NumInputs(node), 2);
  TF_LITE_ENSURE_EQ(context, NumOutputs(node), 1);
  const TfLiteTensor* lhs;
  const TfLiteTensor* rhs;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &lhs));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 1, &rhs));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  TF_LITE_ENSURE(context, NumDimensions(lhs) >= 2 && NumDimensions(rhs) >= 2);
  const bool hybrid = lhs->type == kTfLiteFloat32 && rhs->type == kTfLiteInt8;
  if (!(hybrid || (lhs->type == rhs->type &&
                   (lhs->type == kTfLiteFloat32 || IsQuantized8(lhs->type))))) {
    TF_LITE_KERNEL_LOG(context, "BATCH_MATMUL does not support %s with %s.",
                       TfLiteTypeGetName(lhs->type), TfLiteTypeGetName(rhs->type));
    return kTfLiteError;
  }
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, lhs->type);
  int rhs_k;
  const Shape s = Operands(params, lhs, rhs, &rhs_k);
  TF_LITE_ENSURE_EQ(context, s.k, rhs_k);
  data->rhs_ready = false;
  if (hybrid) {
    TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, rhs));
    data->scales.assign(s.n, rhs->params.scale);
    data->zero_points.assign(s.n, rhs->params.zero_point);
  } else if (IsQuantized8(lhs->type)) {
    TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, lhs));
    TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, rhs));
    TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, output));
    int32_t multiplier;
    int shift;
    QuantizeMultiplier(static_cast<double>(lhs->params.scale) * rhs->params.scale /
                           output->params.scale,
                       &multiplier, &shift);
    data->multipliers.assign(s.n, multiplier);
    data->shifts.assign(s.n, shift);
    data->zero_points.assign(s.n,
                             Uint8ZeroPoint(rhs->params.zero_point, rhs->type == kTfLiteInt8));
  }
  if (rhs->type != kTfLiteFloat32 && IsConstantTensor(rhs) && !DirectRhs(params, rhs)) {
    const int64_t size = static_cast<int64_t>(s.k) * s.n;
    const int64_t batches = size == 0 ? 0 : NumElements(rhs) / size;
    data->rhs_rows.resize(NumElements(rhs));
    for (int64_t b = 0; b < batches; ++b) {
      RhsRows(params, s, rhs, b, data->rhs_rows.data() + b * size);
    }
    data->rhs_ready = true;
  }
  TfLiteIntArray* lhs_batch = BatchDims(lhs);
  TfLiteIntArray* rhs_batch = BatchDims(rhs);
  TfLiteIntArray* batch = lhs_batch && rhs_batch ? BroadcastDims(lhs_batch, rhs_batch) : nullptr;
  TfLiteIntArrayFree(lhs_batch);
  TfLiteIntArrayFree(rhs_batch);
  if (batch == nullptr) {
    TF_LITE_KERNEL_LOG(context, "BATCH_MATMUL batch dimensions cannot be broadcast.");
    return kTfLiteError;
  }
  TfLiteIntArray* shape = TfLiteIntArrayCreate(batch->size + 2);
  if (shape == nullptr) {
    TfLiteIntArrayFree(batch);
    return kTfLiteError;
  }
  std::copy(batch->data, batch->data + batch->size, shape->data);
  shape->data[batch->size] = s.m;
  shape->data[batch->size + 1] = s.n;
  TfLiteIntArrayFree(batch);
  return context->ResizeTensor(context, output, shape);
}

// Copies a [rows, cols] matrix (or its transpose when `transpose`) into row-major [out_rows, ...].
void Rows(const float* in, int rows, int cols, bool transpose, float* out) {
  if (!transpose) {
    std::copy(in, in + static_cast<int64_t>(rows) * cols, out);
    return;
  }
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) out[static_cast<int64_t>(c) * rows + r] = in[r * int64_t{cols} + c];
  }
}

// The rhs batch `b` as uint8 rows [n, k]: the tensor itself, the rows made in Prepare, or rows
// made now (kept while the following output batches read the same rhs batch).
const uint8_t* RhsRowsFor(OpData* data, const TfLiteBatchMatMulParams* params, const Shape& s,
                          const TfLiteTensor* rhs, int64_t b) {
  const int64_t size = static_cast<int64_t>(s.k) * s.n;
  if (DirectRhs(params, rhs)) return rhs->data.uint8 + b * size;
  if (data->rhs_ready) return data->rhs_rows.data() + b * size;
  if (data->rhs_batch != b) {
    data->rhs_rows.resize(size);
    RhsRows(params, s, rhs, b, data->rhs_rows.data());
    data->rhs_batch = b;
  }
  return data->rhs_rows.data();
}

template <typename T>
void EvalQuantized(OpData* data, const TfLiteBatchMatMulParams* params, const Shape& s,
                   const T* a, const uint8_t* rhs_rows, const TfLiteTensor* lhs,
                   const TfLiteTensor* output, T* out) {
  constexpr bool kSigned = std::is_signed<T>::value;
  const uint8_t* lhs_rows = reinterpret_cast<const uint8_t*>(a);  // [m, k]
  if (kSigned || params->adj_x) {
    data->lhs_rows.resize(static_cast<size_t>(s.m) * s.k);
    ToUint8(a, params->adj_x ? s.k : s.m, params->adj_x ? s.m : s.k, params->adj_x,
            data->lhs_rows.data());
    lhs_rows = data->lhs_rows.data();
  }
  const Uint8Operands p = {rhs_rows, data->zero_points.data(), lhs_rows,
                           Uint8ZeroPoint(lhs->params.zero_point, kSigned), s.n, s.k, s.m};
  const Requantization r = {nullptr,
                            data->multipliers.data(),
                            data->shifts.data(),
                            output->params.zero_point,
                            QuantizedMin(output->type),
                            QuantizedMax(output->type)};
  QuantizedProduct(&data->product, p, r, out);
}

TfLiteStatus Eval(TfLiteContext* context, TfLiteNode* node) {
  auto* data = static_cast<OpData*>(node->user_data);
  const auto* params = static_cast<const TfLiteBatchMatMulParams*>(node->builtin_data);
  const TfLiteTensor* lhs;
  const TfLiteTensor* rhs;
  TfLiteTensor* output;
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 0, &lhs));
  TF_LITE_ENSURE_OK(context, GetInputSafe(context, node, 1, &rhs));
  TF_LITE_ENSURE_OK(context, GetOutputSafe(context, node, 0, &output));
  int rhs_k;
  const Shape s = Operands(params, lhs, rhs, &rhs_k);
  TfLiteIntArray* lhs_batch = BatchDims(lhs);
  TfLiteIntArray* rhs_batch = BatchDims(rhs);
  TfLiteIntArray* out_batch = BatchDims(output);
  if (lhs_batch == nullptr || rhs_batch == nullptr || out_batch == nullptr) {
    TfLiteIntArrayFree(lhs_batch);
    TfLiteIntArrayFree(rhs_batch);
    TfLiteIntArrayFree(out_batch);
    return kTfLiteError;
  }
  data->rhs_batch = -1;
  const int64_t lhs_size = static_cast<int64_t>(s.m) * s.k;
  const int64_t rhs_size = static_cast<int64_t>(s.k) * s.n;
  const int64_t out_size = static_cast<int64_t>(s.m) * s.n;
  ForEachBroadcast<2>(out_batch, {lhs_batch, rhs_batch},
                      [&](int64_t i, const std::array<int64_t, 2>& o) {
    switch (lhs->type) {
      case kTfLiteFloat32: {
        const float* a = lhs->data.f + o[0] * lhs_size;
        float* out = output->data.f + i * out_size;
        if (rhs->type == kTfLiteInt8) {
          const float* lhs_rows = a;  // [m, k]
          if (params->adj_x) {
            data->lhs_float.resize(lhs_size);
            Rows(a, s.k, s.m, true, data->lhs_float.data());
            lhs_rows = data->lhs_float.data();
          }
          std::fill(out, out + out_size, 0.0f);
          HybridProduct(&data->product, RhsRowsFor(data, params, s, rhs, o[1]),
                        data->scales.data(), data->zero_points.data(), s.n, s.k, lhs_rows, s.m,
                        out);
          break;
        }
        const float* b = rhs->data.f + o[1] * rhs_size;
        Eigen::Map<RowMajorMatrix, Eigen::Unaligned> y(out, s.m, s.n);
        Eigen::Map<const RowMajorMatrix, Eigen::Unaligned> x(a, params->adj_x ? s.k : s.m,
                                                            params->adj_x ? s.m : s.k);
        Eigen::Map<const RowMajorMatrix, Eigen::Unaligned> w(b, params->adj_y ? s.n : s.k,
                                                            params->adj_y ? s.k : s.n);
        if (params->adj_x && params->adj_y) {
          y.noalias() = x.transpose() * w.transpose();
        } else if (params->adj_x) {
          y.noalias() = x.transpose() * w;
        } else if (params->adj_y) {
          y.noalias() = x * w.transpose();
        } else {
          y.noalias() = x * w;
        }
        break;
      }
      case kTfLiteUInt8:
        EvalQuantized(data, params, s, lhs->data.uint8 + o[0] * lhs_size,
                      RhsRowsFor(data, params, s, rhs, o[1]), lhs, output,
                      output->data.uint8 + i * out_size);
        break;
      case kTfLiteInt8:
        EvalQuantized(data, params, s, lhs->data.int8 + o[0] * lhs_size,
                      RhsRowsFor(data, params, s, rhs, o[1]), lhs, output,
                      output->data.int8 + i * out_size);
        break;
      default:
        break;
    }
  });
  TfLiteIntArrayFree(lhs_batch);
  TfLiteIntArrayFree(rhs_batch);
  TfLiteIntArrayFree(out_batch);
  return kTfLiteOk;
}

}  // namespace
}  // namespace batch_matmul

TfLiteRegistration* Register_BATCH_MATMUL() {
  static TfLiteRegistration registration = {
      batch_matmul::Init, batch_matmul::Free, batch_matmul::Prepare, batch_matmul::Eval,
      nullptr, 0, nullptr, 0, nullptr, nullptr, 0};
  return &registration;
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
