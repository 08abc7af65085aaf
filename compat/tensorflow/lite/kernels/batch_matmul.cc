// BATCH_MATMUL: output[..., m, n] = sum_k lhs[..., m, k] * rhs[..., k, n], with adj_x and adj_y
// reading the last two dimensions of an operand transposed, and the leading (batch) dimensions
// broadcast numpy-style. Types: float32; uint8 and int8 (per-tensor, requantised in fixed
// point); hybrid (float32 lhs and output, int8 rhs per tensor).

#include <algorithm>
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
  int32_t multiplier = 0;
  int shift = 0;
  std::vector<float> scales;
  std::vector<int32_t> zero_points;
  std::vector<int32_t> accumulators;
  std::vector<int8_t> scratch;
  std::vector<float> lhs_rows;
  std::vector<char> lhs_bytes;
  std::vector<char> rhs_bytes;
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

TfLiteStatus Prepare(TfLiteContext* context, TfLiteNode* node) {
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
  if (hybrid) {
    TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, rhs));
  } else if (IsQuantized8(lhs->type)) {
    TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, lhs));
    TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, rhs));
    TF_LITE_ENSURE_OK(context, CheckPerTensorQuantization(context, output));
    QuantizeMultiplier(static_cast<double>(lhs->params.scale) * rhs->params.scale /
                           output->params.scale,
                       &data->multiplier, &data->shift);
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
template <typename T>
void Rows(const T* in, int rows, int cols, bool transpose, T* out) {
  if (!transpose) {
    std::copy(in, in + static_cast<int64_t>(rows) * cols, out);
    return;
  }
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) out[static_cast<int64_t>(c) * rows + r] = in[r * int64_t{cols} + c];
  }
}

template <typename T>
void EvalQuantized(OpData* data, const TfLiteBatchMatMulParams* params, const Shape& s,
                   const T* a, const T* b, const TfLiteTensor* lhs, const TfLiteTensor* rhs,
                   const TfLiteTensor* output, T* out) {
  data->lhs_bytes.resize(static_cast<size_t>(s.m) * s.k * sizeof(T));
  data->rhs_bytes.resize(static_cast<size_t>(s.n) * s.k * sizeof(T));
  T* lhs_rows = reinterpret_cast<T*>(data->lhs_bytes.data());  // [m, k]
  T* rhs_rows = reinterpret_cast<T*>(data->rhs_bytes.data());  // [n, k]
  Rows(a, params->adj_x ? s.k : s.m, params->adj_x ? s.m : s.k, params->adj_x, lhs_rows);
  Rows(b, params->adj_y ? s.n : s.k, params->adj_y ? s.k : s.n, !params->adj_y, rhs_rows);
  const std::vector<int32_t> zeros(s.n, rhs->params.zero_point);
  data->accumulators.resize(static_cast<size_t>(s.m) * s.n);
  IntegerProduct(lhs_rows, lhs->params.zero_point, rhs_rows, zeros.data(), s.n, s.k, s.m,
                 data->accumulators.data());
  const int32_t low = QuantizedMin(output->type);
  const int32_t high = QuantizedMax(output->type);
  for (size_t i = 0; i < data->accumulators.size(); ++i) {
    const int32_t value =
        MultiplyByQuantizedMultiplier(data->accumulators[i], data->multiplier, data->shift) +
        output->params.zero_point;
    out[i] = static_cast<T>(std::min(high, std::max(low, value)));
  }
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
          data->lhs_rows.resize(lhs_size);
          Rows(a, params->adj_x ? s.k : s.m, params->adj_x ? s.m : s.k, params->adj_x,
               data->lhs_rows.data());
          // The hybrid product wants the rhs as [n, k] rows.
          data->rhs_bytes.resize(rhs_size);
          auto* rhs_rows = reinterpret_cast<int8_t*>(data->rhs_bytes.data());
          Rows(rhs->data.int8 + o[1] * rhs_size, params->adj_y ? s.n : s.k,
               params->adj_y ? s.k : s.n, !params->adj_y, rhs_rows);
          const std::vector<float> scales(s.n, rhs->params.scale);
          const std::vector<int32_t> zeros(s.n, rhs->params.zero_point);
          std::fill(out, out + out_size, 0.0f);
          AccumulateHybridProduct(rhs_rows, scales.data(), zeros.data(), s.n, s.k,
                                  data->lhs_rows.data(), s.m, out, &data->scratch);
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
                      rhs->data.uint8 + o[1] * rhs_size, lhs, rhs, output,
                      output->data.uint8 + i * out_size);
        break;
      case kTfLiteInt8:
        EvalQuantized(data, params, s, lhs->data.int8 + o[0] * lhs_size,
                      rhs->data.int8 + o[1] * rhs_size, lhs, rhs, output,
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
