/*
 * Loads an 8-bit quantised encoder-decoder from a blob of 15 header-prefixed blocks and runs it
 * one step at a time. Create first checks the layer count and sizes; Load then reads the blocks in
 * fixed order, checks shared ranges and sizes, turns each embedding row into integer gate sums,
 * builds the LSTMs, dequantises attention, and requantises the softmax bias to the output unit.
 * Init encodes a batch of source id lists into attention keys, values and a first context, all
 * kept in a caller-owned State. Each Predict then consumes one target id per sentence and leaves
 * the attended source position and the best next id in that State, whose buffers are scratch
 * shared by every Step.
 */
#include "nlp/lexiscop/nmt_decoder/offline_graph_decoder_eigen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "util/task/status_macros.h"

namespace varok_nmt {
namespace {

using nlp::nmt::Matrix;
using nlp::nmt::Vector;

// Header layout: min and max as little-endian floats at offsets 0 and 4, and the data length as a
// little-endian int32 at offset 8. Bytes 12 to 15 are not read, and the data starts at offset 16.
constexpr uint64_t kBlockHeaderSize = 16;
// A block's header plus data is rounded up to a multiple of 16. For example, 40 data bytes give
// (16 + 40 + 15) / 16 * 16 = 64.
constexpr uint64_t kBlockAlignment = 16;
constexpr int kNumBlocks = 15;

// Blocks sharing a range group carry the range of the group's first block.
enum class RangeGroup { kEmbedding, kLstm, kAttention, kOwn };
// What the rows of a block count.
enum class Rows { kSourceVocab, kTargetVocab, kNodes };

// One entry per block, in blob order. Its texts become the INVALID_ARGUMENT messages that Create
// returns.
struct BlockLayout {
  const char* name;
  RangeGroup group;
  // The read check's text has a blank after its opening parenthesis.
  bool spaced_read_check;
  // Expected data size: multiplier * (rows) * (num_nodes when `per_node`, else 1).
  int64_t multiplier;
  Rows rows;
  bool per_node;
  const char* size_check;
};

enum BlockIndex {
  kEncEmb,
  kEncLstm0BUpper,
  kEncLstm0BLower,
  kEncLstm0FUpper,
  kEncLstm0FLower,
  kEncLstm1,
  kAttenU,
  kAttenW,
  kAttenV,
  kDecEmb,
  kDecLstm0Upper,
  kDecLstm0Lower,
  kDecLstm1,
  kSoftmaxW,
  kSoftmaxB,
};

// Sizes follow gate units times inputs. With N = 4, enc_lstm_1_trans must hold 12 * 4 * 4 = 192
// bytes: 4N gate units over 3N inputs, the 2N + N that Load passes to QuantLSTM.
// dec_lstm_0_lower_trans holds 8N², covering context plus recurrent input.
constexpr std::array<BlockLayout, kNumBlocks> kBlocks = {{
    {"enc_emb", RangeGroup::kEmbedding, false, 1, Rows::kSourceVocab, true,
     "enc_emb_size == spec_.src_vocab_size * spec_.num_nodes"},
    {"enc_lstm_0_b_upper_trans", RangeGroup::kLstm, true, 4, Rows::kNodes, true,
     "enc_lstm_0_b_upper_trans_size == spec_.num_nodes * 4 * spec_.num_nodes"},
    {"enc_lstm_0_b_lower_trans", RangeGroup::kLstm, true, 4, Rows::kNodes, true,
     "enc_lstm_0_b_lower_trans_size == spec_.num_nodes * 4 * spec_.num_nodes"},
    {"enc_lstm_0_f_upper_trans", RangeGroup::kLstm, true, 4, Rows::kNodes, true,
     "enc_lstm_0_f_upper_trans_size == spec_.num_nodes * 4 * spec_.num_nodes"},
    {"enc_lstm_0_f_lower_trans", RangeGroup::kLstm, true, 4, Rows::kNodes, true,
     "enc_lstm_0_f_lower_trans_size == spec_.num_nodes * 4 * spec_.num_nodes"},
    {"enc_lstm_1_trans", RangeGroup::kLstm, false, 12, Rows::kNodes, true,
     "enc_lstm_1_trans_size == 3 * spec_.num_nodes * 4 * spec_.num_nodes"},
    {"atten_u", RangeGroup::kAttention, false, 1, Rows::kNodes, true,
     "atten_u_size == spec_.num_nodes * spec_.num_nodes"},
    {"atten_w", RangeGroup::kAttention, false, 1, Rows::kNodes, true,
     "atten_w_size == spec_.num_nodes * spec_.num_nodes"},
    {"atten_v", RangeGroup::kAttention, false, 1, Rows::kNodes, false,
     "atten_v_size == spec_.num_nodes"},
    {"dec_emb", RangeGroup::kEmbedding, false, 1, Rows::kTargetVocab, true,
     "dec_emb_size == spec_.trg_vocab_size * spec_.num_nodes"},
    {"dec_lstm_0_upper_trans", RangeGroup::kLstm, true, 4, Rows::kNodes, true,
     "dec_lstm_0_upper_trans_size == spec_.num_nodes * 4 * spec_.num_nodes"},
    {"dec_lstm_0_lower_trans", RangeGroup::kLstm, true, 8, Rows::kNodes, true,
     "dec_lstm_0_lower_trans_size == 2 * spec_.num_nodes * 4 * spec_.num_nodes"},
    {"dec_lstm_1_trans", RangeGroup::kLstm, false, 12, Rows::kNodes, true,
     "dec_lstm_1_trans_size == 3 * spec_.num_nodes * 4 * spec_.num_nodes"},
    {"softmax_w_trans", RangeGroup::kOwn, false, 1, Rows::kTargetVocab, true,
     "softmax_w_trans_size == spec_.trg_vocab_size * spec_.num_nodes"},
    {"softmax_b", RangeGroup::kOwn, false, 1, Rows::kTargetVocab, false,
     "softmax_b_size == spec_.trg_vocab_size"},
}};

// Filled by ReadGraphDataBlock. `data` points into the blob without copying, and `block_size` is
// the padded total that the reader skips.
struct Block {
  float min = 0.0f;
  float max = 0.0f;
  int size = 0;
  const uint8_t* data = nullptr;
  uint64_t block_size = 0;
};

// A quantisation range's parameters.
struct QuantParams {
  uint8_t zero_point = 0;
  float scale = 0.0f;
};

// Assembles the bytes explicitly, so the result does not depend on the host's byte order.
uint32_t ReadLittleEndian32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// memcpy reinterprets the bits without breaking aliasing rules. Any pattern is returned as is, NaN
// included.
float ReadFloat(const uint8_t* bytes) {
  const uint32_t bits = ReadLittleEndian32(bytes);
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// For enc_lstm_0_b_upper_trans, for example, the message begins "ReadGraphDataBlock(
// current_address" with the blank.
std::string ReadCheckText(const BlockLayout& layout) {
  const std::string name = layout.name;
  return absl::StrCat("ReadGraphDataBlock(", layout.spaced_read_check ? " " : "",
                      "current_address, remain_size, &", name, "_min, &", name, "_max, &", name,
                      "_size, &", name, "_data, &", name, "_block_size)");
}

// The text of a failed comparison of a block's min (or max) with its group's.
std::string RangeCheckText(const BlockLayout& layout, absl::string_view end) {
  // The embedding group compares with the clamp range, for example "clamp_min_ == dec_emb_min".
  // kOwn blocks are never compared, so the empty text is never returned.
  switch (layout.group) {
    case RangeGroup::kEmbedding:
      return absl::StrCat("clamp_", end, "_ == ", layout.name, "_", end);
    case RangeGroup::kLstm:
      return absl::StrCat(layout.name, "_", end, " == lstm_", end);
    case RangeGroup::kAttention:
      return absl::StrCat(layout.name, "_", end, " == atten_", end);
    case RangeGroup::kOwn:
      break;
  }
  return "";
}

// Computed in int64 so that a product of int32 counts cannot overflow. For example, with N = 4 and
// T = 8, softmax_w_trans needs 1 * 8 * 4 = 32 bytes and softmax_b needs 8.
int64_t ExpectedSize(const BlockLayout& layout, const OfflineGraphDecoderSpec& spec) {
  int64_t rows = spec.num_nodes;
  if (layout.rows == Rows::kSourceVocab) rows = spec.src_vocab_size;
  if (layout.rows == Rows::kTargetVocab) rows = spec.trg_vocab_size;
  return layout.multiplier * rows * (layout.per_node ? spec.num_nodes : 1);
}

// Runs before any block is read. A zero width would otherwise make every expected block size zero.
absl::Status CheckCounts(const OfflineGraphDecoderSpec& spec) {
  if (spec.num_lstms != 2) return absl::InvalidArgumentError("spec_.num_lstms == 2");
  if (spec.num_nodes <= 0) return absl::InvalidArgumentError("spec_.num_nodes > 0");
  if (spec.src_vocab_size <= 0) return absl::InvalidArgumentError("spec_.src_vocab_size > 0");
  if (spec.trg_vocab_size <= 0) return absl::InvalidArgumentError("spec_.trg_vocab_size > 0");
  return absl::OkStatus();
}

// Reads the 15 blocks and checks their ranges, sizes and that the blob ends with the last one.
absl::Status ReadBlocks(const OfflineGraphDecoderSpec& spec, std::array<Block, kNumBlocks>* blocks) {
  const uint8_t* current_address = spec.graph_data;
  // A null blob counts as empty, so the first read fails with enc_emb's read text.
  uint64_t remain_size = spec.graph_data == nullptr ? 0 : spec.graph_data_size;
  // Indexed by the value of the first three RangeGroup members. The first block read in a group
  // becomes its definer.
  std::array<const Block*, 3> group_definers = {nullptr, nullptr, nullptr};
  for (int i = 0; i < kNumBlocks; ++i) {
    const BlockLayout& layout = kBlocks[i];
    Block& block = (*blocks)[i];
    // A successful read guarantees that the padded block fits in remain_size, so the subtraction
    // at the end of the loop never wraps.
    if (!OfflineGraphDecoderEigen::ReadGraphDataBlock(current_address, remain_size, &block.min,
                                                      &block.max, &block.size, &block.data,
                                                      &block.block_size)) {
      return absl::InvalidArgumentError(ReadCheckText(layout));
    }
    if (layout.group != RangeGroup::kOwn) {
      const Block*& definer = group_definers[static_cast<int>(layout.group)];
      if (definer == nullptr) {
        // The pointer stays valid because the array is filled in place and never moved during the
        // loop.
        definer = &block;
      } else {
        // Exact float equality: the group's integer products are added together.
        if (!(block.min == definer->min)) {
          return absl::InvalidArgumentError(RangeCheckText(layout, "min"));
        }
        if (!(block.max == definer->max)) {
          return absl::InvalidArgumentError(RangeCheckText(layout, "max"));
        }
      }
    }
    if (block.size != ExpectedSize(layout, spec)) {
      return absl::InvalidArgumentError(layout.size_check);
    }
    // The last padded block must end exactly at the blob's end, so trailing bytes are refused.
    // Earlier reads only check that a block fits.
    if (i == kSoftmaxB && remain_size != block.block_size) {
      return absl::InvalidArgumentError("remain_size == softmax_b_block_size");
    }
    current_address += block.block_size;
    remain_size -= block.block_size;
  }
  return absl::OkStatus();
}

// The parameters of a block's range; refuses a range that is empty once widened to contain 0
// or whose scale is not a finite positive number.
absl::StatusOr<QuantParams> RangeParams(const Block& block, absl::string_view name,
                                        bool narrow_range) {
  // Widened so that 0 lies in the range. For example, [0.5, 2] becomes [0, 2].
  const float real_min = std::min(block.min, 0.0f);
  const float real_max = std::max(block.max, 0.0f);
  if (real_min == real_max) return absl::InvalidArgumentError("real_min != real_max");
  // For example, [-1, 1.54] with the narrow range gives 2.54 / 254 = 0.01. This scale is only
  // tested; the parameters kept come from GetEightBitQuantParams on the unwidened min and max.
  const float scale = (real_max - real_min) / (narrow_range ? 254.0f : 255.0f);
  // Refuses infinite or NaN bounds, and a difference so small that dividing it gives 0.
  if (!std::isfinite(scale) || !(scale > 0.0f)) {
    return absl::InvalidArgumentError(absl::StrCat("The range [", block.min, ", ", block.max,
                                                   "] of ", name,
                                                   " gives no finite positive scale"));
  }
  QuantParams params;
  nlp::nmt::GetEightBitQuantParams(block.min, block.max, narrow_range, &params.zero_point,
                                   &params.scale);
  return params;
}

// Rounds half away from zero and saturates; a value that is not a number becomes 0.
int32_t SaturatingRound(float value) {
  const float rounded = std::round(value);
  if (std::isnan(rounded)) return 0;
  // 2147483648.0f is 2^31, the first float above the int32 range. -2^31 still fits, so only values
  // below it saturate, and the final cast never sees an out-of-range value.
  if (rounded >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (rounded < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(rounded);
}

// Each byte minus the zero point, times the scale, in the storage order of `out`. The size checks
// in ReadBlocks ensure rows * cols bytes exist for the attention blocks this is used on.
Matrix<float> Dequantize(const Block& block, int rows, int cols, const QuantParams& params) {
  Matrix<float> out(rows, cols);
  for (int64_t i = 0; i < static_cast<int64_t>(rows) * cols; ++i) {
    out.data()[i] = params.scale * (static_cast<int>(block.data[i]) - params.zero_point);
  }
  return out;
}

// The position of the largest of `values[0..count)` (the lowest among equals).
template <typename T>
int ArgMax(const T* values, int count) {
  // A count of 0 or 1 gives 0.
  int best = 0;
  for (int i = 1; i < count; ++i) {
    if (values[i] > values[best]) best = i;
  }
  return best;
}

}  // namespace

// Decoder states start at zero, so the first Predict after Init runs from zero LSTM states. Init
// later fills src_keys with rows t * batch + b and src_values with rows b * src_len + t.
OfflineGraphDecoderEigen::State::State(int src_len, int batch_size, int num_nodes,
                                       int num_lstms, int64_t quant_buffer_size,
                                       int64_t int_buffer_size, int64_t float_buffer_size)
    : src_len(src_len),
      batch_size(batch_size),
      src_paddings(Matrix<float>::Zero(src_len, batch_size)),
      src_keys(static_cast<Eigen::Index>(src_len) * batch_size, num_nodes),
      src_values(static_cast<Eigen::Index>(batch_size) * src_len, num_nodes),
      m_states(num_lstms, Matrix<float>::Zero(batch_size, num_nodes)),
      c_states(num_lstms, Matrix<float>::Zero(batch_size, num_nodes)),
      new_m_state(batch_size, num_nodes),
      new_c_state(batch_size, num_nodes),
      context(batch_size, num_nodes),
      predict_prob_argmax(batch_size, 0),
      atten_prob(batch_size, src_len),
      atten_prob_argmax(batch_size, 0),
      gemm_context(nlp::nmt::NewGemmContext()),
      quant_buffer(quant_buffer_size, 0),
      int_buffer(int_buffer_size, 0),
      float_buffer(float_buffer_size, 0.0f) {}

OfflineGraphDecoderEigen::~OfflineGraphDecoderEigen() = default;

// The outputs are written only when it returns true.
bool OfflineGraphDecoderEigen::ReadGraphDataBlock(const void* address, uint64_t remain_size,
                                                  float* min, float* max, int* size,
                                                  const uint8_t** data, uint64_t* block_size) {
  if (address == nullptr || remain_size < kBlockHeaderSize) return false;
  const auto* bytes = static_cast<const uint8_t*>(address);
  const int32_t data_size = static_cast<int32_t>(ReadLittleEndian32(bytes + 8));
  // A negative length is refused. The total is then computed in uint64, so even the largest int32
  // length cannot overflow it.
  if (data_size < 0) return false;
  const uint64_t total = (kBlockHeaderSize + static_cast<uint64_t>(data_size) + kBlockAlignment -
                          1) / kBlockAlignment * kBlockAlignment;
  if (total > remain_size) return false;
  *min = ReadFloat(bytes);
  *max = ReadFloat(bytes + 4);
  *size = data_size;
  *data = bytes + kBlockHeaderSize;
  *block_size = total;
  return true;
}

absl::StatusOr<std::unique_ptr<OfflineGraphDecoderEigen>> OfflineGraphDecoderEigen::Create(
    const OfflineGraphDecoderSpec& spec) {
  // Counts are checked before any block is read, so these messages come even for an empty blob.
  RETURN_IF_ERROR(CheckCounts(spec));
  std::unique_ptr<OfflineGraphDecoderEigen> decoder(new OfflineGraphDecoderEigen);
  RETURN_IF_ERROR(decoder->Load(spec));
  return decoder;
}

absl::Status OfflineGraphDecoderEigen::Load(const OfflineGraphDecoderSpec& spec) {
  num_lstms_ = spec.num_lstms;
  num_nodes_ = spec.num_nodes;
  src_vocab_size_ = spec.src_vocab_size;
  trg_vocab_size_ = spec.trg_vocab_size;
  std::array<Block, kNumBlocks> blocks;
  RETURN_IF_ERROR(ReadBlocks(spec, &blocks));
  // enc_emb's range, shared by dec_emb through the embedding group, is passed to every LSTM step
  // as its clamp.
  clamp_min_ = blocks[kEncEmb].min;
  clamp_max_ = blocks[kEncEmb].max;

  // LSTM and softmax weights use the narrow range, matching lhs_narrow_range in their products.
  // Embeddings, attention and bias use all 255 steps.
  ASSIGN_OR_RETURN(const QuantParams emb, RangeParams(blocks[kEncEmb], "enc_emb", false));
  ASSIGN_OR_RETURN(const QuantParams lstm,
                   RangeParams(blocks[kEncLstm0BUpper], "enc_lstm_0_b_upper_trans", true));
  ASSIGN_OR_RETURN(const QuantParams atten, RangeParams(blocks[kAttenU], "atten_u", false));
  ASSIGN_OR_RETURN(const QuantParams softmax_w,
                   RangeParams(blocks[kSoftmaxW], "softmax_w_trans", true));
  ASSIGN_OR_RETURN(const QuantParams bias, RangeParams(blocks[kSoftmaxB], "softmax_b", false));
  // Predict quantises the decoder's top output with this zero point and scale, so the final
  // product's activations share the embedding range.
  clamp_zero_point_ = emb.zero_point;
  clamp_scale_ = emb.scale;
  softmax_w_zero_point_ = softmax_w.zero_point;
  softmax_w_scale_ = softmax_w.scale;

  const int n = num_nodes_;
  // A temporary context for the three table products below. Each State owns its own context for
  // decoding.
  const nlp::nmt::GemmContextPtr context = nlp::nmt::NewGemmContext();
  // The backward and forward tables share the source embedding but use different upper weights;
  // the decoder's table uses the target embedding. Each row holds one id's 4N unscaled integer
  // gate sums, which later feed the LSTM as additive input.
  InitQuantEmbFeat(blocks[kEncEmb].data, src_vocab_size_, n, emb.zero_point,
                   blocks[kEncLstm0BUpper].data, 4 * n, n, lstm.zero_point, context.get(),
                   &enc_lstm_0_b_emb_feat_quant_);
  InitQuantEmbFeat(blocks[kEncEmb].data, src_vocab_size_, n, emb.zero_point,
                   blocks[kEncLstm0FUpper].data, 4 * n, n, lstm.zero_point, context.get(),
                   &enc_lstm_0_f_emb_feat_quant_);
  InitQuantEmbFeat(blocks[kDecEmb].data, trg_vocab_size_, n, emb.zero_point,
                   blocks[kDecLstm0Upper].data, 4 * n, n, lstm.zero_point, context.get(),
                   &dec_lstm_0_emb_feat_quant_);

  // Only the lower weights go into the LSTMs, since the upper weights' products are in the tables.
  // For encoder layer 1, 2N extra inputs plus N recurrent ones give 3N, matching 12N² bytes over
  // 4N gate units.
  const auto make_lstm = [&](BlockIndex index, int input_width) {
    return std::make_unique<nlp::nmt::QuantLSTM>(blocks[index].data, input_width + n, 4 * n,
                                                 lstm.zero_point, lstm.scale,
                                                 /*narrow_range=*/true);
  };
  enc_lstm_0_b_ = make_lstm(kEncLstm0BLower, 0);
  enc_lstm_0_f_ = make_lstm(kEncLstm0FLower, 0);
  enc_lstm_1_ = make_lstm(kEncLstm1, 2 * n);
  dec_lstm_0_ = make_lstm(kDecLstm0Lower, n);
  dec_lstm_1_ = make_lstm(kDecLstm1, 2 * n);

  const Matrix<float> v = Dequantize(blocks[kAttenV], n, 1, atten);
  atten_ = std::make_unique<nlp::nmt::AdditiveAtten>(Dequantize(blocks[kAttenU], n, n, atten),
                                                     Dequantize(blocks[kAttenW], n, n, atten),
                                                     Vector(Eigen::Map<const Vector>(v.data(), n)));

  // Points into the blob, so the blob must outlive the decoder.
  softmax_w_trans_ = blocks[kSoftmaxW].data;
  // This is the unit of the integer sums in Predict, and the bias is converted into it. For
  // example, a bias of 0.5 with a weight scale of 0.01 and an activation scale of 0.02 gives an
  // output scale of 0.0002, stored as 2500.
  const float output_scale = softmax_w_scale_ * clamp_scale_;
  softmax_b_quant_.resize(trg_vocab_size_);
  for (int v_id = 0; v_id < trg_vocab_size_; ++v_id) {
    const float bias_value =
        bias.scale * (static_cast<int>(blocks[kSoftmaxB].data[v_id]) - bias.zero_point);
    // Saturation keeps a huge ratio from a tiny output scale inside int32.
    softmax_b_quant_[v_id] = SaturatingRound(bias_value / output_scale);
  }
  return absl::OkStatus();
}

void OfflineGraphDecoderEigen::InitQuantEmbFeat(const uint8_t* emb, int emb_rows, int emb_cols,
                                                uint8_t emb_zero_point, const uint8_t* w_trans,
                                                int w_trans_rows, int w_trans_cols,
                                                uint8_t w_zero_point,
                                                gemmlowp::GemmContext* context,
                                                Matrix<int32_t>* out) const {
  // A width mismatch stops the process.
  CHECK_EQ(emb_cols, w_trans_cols);
  out->resize(emb_rows, w_trans_rows);
  // Read by rows, the column-major (gate units x ids) product is the (ids x gate units) table.
  nlp::nmt::EightBitIntGemmInt32(w_trans_rows, emb_rows, emb_cols, w_trans, -w_zero_point, emb,
                                 -emb_zero_point, /*bias=*/nullptr, /*lhs_narrow_range=*/true,
                                 context, out->data());
}

namespace {

// Stops the process unless `state` fits this decoder and a batch of `batch_size`.
void CheckStateShape(const OfflineGraphDecoderEigen::State& state, int batch_size, int src_len,
                     int num_nodes, int num_lstms, int trg_vocab_size) {
  CHECK_EQ(state.batch_size, batch_size);
  CHECK_EQ(state.src_len, src_len);
  CHECK_EQ(static_cast<int>(state.m_states.size()), num_lstms);
  CHECK_EQ(static_cast<int>(state.c_states.size()), num_lstms);
  const int64_t batch = batch_size;
  // Per sentence, the quantisation buffer must hold 3N bytes, the integer buffer max(4N, T) sums,
  // and the float buffer max(4N, N * (src_len + 1)) values.
  CHECK_GE(static_cast<int64_t>(state.quant_buffer.size()), batch * 3 * num_nodes);
  CHECK_GE(static_cast<int64_t>(state.int_buffer.size()),
           batch * std::max<int64_t>(4 * num_nodes, trg_vocab_size));
  CHECK_GE(static_cast<int64_t>(state.float_buffer.size()),
           batch * std::max<int64_t>(4 * num_nodes, int64_t{num_nodes} * (src_len + 1)));
}

}  // namespace

void OfflineGraphDecoderEigen::Step(const nlp::nmt::QuantLSTM& lstm,
                                    const Matrix<float>* input_1, const Matrix<float>* input_2,
                                    const Matrix<int32_t>* additive_input, const Vector* paddings,
                                    State* state, Matrix<float>* m, Matrix<float>* c) const {
  // Inputs that a layer does not use are passed as null. `additive_input` carries the gathered
  // table rows, and `paddings` may be null for the decoder.
  lstm.Run(input_1, input_2, *m, *c, additive_input, paddings, clamp_min_, clamp_max_,
           &state->new_m_state, &state->new_c_state, state->quant_buffer.data(),
           state->int_buffer.data(), state->float_buffer.data(), state->gemm_context.get());
  // The swap puts the new state into m and c without copying. The old state becomes the next
  // step's output scratch.
  m->swap(state->new_m_state);
  c->swap(state->new_c_state);
}

void OfflineGraphDecoderEigen::EncodeBackward(const std::vector<Matrix<int32_t>>& features,
                                              const std::vector<Vector>& paddings, State* state,
                                              std::vector<Matrix<float>>* outputs) const {
  const int src_len = state->src_len;
  Matrix<float> m = Matrix<float>::Zero(state->batch_size, num_nodes_);
  Matrix<float> c = Matrix<float>::Zero(state->batch_size, num_nodes_);
  outputs->resize(src_len);
  // Runs from the last position to the first, so each output has seen its own word and every later
  // one. The LSTM states start at zero, apart from the forward pass.
  for (int t = src_len - 1; t >= 0; --t) {
    Step(*enc_lstm_0_b_, nullptr, nullptr, &features[t], &paddings[t], state, &m, &c);
    (*outputs)[t] = m;
  }
}

void OfflineGraphDecoderEigen::EncodeForward(const std::vector<Matrix<int32_t>>& features,
                                             const std::vector<Vector>& paddings,
                                             const std::vector<Matrix<float>>& backward,
                                             State* state,
                                             std::vector<Matrix<float>>* outputs) const {
  const int src_len = state->src_len;
  Matrix<float> m_0 = Matrix<float>::Zero(state->batch_size, num_nodes_);
  Matrix<float> c_0 = m_0;
  Matrix<float> m_1 = m_0;
  Matrix<float> c_1 = m_0;
  outputs->resize(src_len);
  for (int t = 0; t < src_len; ++t) {
    Step(*enc_lstm_0_f_, nullptr, nullptr, &features[t], &paddings[t], state, &m_0, &c_0);
    // Layer 1 takes the forward layer-0 output and the backward output of the same position, so
    // its input width is 2N.
    Step(*enc_lstm_1_, &m_0, &backward[t], nullptr, &paddings[t], state, &m_1, &c_1);
    (*outputs)[t] = m_1;
  }
}

void OfflineGraphDecoderEigen::Init(absl::Span<const std::vector<int>> srcs,
                                    State* state) const {
  CHECK(!srcs.empty()) << "!srcs.empty()";
  CHECK(state != nullptr) << "state";
  const int batch_size = static_cast<int>(srcs.size());
  size_t longest = 0;
  for (const std::vector<int>& src : srcs) longest = std::max(longest, src.size());
  // For example, sources of 3 and 5 ids give src_len 5. The first sentence's positions 3 and 4 get
  // id 0 and padding 1, and the State must have been built for 2 sentences of length 5.
  const int src_len = static_cast<int>(longest);
  CheckStateShape(*state, batch_size, src_len, num_nodes_, num_lstms_, trg_vocab_size_);

  std::vector<Matrix<int32_t>> src_emb_b_feat_quant(src_len);
  std::vector<Matrix<int32_t>> src_emb_f_feat_quant(src_len);
  std::vector<Vector> paddings(src_len, Vector::Zero(batch_size));
  std::vector<int> id(batch_size);
  for (int i = 0; i < src_len; ++i) {
    for (int b = 0; b < batch_size; ++b) {
      const bool real = static_cast<size_t>(i) < srcs[b].size();
      // Id 0 is only a placeholder for the gather; the padding value marks the position as absent.
      id[b] = real ? srcs[b][i] : 0;
      paddings[i](b) = real ? 0.0f : 1.0f;
      state->src_paddings(i, b) = paddings[i](b);
    }
    CHECK(nlp::nmt::Gather(enc_lstm_0_b_emb_feat_quant_, absl::MakeConstSpan(id),
                           &src_emb_b_feat_quant[i]))
        << "nlp::nmt::Gather(enc_lstm_0_b_emb_feat_quant_, id, &src_emb_b_feat_quant[i])";
    CHECK(nlp::nmt::Gather(enc_lstm_0_f_emb_feat_quant_, absl::MakeConstSpan(id),
                           &src_emb_f_feat_quant[i]))
        << "nlp::nmt::Gather(enc_lstm_0_f_emb_feat_quant_, id, &src_emb_f_feat_quant[i])";
  }

  std::vector<Matrix<float>> backward;
  EncodeBackward(src_emb_b_feat_quant, paddings, state, &backward);
  std::vector<Matrix<float>> encoded;
  EncodeForward(src_emb_f_feat_quant, paddings, backward, state, &encoded);

  // Keys are stored position-major (t * batch + b) and values sentence-major (b * src_len + t),
  // each copied from the same encoder outputs.
  Matrix<float> keys(static_cast<Eigen::Index>(src_len) * batch_size, num_nodes_);
  for (int t = 0; t < src_len; ++t) {
    for (int b = 0; b < batch_size; ++b) {
      state->src_values.row(static_cast<Eigen::Index>(b) * src_len + t) = encoded[t].row(b);
      keys.row(static_cast<Eigen::Index>(t) * batch_size + b) = encoded[t].row(b);
    }
  }
  atten_->TransformKeys(keys, &state->src_keys);
  // Attending with zero queries gives the first context, which the first Predict needs as input.
  const Matrix<float> zero_queries = Matrix<float>::Zero(batch_size, num_nodes_);
  atten_->Attend(state->src_keys, state->src_values, zero_queries, state->src_paddings,
                 &state->context, &state->atten_prob, state->float_buffer.data());
}

int OfflineGraphDecoderEigen::AttendedPosition(const State& state, int b) {
  // Only the sentence's own positions count: a padded one has weight 0 unless extreme weights
  // overflowed the scores, and a caller reads the position as an index into the sentence.
  int best = -1;
  for (int t = 0; t < state.src_len; ++t) {
    if (state.src_paddings(t, b) == 1.0f) continue;
    if (best < 0 || state.atten_prob(b, t) > state.atten_prob(b, best)) best = t;
  }
  // A sentence with no real positions, for example an empty source in a batch or src_len 0, gives
  // position 0.
  return std::max(best, 0);
}

// Must follow Init on the same State. Each call consumes one previous id per sentence and advances
// the decoder states kept in the State by one step.
void OfflineGraphDecoderEigen::Predict(const std::vector<int>& last, State* state) const {
  CHECK(state != nullptr) << "state";
  const int batch_size = state->batch_size;
  CHECK_EQ(static_cast<int>(last.size()), batch_size);
  CheckStateShape(*state, batch_size, state->src_len, num_nodes_, num_lstms_, trg_vocab_size_);
  Matrix<int32_t> trg_emb_feat_quant;
  CHECK(nlp::nmt::Gather(dec_lstm_0_emb_feat_quant_, absl::MakeConstSpan(last),
                         &trg_emb_feat_quant))
      << "nlp::nmt::Gather(dec_lstm_0_emb_feat_quant_, last, &trg_emb_feat_quant)";

  std::vector<Matrix<float>>& m = state->m_states;
  std::vector<Matrix<float>>& c = state->c_states;
  // Both decoder layers see the previous step's context. Attention runs only afterwards, and its
  // new context feeds the next Predict.
  Step(*dec_lstm_0_, &state->context, nullptr, &trg_emb_feat_quant, nullptr, state, &m[0],
       &c[0]);
  Step(*dec_lstm_1_, &m[0], &state->context, nullptr, nullptr, state, &m[1], &c[1]);
  // Queried with the new layer-0 output.
  atten_->Attend(state->src_keys, state->src_values, m[0], state->src_paddings, &state->context,
                 &state->atten_prob, state->float_buffer.data());
  for (int b = 0; b < batch_size; ++b) state->atten_prob_argmax[b] = AttendedPosition(*state, b);

  // Quantised with the full range, matching the -clamp_zero_point_ offset in the product below.
  nlp::nmt::QuantizeFloatsToUint8(m[1].data(), batch_size * num_nodes_, clamp_zero_point_,
                                  clamp_scale_, /*narrow_range=*/false,
                                  state->quant_buffer.data());
  // Gives a T x batch column-major result with the bias added. Read by rows, each sentence gets
  // one run of T sums in int_buffer.
  nlp::nmt::EightBitIntGemmInt32(trg_vocab_size_, batch_size, num_nodes_, softmax_w_trans_,
                                 -softmax_w_zero_point_, state->quant_buffer.data(),
                                 -clamp_zero_point_, softmax_b_quant_.data(),
                                 /*lhs_narrow_range=*/true, state->gemm_context.get(),
                                 state->int_buffer.data());
  // The integer sums rank the target ids exactly as the probabilities would.
  for (int b = 0; b < batch_size; ++b) {
    state->predict_prob_argmax[b] = ArgMax(
        state->int_buffer.data() + static_cast<int64_t>(b) * trg_vocab_size_, trg_vocab_size_);
  }
}

}  // namespace varok_nmt
