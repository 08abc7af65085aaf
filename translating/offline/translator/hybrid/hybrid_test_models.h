// Small hybrid translation models for the hybrid back-end's tests, fuzzer and benchmark, written
// with the runtime's model writer: an encoder, a decoder_init and a decoder_step model with the
// back-end's signature keys and tensor names, and options that break them in chosen ways.
//
//   hybrid_testing::TestModelOptions options;
//   hybrid_testing::TestModel model = hybrid_testing::BuildTestModel(options);
//   ASSIGN_OR_RETURN(auto hybrid, Model::Create(model.Files(), model.params));
//
// What the models compute (V = vocabulary, E = width, H = hypotheses = beam x capacity):
// - encoder: the embedding of each source id ([B, L, E]; time-major models transpose it to
//   [L, B, E] and give the paddings transposed as "fetches:src_enc_paddings:00").
// - decoder_init: the encodings as source contexts ([B, L, E]) and source vectors, and an
//   attention context of 0.5 everywhere ([H, E]).
// - decoder_step: log-probabilities LOG_SOFTMAX(transitions[step id] + counter term), where the
//   transition row of id t puts 10 on `next_ids[t]` and 0 elsewhere; the recurrent state
//   "beam_state:rnn_state_0_c:00" counts the steps run, and with `end_after_steps` K > 0 the
//   counter term lifts the end id above every other id exactly from step K on. The attention
//   probabilities are uniform over each sequence's tokens (SOFTMAX of -30 x padding).
//
// The default chain from start id 0 is 0 -> 3 -> 4 -> 2 (end id 2), so every sentence decodes
// to [3, 4, 2].
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_HYBRID_TEST_MODELS_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_HYBRID_TEST_MODELS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "quillmere/device/mt/embedded/file_handle.h"
#include "tensorflow/lite/schema/schema_generated.h"
#include "testing/string_file_handle.h"
#include "translating/offline/translator/hybrid/hybrid_model_params.pb.h"
#include "translating/offline/translator/hybrid/tensor_utils.h"

namespace hybrid_testing {

inline constexpr char kEncoderFile[] = "encoder.tflite";
inline constexpr char kInitFile[] = "decoder_init.tflite";
inline constexpr char kStepFile[] = "decoder_step.tflite";
inline constexpr int32_t kStartId = 0;
inline constexpr int32_t kEndId = 2;

struct TestModelOptions {
  bool batch_major = false;
  int vocabulary = 6;
  // Encoder width and decoder width alike.
  int width = 2;
  // Hypotheses per sequence, both in the step model's attention and in the beam search.
  int beam = 2;
  // The id each id leads to; empty means the chain 0 -> 3 -> 4 -> 2.
  std::vector<int32_t> next_ids;
  // When positive, the end id wins from this step on (counting from 1).
  int end_after_steps = 0;

  // Breakages.
  std::string encoder_signature = "encoder_0";
  bool encoder_paddings_input = true;
  // Whether a time-major encoder names its paddings output; batch-major ones never do.
  bool encoder_paddings_output = true;
  tflite::TensorType encoder_ids_type = tflite::TensorType_INT32;
  tflite::TensorType init_encodings_type = tflite::TensorType_FLOAT32;
  // The rank of the init model's encodings input.
  int init_encodings_rank = 3;
  bool init_source_vecs = true;
  bool step_rnn_state = true;
  tflite::TensorType step_ids_type = tflite::TensorType_INT32;
};

using ::model_file_testing::StringFileHandle;

struct TestModel {
  std::string encoder;
  std::string decoder_init;
  std::string decoder_step;
  // model_paths to the three file names above, beam search over `beam` hypotheses with start id
  // 0, end id 2 and end margin 3, a step limit of twice the source length, and the layout.
  translating::offline::translator::hybrid::HybridModelParams params;

  // The three files under their names.
  translating::offline::translator::hybrid::FileHandleMap Files() const;
};

std::string BuildEncoder(const TestModelOptions& options);
std::string BuildDecoderInit(const TestModelOptions& options);
std::string BuildDecoderStep(const TestModelOptions& options);
TestModel BuildTestModel(const TestModelOptions& options);

}  // namespace hybrid_testing

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_HYBRID_HYBRID_TEST_MODELS_H_
