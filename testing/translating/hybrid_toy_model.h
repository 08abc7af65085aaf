// A toy hybrid translation model for tests: an encoder, a decoder-init and a decoder-step
// TensorFlow Lite model with the hybrid back-end's signatures and tensor names, and the
// `HybridModelParams` that name them. Hand-set weights translate word for word:
//
//   translating_testing::HybridToyOptions options;       // two tiny vocabularies by default
//   translating_testing::HybridToyModel toy = translating_testing::BuildHybridToyModel(options);
//   hybrid::ProcessInferenceParams(toy.params.mutable_inference_params());
//   ... hybrid::Model::Create(toy.files, toy.params) ...
//
// At decoding step t every hypothesis attends source position t (a one-hot attention row) and
// scores that source id's translation: `options.dictionary` maps source ids to target ids, and a
// source id without an entry scores `target_unk_id`. From the first padded position on (t at or
// beyond the sentence's length) it scores `end_id`. A source sentence of L ids thus decodes to L
// target ids, one per source id, then `end_id` (a source end id that the dictionary maps to
// `end_id` makes the end come at step L - 1 instead).
//
// The models are batch-major by default and of dynamic shape: any batch capacity B and source
// length S up to `max_source_length`, the beam width K is fixed (`beam_width`), H = K x B
// hypotheses, E the source vocabulary size, D `decoder_width`, V the target vocabulary size.
// - "encoder_0": "feeds:src_ids:00" int32 [B, S], "feeds:src_paddings:00" [B, S] ->
//   "fetches:src_encs:00" [B, S, E], the one-hot row of each id (a GATHER; an id outside the
//   source vocabulary fails the invoke). No paddings output.
// - "decoder_init_0": "feeds:src_encs:00" [B, S, E], "feeds:src_enc_paddings:00" [B, S],
//   "feeds:num_hyps:00" int32 [H] (its shape only) -> "atten_init:source_vecs:00" [B, S, D]
//   (zeros, only with `source_vecs_output`) and "beam_state:atten_context:00" [H, E] (zeros).
// - "decoder_step_0": "beam_state:atten_context:00" [H, E], "feeds:step_ids:00" int32 [H, 1],
//   "atten_init:source_padding:00" [B, S], "atten_init:source_vecs:00" [B, S, D],
//   "atten_init:source_contexts:00" [B, S, E], "beam_state:rnn_state_0_c:00" [H, D] ->
//   "fetches:atten_probs:00" [H, S], "fetches:log_probs:00" [H, V], the attended encoding as
//   "beam_state:atten_context:00" and the state with its column 0 (the step count) plus one.
//   Hypothesis h reads batch slot h mod B, the beam search's slot layout.
// Time-major models (`batch_major` false) differ in their layout only: the encoder gives
// "fetches:src_encs:00" [S, B, E] and "fetches:src_enc_paddings:00" [S, B]; the init model takes
// [S, B, E] and [S, B], gives "atten_init:source_vecs:00" [S, B, D] and also
// "atten_init:source_contexts:00" [B, S, E]; the step model takes "atten_init:source_padding:00"
// [S, B] and "atten_init:source_vecs:00" [S, B, D].
#ifndef TESTING_TRANSLATING_HYBRID_TOY_MODEL_H_
#define TESTING_TRANSLATING_HYBRID_TOY_MODEL_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "absl/container/flat_hash_map.h"
#include "quillmere/device/mt/embedded/file_handle.h"
#include "translating/offline/translator/hybrid/hybrid_model_params.pb.h"

namespace translating_testing {

struct HybridToyOptions {
  int source_vocabulary_size = 8;
  int target_vocabulary_size = 8;
  // Source id to target id. By default ids 0 to 2 are "<unk>", "<s>" and "</s>" on both sides,
  // source words 3 to 6 translate to 6, 3, 5 and 4, and source word 7 has no translation.
  std::map<int32_t, int32_t> dictionary = {{0, 0}, {2, 2}, {3, 6}, {4, 3}, {5, 5}, {6, 4}};
  int32_t target_unk_id = 0;
  int32_t start_id = 1;
  int32_t end_id = 2;
  int beam_width = 2;
  int decoder_width = 4;
  // The longest source the step model can attend; a longer one fails its invoke.
  int max_source_length = 256;
  int target_seq_len_multiplier = 2;
  // Whether the init model has the output "atten_init:source_vecs:00".
  bool source_vecs_output = true;
  // The models' layout; see above for the time-major differences.
  bool batch_major = true;
  // The inference parameters' batch_size and sequence_length, which bound the translator's
  // batches of a dynamic-shape model.
  int batch_size = 4;
  int sequence_length = 32;
  // File names in `model_paths`.
  std::string encoder_file = "encoder.tflite";
  std::string decoder_init_file = "decoder_init.tflite";
  std::string decoder_step_file = "decoder_step.tflite";
};

using FileHandleMap =
    absl::flat_hash_map<std::string,
                        std::shared_ptr<const quillmere::device::mt::embedded::FileHandle>>;

// A file handle over `bytes`, kept in memory.
std::shared_ptr<const quillmere::device::mt::embedded::FileHandle> MakeStringFileHandle(
    std::string bytes);

struct HybridToyModel {
  // `batch_major` as the models, dynamic shapes, multiplier `target_seq_len_multiplier`, beam
  // search over `beam_width` hypotheses from `start_id` to `end_id`; no tokenizer parameters.
  translating::offline::translator::hybrid::HybridModelParams params;
  // The three model files under their file names.
  FileHandleMap files;
};

// The three models' bytes.
std::string HybridToyEncoder(const HybridToyOptions& options);
std::string HybridToyDecoderInit(const HybridToyOptions& options);
std::string HybridToyDecoderStep(const HybridToyOptions& options);

// The parameters alone.
translating::offline::translator::hybrid::HybridModelParams HybridToyParams(
    const HybridToyOptions& options);

HybridToyModel BuildHybridToyModel(const HybridToyOptions& options);

// The target id that source id `source_id` translates to.
int32_t HybridToyTranslation(const HybridToyOptions& options, int32_t source_id);

}  // namespace translating_testing

#endif  // TESTING_TRANSLATING_HYBRID_TOY_MODEL_H_
