// The first-generation neural translation model and its two operations: encoding a batch of
// source sentences given as vocabulary ids (`Init`) and advancing the decoder by one target step
// (`Predict`), which yields per sentence the best next target id and the most attended source
// position. It knows nothing of words or search (offline_greedy_decoder_eigen.h does).
//
//   ASSIGN_OR_RETURN(auto decoder, varok_nmt::OfflineGraphDecoderEigen::Create(spec));
//   OfflineGraphDecoderEigen::State state(max_len, batch, ...);
//   decoder->Init(source_ids, &state);
//   decoder->Predict(previous_ids, &state);  // state.predict_prob_argmax, .atten_prob_argmax
//
// The network: a bidirectional first encoder layer (backward and forward LSTMs whose input
// products come from tables precomputed per source id), a second forward encoder layer over both,
// additive attention over its outputs, two decoder LSTM layers fed by the previous target word
// (again through a table) and the attention context, and an output layer scoring every target id
// in 8-bit integer arithmetic.
//
// The model blob: exactly 15 blocks, each a 16-byte header (float32 min, float32 max, int32 data
// size, 4 reserved bytes; little-endian) followed by its data bytes and zero to 15 bytes of
// padding up to a multiple of 16. A byte q stands for scale * (q - zero_point), derived from the
// block's range; blocks of one range group carry the same range. The weights are read in place:
// the blob must stay valid and unchanged while the decoder lives.
//
// Errors: the blob and the counts come from a model package. `Create` refuses what it cannot use
// with INVALID_ARGUMENT whose message is the failed condition (for example
// "remain_size == softmax_b_block_size"). After creation, a search with ids outside the
// vocabularies or a State of the wrong shape is the caller's error and stops the process.
//
// Thread-safety: immutable after creation; any number of searches may run at once, each with its
// own State.
#ifndef NLP_LEXISCOP_NMT_DECODER_OFFLINE_GRAPH_DECODER_EIGEN_H_
#define NLP_LEXISCOP_NMT_DECODER_OFFLINE_GRAPH_DECODER_EIGEN_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/types/span.h"
#include "nlp/lexiscop/nmt_decoder/eight_bit_gemm.h"
#include "nlp/lexiscop/nmt_decoder/offline_decoder_spec.h"
#include "nlp/lexiscop/nmt_decoder/offline_inference_util.h"

namespace varok_nmt {

class OfflineGraphDecoderEigen {
 public:
  template <typename T>
  using Matrix = nlp::nmt::Matrix<T>;

  // The data of one search over B sentences whose longest source has L ids.
  struct State {
    // Sizes every member, zeroes the decoder states and the buffers.
    State(int src_len, int batch_size, int num_nodes, int num_lstms, int64_t quant_buffer_size,
          int64_t int_buffer_size, int64_t float_buffer_size);

    int src_len;
    int batch_size;
    // L x B: 1.0 where position t lies beyond sentence b's end.
    Matrix<float> src_paddings;
    // L*B x N, row t*B + b: transformed encoder outputs.
    Matrix<float> src_keys;
    // B*L x N, row b*L + t: encoder outputs.
    Matrix<float> src_values;
    // Per decoder layer, B x N.
    std::vector<Matrix<float>> m_states;
    std::vector<Matrix<float>> c_states;
    Matrix<float> new_m_state;
    Matrix<float> new_c_state;
    // B x N: the current attention context.
    Matrix<float> context;
    // Per sentence, the best next target id of the last Predict.
    std::vector<int32_t> predict_prob_argmax;
    // B x L: attention weights of the last step.
    Matrix<float> atten_prob;
    // Per sentence, the position of its largest attention weight (the lowest among equals).
    std::vector<int32_t> atten_prob_argmax;
    nlp::nmt::GemmContextPtr gemm_context;
    std::vector<uint8_t> quant_buffer;
    std::vector<int32_t> int_buffer;
    std::vector<float> float_buffer;
  };

  // Checks the counts, reads and checks the 15 blocks and builds the tables.
  static absl::StatusOr<std::unique_ptr<OfflineGraphDecoderEigen>> Create(
      const OfflineGraphDecoderSpec& spec);

  // Reads the block header at `address`. False unless the header, the data and the padding lie
  // within `remain_size` bytes and the size is not negative; otherwise sets every output,
  // `data` to the data bytes and `block_size` to the block's total length.
  static bool ReadGraphDataBlock(const void* address, uint64_t remain_size, float* min,
                                 float* max, int* size, const uint8_t** data,
                                 uint64_t* block_size);

  OfflineGraphDecoderEigen(const OfflineGraphDecoderEigen&) = delete;
  OfflineGraphDecoderEigen& operator=(const OfflineGraphDecoderEigen&) = delete;
  ~OfflineGraphDecoderEigen();

  // Encodes one id sequence per sentence (words reversed, end marker last), every id below S,
  // into `state`, built for this batch size and longest length. Sets the context and attention
  // for the first step.
  void Init(absl::Span<const std::vector<int>> srcs, State* state) const;

  // One decoder step: `last` holds per sentence the previous target id (below T; the
  // begin-of-sentence id at the first step). Results go to the state's `predict_prob_argmax`,
  // `atten_prob_argmax` and `atten_prob`.
  void Predict(const std::vector<int>& last, State* state) const;

  int num_lstms() const { return num_lstms_; }
  int num_nodes() const { return num_nodes_; }
  int src_vocab_size() const { return src_vocab_size_; }
  int trg_vocab_size() const { return trg_vocab_size_; }

 private:
  OfflineGraphDecoderEigen() = default;

  // Reads the blob of `spec` (already checked counts) and builds every member.
  absl::Status Load(const OfflineGraphDecoderSpec& spec);
  // out[v][g] = sum over k of (emb[v][k] - emb_zero_point) * (w_trans[g][k] - w_zero_point).
  void InitQuantEmbFeat(const uint8_t* emb, int emb_rows, int emb_cols, uint8_t emb_zero_point,
                        const uint8_t* w_trans, int w_trans_rows, int w_trans_cols,
                        uint8_t w_zero_point, gemmlowp::GemmContext* context,
                        Matrix<int32_t>* out) const;
  // The backward first layer over every position, last to first; then the forward first and
  // second layers, first to last. Each fills one output per position.
  void EncodeBackward(const std::vector<Matrix<int32_t>>& features,
                      const std::vector<nlp::nmt::Vector>& paddings, State* state,
                      std::vector<Matrix<float>>* outputs) const;
  void EncodeForward(const std::vector<Matrix<int32_t>>& features,
                     const std::vector<nlp::nmt::Vector>& paddings,
                     const std::vector<Matrix<float>>& backward, State* state,
                     std::vector<Matrix<float>>* outputs) const;
  // Runs `lstm` on the state's buffers and moves the result into `m` and `c`.
  void Step(const nlp::nmt::QuantLSTM& lstm, const Matrix<float>* input_1,
            const Matrix<float>* input_2, const Matrix<int32_t>* additive_input,
            const nlp::nmt::Vector* paddings, State* state, Matrix<float>* m,
            Matrix<float>* c) const;
  // The position of the largest weight of sentence b among its own positions.
  static int AttendedPosition(const State& state, int b);

  int32_t num_lstms_ = 0;
  int32_t num_nodes_ = 0;
  int32_t src_vocab_size_ = 0;
  int32_t trg_vocab_size_ = 0;
  float clamp_min_ = 0.0f;
  float clamp_max_ = 0.0f;
  Matrix<int32_t> enc_lstm_0_b_emb_feat_quant_;
  Matrix<int32_t> enc_lstm_0_f_emb_feat_quant_;
  Matrix<int32_t> dec_lstm_0_emb_feat_quant_;
  std::unique_ptr<nlp::nmt::QuantLSTM> enc_lstm_0_b_;
  std::unique_ptr<nlp::nmt::QuantLSTM> enc_lstm_0_f_;
  std::unique_ptr<nlp::nmt::QuantLSTM> enc_lstm_1_;
  std::unique_ptr<nlp::nmt::QuantLSTM> dec_lstm_0_;
  std::unique_ptr<nlp::nmt::QuantLSTM> dec_lstm_1_;
  std::unique_ptr<nlp::nmt::AdditiveAtten> atten_;
  const uint8_t* softmax_w_trans_ = nullptr;
  uint8_t softmax_w_zero_point_ = 0;
  float softmax_w_scale_ = 0.0f;
  std::vector<int32_t> softmax_b_quant_;
  uint8_t clamp_zero_point_ = 0;
  float clamp_scale_ = 0.0f;
};

}  // namespace varok_nmt

#endif  // NLP_LEXISCOP_NMT_DECODER_OFFLINE_GRAPH_DECODER_EIGEN_H_
