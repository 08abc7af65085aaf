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

// Per-node state held in node->user_data. Init creates it, Free deletes it, Prepare fills it, and
// every Eval on the node reuses it.
struct OpData {
  // 8-bit: one requantisation, repeated per output column for the product.
  std::vector<int32_t> multipliers;
  std::vector<int32_t> shifts;
  // 8-bit and hybrid: the rhs's scale and zero point (packed domain) per output column.
  std::vector<float> scales;
  std::vector<int32_t> zero_points;
  // The rhs of each rhs batch as packed weights [n, k]: all packed in Prepare when the rhs is
  // constant (float ones too), else the batch `rhs_batch` packed on Eval for 8-bit and hybrid
  // products (kept while the following output batches read the same rhs batch).
  std::vector<PackedWeights> rhs_packed;
  // Set in Prepare. When true, rhs_packed holds one entry per rhs batch and rhs_batch is not
  // consulted.
  bool rhs_constant = false;
  // Index of the rhs batch held in rhs_packed[0] for a non-constant rhs, or -1 when none is held.
  // Eval resets it on every call so that new rhs contents are packed again.
  int64_t rhs_batch = -1;
  // The lhs transposed, when adj_x.
  std::vector<float> lhs_float;
  std::vector<int8_t> lhs_int8;
  std::vector<uint8_t> lhs_uint8;
  ProductContext product;
};

void* Init(TfLiteContext*, const char*, size_t) { return new OpData; }
void Free(TfLiteContext*, void* buffer) { delete static_cast<OpData*>(buffer); }

// Copies all but the last two dimensions; a rank-2 tensor gives an empty array. Callers need rank
// of at least 2 and must handle a null return when allocation fails.
TfLiteIntArray* BatchDims(const TfLiteTensor* t) {
  TfLiteIntArray* dims = TfLiteIntArrayCreate(NumDimensions(t) - 2);
  if (dims != nullptr) std::copy(t->dims->data, t->dims->data + dims->size, dims->data);
  return dims;
}

struct Shape {
  int m, k, n;
};

// Swaps the last two dimensions of an operand when its adj flag is set. Example: lhs [2, 3, 4]
// gives m=3, k=4, or m=4, k=3 with adj_x. The rhs's own k goes to rhs_k so Prepare can compare the
// two.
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

// Packs rhs batch `b` as weights [n, k].
void PackRhs(const TfLiteBatchMatMulParams* params, const Shape& s, const TfLiteTensor* rhs,
             int64_t b, PackedWeights* packed) {
  // Each rhs batch holds k * n values, so batch 2 of a k=4, n=5 rhs starts at 40.
  const int64_t offset = b * s.k * s.n;
  // Column n of the [k, n] rhs is unit n; adj_y stores the rhs as [n, k] already.
  const int64_t unit_stride = params->adj_y ? s.k : 1;
  // Without adj_y the rhs is [k, n] row-major, so one step in depth skips a row of n values.
  const int64_t depth_stride = params->adj_y ? 1 : s.n;
  switch (rhs->type) {
    case kTfLiteFloat32:
      packed->Pack(WeightSource<float>{rhs->data.f + offset, unit_stride, depth_stride}, s.n, s.k);
      break;
    case kTfLiteInt8:
      packed->Pack(WeightSource<int8_t>{rhs->data.int8 + offset, unit_stride, depth_stride}, s.n,
                   s.k);
      break;
    // Only uint8 reaches this case, since Prepare admits no other rhs type here.
    default:
      packed->Pack(WeightSource<uint8_t>{rhs->data.uint8 + offset, unit_stride, depth_stride},
                   s.n, s.k);
      break;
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
  // The one mixed pairing accepted is a float32 lhs with an int8 rhs. Otherwise both operands
  // share one type, float32 or 8-bit.
  const bool hybrid = lhs->type == kTfLiteFloat32 && rhs->type == kTfLiteInt8;
  if (!(hybrid || (lhs->type == rhs->type &&
                   (lhs->type == kTfLiteFloat32 || IsQuantized8(lhs->type))))) {
    TF_LITE_KERNEL_LOG(context, "BATCH_MATMUL does not support %s with %s.",
                       TfLiteTypeGetName(lhs->type), TfLiteTypeGetName(rhs->type));
    return kTfLiteError;
  }
  // The output takes the lhs type, which makes a hybrid product's output float32.
  TF_LITE_ENSURE_TYPES_EQ(context, output->type, lhs->type);
  int rhs_k;
  const Shape s = Operands(params, lhs, rhs, &rhs_k);
  // The contracted dimensions must agree after adj_x and adj_y are applied.
  TF_LITE_ENSURE_EQ(context, s.k, rhs_k);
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
    // The real multiplier is formed in double and then split into a fixed-point multiplier and a
    // shift. Example: scales 0.5, 0.25 and 0.125 give 1.0.
    QuantizeMultiplier(static_cast<double>(lhs->params.scale) * rhs->params.scale /
                           output->params.scale,
                       &multiplier, &shift);
    data->multipliers.assign(s.n, multiplier);
    data->shifts.assign(s.n, shift);
    data->zero_points.assign(s.n,
                             PackedZeroPoint(rhs->params.zero_point, rhs->type == kTfLiteInt8));
  }
  data->rhs_constant = IsConstantTensor(rhs);
  // Drops packs from an earlier Prepare, so an rhs that is no longer constant starts with an empty
  // cache.
  data->rhs_packed.clear();
  if (data->rhs_constant) {
    const int64_t size = static_cast<int64_t>(s.k) * s.n;
    // A zero-sized slice gives zero batches instead of a division by zero. Example: rhs [2, 3, 4,
    // 5] without adj_y has k=4, n=5 and 120 elements, so 6 batches.
    const int64_t batches = size == 0 ? 0 : NumElements(rhs) / size;
    data->rhs_packed.resize(batches);
    for (int64_t b = 0; b < batches; ++b) PackRhs(params, s, rhs, b, &data->rhs_packed[b]);
  }
  TfLiteIntArray* lhs_batch = BatchDims(lhs);
  TfLiteIntArray* rhs_batch = BatchDims(rhs);
  // A null here means either an allocation failure or incompatible batch shapes. Both input arrays
  // are freed on either path.
  TfLiteIntArray* batch = lhs_batch && rhs_batch ? BroadcastDims(lhs_batch, rhs_batch) : nullptr;
  TfLiteIntArrayFree(lhs_batch);
  TfLiteIntArrayFree(rhs_batch);
  if (batch == nullptr) {
    TF_LITE_KERNEL_LOG(context, "BATCH_MATMUL batch dimensions cannot be broadcast.");
    return kTfLiteError;
  }
  // Example: lhs [2, 1, 3, 4] and rhs [5, 4, 6] have batches [2, 1] and [5], which broadcast to
  // [2, 5]. The output is therefore [2, 5, 3, 6].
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

// The rhs batch `b` packed: made in Prepare, or now (kept while the following output batches
// read the same rhs batch).
const PackedWeights& RhsFor(OpData* data, const TfLiteBatchMatMulParams* params, const Shape& s,
                            const TfLiteTensor* rhs, int64_t b) {
  if (data->rhs_constant) return data->rhs_packed[b];
  // A non-constant rhs uses one slot, repacked only when the requested batch differs from the one
  // it holds. Consecutive output batches that read the same rhs batch therefore pack it once.
  if (data->rhs_packed.empty()) data->rhs_packed.resize(1);
  if (data->rhs_batch != b) {
    PackRhs(params, s, rhs, b, &data->rhs_packed[0]);
    data->rhs_batch = b;
  }
  return data->rhs_packed[0];
}

// The lhs batch as row-major [m, k]: the tensor itself, or its transpose when adj_x.
template <typename T>
const T* LhsRows(const TfLiteBatchMatMulParams* params, const Shape& s, const T* a,
                 std::vector<T>* scratch) {
  // Without adj_x the lhs batch is already row-major [m, k] and is used in place.
  if (!params->adj_x) return a;
  scratch->resize(static_cast<size_t>(s.m) * s.k);
  for (int r = 0; r < s.k; ++r) {
    // The stored lhs is [k, m], so element (r, c) at r * m + c moves to c * k + r. The scratch
    // buffer is shared across batches and resized on each call.
    for (int c = 0; c < s.m; ++c) (*scratch)[static_cast<int64_t>(c) * s.k + r] = a[r * int64_t{s.m} + c];
  }
  return scratch->data();
}

// These overloads are picked by the lhs pointer type, so EvalQuantized gets the scratch buffer
// matching T.
std::vector<int8_t>* LhsScratch(OpData* data, const int8_t*) { return &data->lhs_int8; }
std::vector<uint8_t>* LhsScratch(OpData* data, const uint8_t*) { return &data->lhs_uint8; }

template <typename T>
void EvalQuantized(OpData* data, const TfLiteBatchMatMulParams* params, const Shape& s,
                   const T* a, const PackedWeights& rhs, const TfLiteTensor* lhs,
                   const TfLiteTensor* output, T* out) {
  const T* rows = LhsRows(params, s, a, LhsScratch(data, a));
  // Every column uses the same multiplier and shift. Results take the output zero point and are
  // clamped to the output type's range.
  const Requantization r = {nullptr,
                            data->multipliers.data(),
                            data->shifts.data(),
                            output->params.zero_point,
                            QuantizedMin(output->type),
                            QuantizedMax(output->type)};
  QuantizedProduct(&data->product, rhs, data->zero_points.data(), rows, lhs->params.zero_point,
                   s.m, r, out);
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
  // If any array failed to allocate, all arrays made so far are freed and the node fails.
  if (lhs_batch == nullptr || rhs_batch == nullptr || out_batch == nullptr) {
    TfLiteIntArrayFree(lhs_batch);
    TfLiteIntArrayFree(rhs_batch);
    TfLiteIntArrayFree(out_batch);
    return kTfLiteError;
  }
  // A non-constant rhs may hold new values on this call, so the cached pack is forgotten.
  data->rhs_batch = -1;
  // Per-batch element counts are computed in 64 bits, so m * k cannot overflow int.
  const int64_t lhs_size = static_cast<int64_t>(s.m) * s.k;
  const int64_t rhs_size = static_cast<int64_t>(s.k) * s.n;
  const int64_t out_size = static_cast<int64_t>(s.m) * s.n;
  // For each output batch i, o[0] and o[1] are the lhs and rhs batch indices that broadcast onto
  // it. They are scaled by the per-batch sizes below.
  ForEachBroadcast<2>(out_batch, {lhs_batch, rhs_batch},
                      [&](int64_t i, const std::array<int64_t, 2>& o) {
    switch (lhs->type) {
      case kTfLiteFloat32: {
        const float* a = lhs->data.f + o[0] * lhs_size;
        float* out = output->data.f + i * out_size;
        if (rhs->type == kTfLiteInt8) {
          // The output batch is zeroed before the packed product writes into it; the same is done
          // for a constant float rhs below.
          std::fill(out, out + out_size, 0.0f);
          HybridProduct(&data->product, RhsFor(data, params, s, rhs, o[1]), data->scales.data(),
                        data->zero_points.data(), LhsRows(params, s, a, &data->lhs_float), s.m,
                        out);
          break;
        }
        if (data->rhs_constant) {
          std::fill(out, out + out_size, 0.0f);
          AccumulateFloatProduct(data->rhs_packed[o[1]], LhsRows(params, s, a, &data->lhs_float),
                                 s.m, out);
          break;
        }
        // A non-constant float rhs is not packed. Eigen maps each operand in its stored layout, so
        // x is [k, m] under adj_x and w is [n, k] under adj_y, and the transposes appear in the
        // expression.
        const float* b = rhs->data.f + o[1] * rhs_size;
        Eigen::Map<RowMajorMatrix, Eigen::Unaligned> y(out, s.m, s.n);
        Eigen::Map<const RowMajorMatrix, Eigen::Unaligned> x(a, params->adj_x ? s.k : s.m,
                                                            params->adj_x ? s.m : s.k);
        Eigen::Map<const RowMajorMatrix, Eigen::Unaligned> w(b, params->adj_y ? s.n : s.k,
                                                            params->adj_y ? s.k : s.n);
        // noalias writes straight into the output without a temporary, which requires that out
        // overlaps neither a nor b.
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
                      RhsFor(data, params, s, rhs, o[1]), lhs, output,
                      output->data.uint8 + i * out_size);
        break;
      case kTfLiteInt8:
        EvalQuantized(data, params, s, lhs->data.int8 + o[0] * lhs_size,
                      RhsFor(data, params, s, rhs, o[1]), lhs, output,
                      output->data.int8 + i * out_size);
        break;
      // Prepare rejects every other lhs type, so this case writes nothing.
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

// Init and Free give each node its own OpData, even though this one static record is shared.
TfLiteRegistration* Register_BATCH_MATMUL() {
  static TfLiteRegistration registration = {
      batch_matmul::Init, batch_matmul::Free, batch_matmul::Prepare, batch_matmul::Eval,
      nullptr, 0, nullptr, 0, nullptr, nullptr, 0};
  return &registration;
}

}  // namespace builtin
}  // namespace ops
}  // namespace tflite
