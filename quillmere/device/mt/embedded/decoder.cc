/*
 * Runs the target side of the translation model. Load opens the init, embed and step pipeline
 * sessions and checks their tensor sizes against the spec; Run decodes a batch from its source
 * encodings under the decoder's mutex. The init pipeline takes the encodings and the batch's
 * padding once. Each step then embeds the current ids and advances the step pipeline with its
 * state rows gathered by parent. It hands log-probabilities and attention to an ops::BeamSearch,
 * which writes the next ids and parents. The top hypotheses for each filled slot become
 * DecodedSequence lists.
 */
#include "quillmere/device/mt/embedded/decoder.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "absl/log/log.h"
#include "quillmere/device/inference/command_encoder.h"
#include "quillmere/device/inference/shape.h"
#include "quillmere/device/ops/beam_search.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace quillmere {
namespace device {
namespace mt {
namespace embedded {
namespace {

using inference::CommandEncoder;
using inference::ExecutableStateEdge;
using inference::Shape;
using inference::Tensor;
using inference::TensorAttr;
using inference::TensorRef;

// The pipeline names the spec must provide; they also appear in error messages.
constexpr absl::string_view kInitPipeline = "decoder_init_0";
constexpr absl::string_view kEmbedPipeline = "decoder_step_embed_ids_0";
constexpr absl::string_view kStepPipeline = "decoder_step_0";

// Builds the InvalidArgument for a tensor whose element count differs from what `needs` describes.
absl::Status WrongSize(const Tensor& tensor, absl::string_view pipeline, absl::string_view needs) {
  return util::InvalidArgumentErrorBuilder()
         << "Tensor '" << tensor.name() << "' of pipeline " << pipeline << " has "
         << tensor.element_count() << " elements but the decoder needs " << needs;
}

}  // namespace

// files_ is what SelectPipelineFiles returns for the "decoder_" prefix; no session exists until
// Load.
Decoder::Decoder(std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
                 std::string model_dir, const FileMap& files)
    : scheduler_(std::move(scheduler)),
      spec_(std::move(spec)),
      model_dir_(std::move(model_dir)),
      files_(SelectPipelineFiles(files, spec_, "decoder_")) {}

absl::StatusOr<std::unique_ptr<Decoder>> Decoder::Create(
    std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
    absl::string_view directory) {
  // Keeps the directory with an empty file map and hands the new decoder to LoadedRunner.
  return LoadedRunner(std::unique_ptr<Decoder>(
      new Decoder(std::move(scheduler), std::move(spec), std::string(directory), FileMap())));
}

absl::StatusOr<std::unique_ptr<Decoder>> Decoder::Create(
    std::shared_ptr<inference::Scheduler> scheduler, TranslationModelSpec spec,
    const FileMap& files) {
  // Same as above, but the model comes as files with an empty directory.
  return LoadedRunner(std::unique_ptr<Decoder>(
      new Decoder(std::move(scheduler), std::move(spec), std::string(), files)));
}

// The spec is validated before any session is created, so a bad beam setting fails without opening
// pipelines.
absl::Status Decoder::Load() {
  absl::MutexLock lock(&mutex_);
  const TranslationModelParams& params = spec_.model_params();
  RETURN_IF_ERROR(CheckBatchShape(params));
  const ops::BeamSearchParams& beam = params.beam_search_params();
  RETURN_IF_ERROR(CheckPositive("num_beams", beam.num_beams()));
  RETURN_IF_ERROR(CheckPositive("hyps_per_beam", beam.hyps_per_beam()));
  // Beam i serves input slot i.
  if (beam.num_beams() != params.batch_size()) {
    return util::InvalidArgumentErrorBuilder()
           << "num_beams " << beam.num_beams() << " must equal batch_size "
           << params.batch_size();
  }
  // Each request names a pipeline and the member that receives its session.
  const std::vector<inference::PipelineSessionRequest> requests = {
      {std::string(kInitPipeline), &init_session_},
      {std::string(kEmbedPipeline), &embed_session_},
      {std::string(kStepPipeline), &step_session_}};
  // Logged only when the model comes as files.
  if (!files_.empty()) LOG(INFO) << "Creating decoder";
  RETURN_IF_ERROR(CreateModelSessions(*scheduler_, spec_, model_dir_, files_, requests));
  // A session that opens but lacks a tensor or has a wrong size still makes Load fail.
  return CheckModel();
}

absl::Status Decoder::CheckModel() const {
  const TranslationModelParams& params = spec_.model_params();
  // Computed in 64 bits so the products below cannot overflow int. For example, 4 beams x 2
  // hypotheses per beam gives 8 rows.
  const int64_t num_hyps = static_cast<int64_t>(params.beam_search_params().num_beams()) *
                           params.beam_search_params().hyps_per_beam();
  const int64_t max_length = params.max_sequence_length();
  RETURN_IF_ERROR(init_session_->LookupFeed("src_enc").status());
  ASSIGN_OR_RETURN(const Tensor* padding, init_session_->LookupFeed("src_enc_padding"));
  // The feed takes a whole padding matrix. With max_sequence_length 50 and batch_size 4 it needs
  // 200 elements.
  if (padding->element_count() != max_length * params.batch_size()) {
    return WrongSize(*padding, kInitPipeline, "max_sequence_length x batch_size");
  }
  RETURN_IF_ERROR(embed_session_->LookupFeed("step_ids").status());
  RETURN_IF_ERROR(embed_session_->LookupFetch("embs").status());
  RETURN_IF_ERROR(step_session_->LookupFeed("embs").status());
  ASSIGN_OR_RETURN(const Tensor* log_probs, step_session_->LookupFetch("log_probs"));
  // Take 8 hypotheses with hyps_per_beam 2. Then 80 elements pass, as rows of 10 are at least 2 +
  // 2 = 4. 84 elements fail, since 84 is not a multiple of 8.
  const int64_t count = log_probs->element_count();
  // The search draws hyps_per_beam + 2 candidates from each row.
  if (count % num_hyps != 0 ||
      count / num_hyps < params.beam_search_params().hyps_per_beam() + 2) {
    return WrongSize(*log_probs, kStepPipeline,
                     "num_beams x hyps_per_beam rows of at least hyps_per_beam + 2");
  }
  ASSIGN_OR_RETURN(const Tensor* atten_probs, step_session_->LookupFetch("atten_probs"));
  // One attention row over every source position for each hypothesis.
  if (atten_probs->element_count() != num_hyps * max_length) {
    return WrongSize(*atten_probs, kStepPipeline,
                     "num_beams x hyps_per_beam x max_sequence_length");
  }
  return absl::OkStatus();
}

absl::Status Decoder::Run(const Batch& batch, const Tensor& encoded,
                          std::vector<std::vector<DecodedSequence>>* results) {
  // An empty batch returns before the slot check and leaves `results` untouched.
  if (batch.size() == 0 || batch.max_length() == 0) return absl::OkStatus();
  const int batch_size = spec_.model_params().batch_size();
  if (batch.batch_size_ub() != batch_size) {
    return util::InvalidArgumentErrorBuilder()
           << "Max batch size does not match: " << batch.batch_size_ub() << " in batch but "
           << batch_size << " in model.";
  }
  // Cleared only after the slot check passes, and cleared again on any failure below, so `results`
  // is never left half filled.
  results->clear();
  absl::MutexLock lock(&mutex_);
  absl::Status status = RunLocked(batch, encoded, results);
  if (!status.ok()) results->clear();
  return status;
}

absl::Status Decoder::RunLocked(const Batch& batch, const Tensor& encoded,
                                std::vector<std::vector<DecodedSequence>>* results) {
  const TranslationModelParams& params = spec_.model_params();
  const ops::BeamSearchParams& beam_params = params.beam_search_params();
  const int max_length = params.max_sequence_length();
  const int num_beams = beam_params.num_beams();
  const int num_hyps = num_beams * beam_params.hyps_per_beam();
  // The step count scales with the longest source. A longest source of 30 ids with a factor of 2
  // allows 60 steps. The product is formed in 64 bits and rejected if it does not fit an int.
  const int64_t step_limit =
      int64_t{batch.max_length()} * params.decoder_params().max_length_factor();
  if (step_limit > std::numeric_limits<int>::max()) {
    return util::InvalidArgumentErrorBuilder()
           << "max_length_factor " << params.decoder_params().max_length_factor()
           << " gives more steps than a search can count";
  }
  const int max_steps = static_cast<int>(step_limit);

  ops::BeamSearch search;
  RETURN_IF_ERROR(search.Initialize(max_length, max_steps, beam_params));
  // Every hypothesis starts from start_id.
  std::vector<int32_t> step_ids(num_hyps, beam_params.start_id());

  // The init commands and the first step's commands share this encoder until the first Execute.
  auto encoder = std::make_unique<CommandEncoder>();
  RETURN_IF_ERROR(init_session_->WriteFeedTensor("src_enc", encoded));
  ASSIGN_OR_RETURN(Tensor * padding_feed, init_session_->LookupFeed("src_enc_padding"));
  // Writes the batch's padding matrix into the init feed, whose element count CheckModel matched.
  RETURN_IF_ERROR(padding_feed->WriteQuantized(batch.padding()));
  RETURN_IF_ERROR(init_session_->EncodeRun(encoder.get()));

  // Before the first step, hypothesis i takes beam i % num_beams. With 2 beams and 3 hypotheses
  // per beam, the parents are 0, 1, 0, 1, 0, 1.
  std::vector<int32_t> parent_ids(num_hyps);
  for (int i = 0; i < num_hyps; ++i) parent_ids[i] = i % num_beams;
  // The step session starts from the state the init run produced; reorder_state regathers it at
  // each step.
  RETURN_IF_ERROR(step_session_->EncodeBeginWithStateCopy(encoder.get(), *init_session_));

  ASSIGN_OR_RETURN(const Tensor* embs, embed_session_->LookupFetch("embs"));
  ASSIGN_OR_RETURN(const Tensor* log_probs_fetch, step_session_->LookupFetch("log_probs"));
  ASSIGN_OR_RETURN(const Tensor* atten_probs_fetch, step_session_->LookupFetch("atten_probs"));
  // Every new hypothesis continues from its parent's state row.
  const inference::InferenceSessionEncoder::StateCopyFn reorder_state =
      [&parent_ids](CommandEncoder* step_encoder, const ExecutableStateEdge&,
                    const Tensor& source, const Tensor& destination) -> absl::Status {
    // parent_ids is captured by reference, so each step gathers with the parents that search.Step
    // wrote after the previous step. Row i of the new state is row parent_ids[i] of the old one.
    ASSIGN_OR_RETURN(TensorRef state, step_encoder->Load(source));
    const std::vector<int> rows(parent_ids.begin(), parent_ids.end());
    ASSIGN_OR_RETURN(TensorRef reordered, step_encoder->Gather(state, rows, 0));
    return step_encoder->Store(reordered, destination);
  };
  // All false; passed unchanged to every search step.
  const std::vector<bool> alt_end_enabled(num_hyps, false);
  std::vector<float> log_probs, atten_probs;
  for (int step = 0; step < max_steps; ++step) {
    RETURN_IF_ERROR(embed_session_->EncodeWriteFeedTensor(encoder.get(), "step_ids",
                                                          Shape{num_hyps, 1}, step_ids));
    RETURN_IF_ERROR(embed_session_->EncodeRun(encoder.get()));
    RETURN_IF_ERROR(step_session_->EncodeWriteFeedTensor(encoder.get(), "embs", *embs));
    RETURN_IF_ERROR(step_session_->EncodeStep(encoder.get(), reorder_state));
    // Execute takes ownership of the encoder, so a fresh one is made for the next step. The
    // fetches are read only after this run.
    RETURN_IF_ERROR(scheduler_->Execute(std::move(encoder)));
    encoder = std::make_unique<CommandEncoder>();
    RETURN_IF_ERROR(log_probs_fetch->ReadDequantized(&log_probs, 0));
    RETURN_IF_ERROR(atten_probs_fetch->ReadDequantized(&atten_probs, 0));
    // Step writes the next ids and parents into step_ids and parent_ids. The next iteration's feed
    // and state gather read them from there. A true `done` ends the loop before max_steps.
    ASSIGN_OR_RETURN(bool done, search.Step(step, batch.lengths(), alt_end_enabled, log_probs,
                                            atten_probs, &step_ids, &parent_ids));
    if (done) break;
  }
  // Closes the step session whether the search finished early or ran out of steps.
  RETURN_IF_ERROR(step_session_->EncodeEnd(encoder.get()));
  RETURN_IF_ERROR(scheduler_->Execute(std::move(encoder)));

  std::vector<std::vector<ops::BeamSearch::Hypothesis>> top = search.GetTopHypotheses();
  // Only the filled slots get a list, and results[i] belongs to input slot i.
  for (int input = 0; input < batch.size(); ++input) {
    std::vector<DecodedSequence>& list = results->emplace_back();
    for (ops::BeamSearch::Hypothesis& hypothesis : top[input]) {
      if (!params.keep_source_order()) {
        // The batch reversed every source but its last id; put attention back in source order.
        for (std::vector<float>& attention : hypothesis.atten_probs) {
          // Reverses all entries but the last: {a, b, c, d} becomes {c, b, a, d}. A row of one
          // entry stays as it is.
          if (attention.size() > 1) std::reverse(attention.begin(), attention.end() - 1);
        }
      }
      DecodedSequence& sequence = list.emplace_back();
      sequence.score = hypothesis.normalized_score;
      // Ids and attention are moved out of the search's hypotheses, which are not read again.
      sequence.ids = std::move(hypothesis.seq_ids);
      sequence.atten_probs = std::move(hypothesis.atten_probs);
    }
  }
  return absl::OkStatus();
}

absl::StatusOr<TensorAttr> Decoder::DescribeProjectedEncodingsTensor() {
  // Locks because it reads init_session_, which Load sets.
  absl::MutexLock lock(&mutex_);
  ASSIGN_OR_RETURN(const Tensor* feed, init_session_->LookupFeed("src_enc"));
  return feed->attr();
}

absl::StatusOr<std::unique_ptr<Tensor>> Decoder::CreateProjectedEncodingsTensor(
    absl::Span<const float> values) {
  absl::MutexLock lock(&mutex_);
  ASSIGN_OR_RETURN(const Tensor* feed, init_session_->LookupFeed("src_enc"));
  // A separate tensor with the feed's attributes; Run passes such a tensor to WriteFeedTensor for
  // "src_enc".
  ASSIGN_OR_RETURN(std::unique_ptr<Tensor> tensor, init_session_->AllocateTensor(feed->attr()));
  RETURN_IF_ERROR(tensor->WriteQuantized(values));
  return tensor;
}

}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace quillmere
