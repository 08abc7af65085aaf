#include "translating/offline/translator/api/translator_specs.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "strings/base32.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace translating {
namespace offline {
namespace translator {
namespace {

using ::quillmere::device::mt::embedded::TranslationModelParams;
using ::quillmere::device::mt::embedded::TranslationModelSpec;
using ::quillmere::device::ops::WpmProcessorParams;
using ::translating::offline::prepostprocessor::PrePostProcessorSpec;
using ::translating::offline::translator::hybrid::DecoderParams;
using ::translating::offline::translator::hybrid::HybridModelParams;
using ::translating::offline::translator::hybrid::InferenceParams;

// The splitter's length bound when the model spec gives the model's longest length nowhere.
constexpr int kDefaultSplitterLength = 72;
constexpr char kSplitterTokenizerName[] = "subsentence_splitter_tokenizer";

// Limits of the model settings that size the memory of one translation. Models made for devices
// batch a few dozen sentences of at most a few hundred pieces, keep a handful of hypotheses per
// beam and decode a few target pieces per source piece; the limits stand far above that. With
// every setting within its limit the products below stay far within 64 bits.
constexpr int64_t kMaxBatchSize = 1024;
constexpr int64_t kMaxSequenceLength = 1024;
constexpr int64_t kMaxHypsPerBeam = 64;
// Decoding steps per source position (max_length_factor, target_seq_len_multiplier).
constexpr int64_t kMaxStepsPerSourcePosition = 16;
constexpr int64_t kMaxFixedSteps = kMaxStepsPerSourcePosition * kMaxSequenceLength;
// Batch capacity x sequence length: the id and padding matrices of a batch, and every activation
// the back-end keeps per source position.
constexpr int64_t kMaxBatchCells = int64_t{1} << 16;
// Beams x hypotheses per beam x decoding steps x source positions: the attention history of one
// beam search, a float each (256 MiB at the limit).
constexpr int64_t kMaxSearchHistory = int64_t{1} << 26;

// One factor of a product of settings: the setting's name and its value.
struct SizeFactor {
  std::string setting;
  int64_t value = 0;
};

std::string DoubleQuotes(absl::string_view text) {
  return absl::StrReplaceAll(text, {{"\"", "\"\""}});
}

absl::Status CheckAtMost(const SizeFactor& factor, int64_t limit) {
  if (factor.value <= limit) return absl::OkStatus();
  return util::InvalidArgumentErrorBuilder() << "Model setting " << factor.setting << " is "
                                             << factor.value << ", above the limit of " << limit;
}

// Checks every entry of a list against `limit` and gives the largest entry, or `fallback` for an
// empty list.
absl::StatusOr<SizeFactor> LargestEntryAtMost(
    std::string setting, const google::protobuf::RepeatedField<int32_t>& entries, int64_t limit,
    const SizeFactor& fallback) {
  if (entries.empty()) return fallback;
  SizeFactor largest{std::move(setting), *std::max_element(entries.begin(), entries.end())};
  RETURN_IF_ERROR(CheckAtMost(largest, limit));
  return largest;
}

// Checks the product of settings that are each within their limits, so that it cannot overflow.
// Negative settings count as 0: the back-ends refuse them.
absl::Status CheckProductAtMost(absl::string_view what, const std::vector<SizeFactor>& factors,
                                int64_t limit) {
  int64_t product = 1;
  for (const SizeFactor& factor : factors) product *= std::max<int64_t>(factor.value, 0);
  if (product <= limit) return absl::OkStatus();
  std::vector<std::string> terms;
  for (const SizeFactor& factor : factors) {
    terms.push_back(absl::StrCat(factor.setting, " ", factor.value));
  }
  return util::InvalidArgumentErrorBuilder()
         << "Model settings " << absl::StrJoin(terms, " x ") << " give " << product << " " << what
         << ", above the limit of " << limit;
}

absl::Status CheckEmbeddedModelSizes(const TranslationModelParams& params) {
  const quillmere::device::ops::BeamSearchParams& beam = params.beam_search_params();
  const SizeFactor batch_size{"model_params.batch_size", params.batch_size()};
  const SizeFactor length{"model_params.max_sequence_length", params.max_sequence_length()};
  const SizeFactor beams{"model_params.beam_search_params.num_beams", beam.num_beams()};
  const SizeFactor hyps{"model_params.beam_search_params.hyps_per_beam", beam.hyps_per_beam()};
  const SizeFactor steps_per_position{"model_params.decoder_params.max_length_factor",
                                      params.decoder_params().max_length_factor()};
  RETURN_IF_ERROR(CheckAtMost(batch_size, kMaxBatchSize));
  RETURN_IF_ERROR(CheckAtMost(length, kMaxSequenceLength));
  RETURN_IF_ERROR(CheckAtMost(beams, kMaxBatchSize));
  RETURN_IF_ERROR(CheckAtMost(hyps, kMaxHypsPerBeam));
  RETURN_IF_ERROR(CheckAtMost(steps_per_position, kMaxStepsPerSourcePosition));
  RETURN_IF_ERROR(CheckProductAtMost("batch cells", {batch_size, length}, kMaxBatchCells));
  // The search keeps attention over every source position, for up to max_length_factor steps
  // per position of the longest source.
  return CheckProductAtMost("beam search attention entries",
                            {beams, hyps, steps_per_position, length, length},
                            kMaxSearchHistory);
}

absl::Status CheckHybridModelSizes(const HybridModelParams& params) {
  const InferenceParams& inference = params.inference_params();
  const SizeFactor fixed_batch_size{"hybrid_model_params.inference_params.batch_size",
                                    inference.batch_size()};
  const SizeFactor fixed_length{"hybrid_model_params.inference_params.sequence_length",
                                inference.sequence_length()};
  RETURN_IF_ERROR(CheckAtMost(fixed_batch_size, kMaxBatchSize));
  RETURN_IF_ERROR(CheckAtMost(fixed_length, kMaxSequenceLength));
  // A translation's batches take at most the largest listed shape, or the fixed shape when none
  // is listed.
  ASSIGN_OR_RETURN(const SizeFactor batch_size,
                   LargestEntryAtMost("hybrid_model_params.inference_params.supported_batch_sizes",
                                      inference.supported_batch_sizes(), kMaxBatchSize,
                                      fixed_batch_size));
  ASSIGN_OR_RETURN(
      const SizeFactor length,
      LargestEntryAtMost("hybrid_model_params.inference_params.supported_sequence_lengths",
                         inference.supported_sequence_lengths(), kMaxSequenceLength,
                         fixed_length));
  RETURN_IF_ERROR(CheckProductAtMost("batch cells", {batch_size, length}, kMaxBatchCells));

  // The back-end searches one beam per batch slot, keeping attention over every source position
  // for each step.
  const DecoderParams& decoder = params.decoder_params();
  const SizeFactor hyps{"hybrid_model_params.decoder_params.beam_search_params.hyps_per_beam",
                        decoder.beam_search_params().hyps_per_beam()};
  RETURN_IF_ERROR(CheckAtMost(hyps, kMaxHypsPerBeam));
  std::vector<SizeFactor> history = {batch_size, hyps, length};
  switch (decoder.target_seq_len_param_case()) {
    case DecoderParams::kTargetSeqLenMultiplier: {
      const SizeFactor steps_per_position{
          "hybrid_model_params.decoder_params.target_seq_len_multiplier",
          decoder.target_seq_len_multiplier()};
      RETURN_IF_ERROR(CheckAtMost(steps_per_position, kMaxStepsPerSourcePosition));
      history.push_back(steps_per_position);
      history.push_back(length);
      break;
    }
    case DecoderParams::kFixedTargetSeqLen: {
      const SizeFactor steps{"hybrid_model_params.decoder_params.fixed_target_seq_len",
                             decoder.fixed_target_seq_len()};
      RETURN_IF_ERROR(CheckAtMost(steps, kMaxFixedSteps));
      history.push_back(steps);
      break;
    }
    case DecoderParams::TARGET_SEQ_LEN_PARAM_NOT_SET:
      return absl::OkStatus();  // the decoder runs no step
  }
  return CheckProductAtMost("beam search attention entries", history, kMaxSearchHistory);
}

}  // namespace

bool IsHybridSpec(const TranslationModelSpec& spec) {
  return spec.model_oneof_case() == TranslationModelSpec::kHybridModelParams;
}

bool UsesSentencePieceOnBothSides(const TranslationModelSpec& spec) {
  if (!IsHybridSpec(spec)) return false;
  const HybridModelParams& hybrid = spec.hybrid_model_params();
  return hybrid.has_source_spm_params() && hybrid.has_target_spm_params();
}

// A hybrid spec whose inference parameters list neither batch sizes nor sequence lengths: its
// batches take any shape.
bool IsDynamicSize(const TranslationModelSpec& spec) {
  if (!IsHybridSpec(spec)) return false;
  const InferenceParams& params = spec.hybrid_model_params().inference_params();
  return params.supported_batch_sizes().empty() && params.supported_sequence_lengths().empty();
}

// The WordPiece parameters of each side: those of `model_params`, or of the hybrid params (an
// empty message for a side that holds another tokenizer).
const WpmProcessorParams& SourceWpmParams(const TranslationModelSpec& spec) {
  if (IsHybridSpec(spec)) return spec.hybrid_model_params().source_wpm_params();
  return spec.model_params().source_wpm_params();
}

const WpmProcessorParams& TargetWpmParams(const TranslationModelSpec& spec) {
  if (IsHybridSpec(spec)) return spec.hybrid_model_params().target_wpm_params();
  return spec.model_params().target_wpm_params();
}

absl::Status CheckMemorySizingSettings(const TranslationModelSpec& spec) {
  if (IsHybridSpec(spec)) return CheckHybridModelSizes(spec.hybrid_model_params());
  if (spec.has_model_params()) return CheckEmbeddedModelSizes(spec.model_params());
  return absl::OkStatus();
}

absl::Status MissingFileHandle(absl::string_view file_name) {
  return util::NotFoundErrorBuilder() << "Failed to find file handle for the file." << file_name;
}

// The longest source length the model accepts, as the sub-sentence splitter must respect it.
int SplitterLengthBound(const TranslationModelSpec& spec) {
  if (IsHybridSpec(spec)) {
    const InferenceParams& params = spec.hybrid_model_params().inference_params();
    if (IsDynamicSize(spec) || params.supported_sequence_lengths().empty()) {
      return params.sequence_length();
    }
    return *params.supported_sequence_lengths().rbegin();
  }
  if (spec.has_model_params()) return spec.model_params().max_sequence_length();
  return kDefaultSplitterLength;
}

// Gives every language pair of `spec` a sub-sentence splitter whose light pass ends in the model's
// source tokenizer, so that no sentence reaches the model longer than `length_bound` pieces. The
// splitter of each pair embeds the components present before the injection, never another
// splitter.
void InjectSubSentenceSplitters(absl::string_view tokenizer_spec, int length_bound,
                                PrePostProcessorSpec* spec) {
  std::vector<std::string> embedded = {std::string(tokenizer_spec)};
  for (const std::string& component : spec->preproc_components()) {
    embedded.push_back(DoubleQuotes(component));
  }
  const std::string embedded_components = absl::StrJoin(embedded, ",");
  for (PrePostProcessorSpec::Config& config : *spec->mutable_configs()) {
    const std::string short_name = absl::StrFormat("subsplit_%s_%s", config.source_language(),
                                                   config.target_language());
    const std::string todo =
        absl::StrCat(absl::StrJoin(config.preproc_source_todos(), ":"), ":",
                     kSplitterTokenizerName);
    spec->add_preproc_components(absl::StrCat(
        "PreprocSubSentenceSplitter/", short_name, ":epp_components=\"", embedded_components,
        "\":max_length=", static_cast<int64_t>(length_bound) - 1,
        ":split_hierarchically=true:todo=\"", todo, "\""));
    std::vector<std::string> todos = {short_name};
    todos.insert(todos.end(), config.preproc_source_todos().begin(),
                 config.preproc_source_todos().end());
    config.clear_preproc_source_todos();
    for (std::string& item : todos) config.add_preproc_source_todos(std::move(item));
  }
}

// The component spec of the splitter's tokenizer: the model's source SentencePiece or WordPiece
// model, carried in Base32.
absl::StatusOr<std::string> SplitterTokenizerSpec(
    const TranslationModelSpec& spec,
    const absl::flat_hash_map<std::string,
                              std::shared_ptr<const quillmere::device::mt::embedded::FileHandle>>&
        file_handles) {
  const bool sentence_piece =
      IsHybridSpec(spec) && spec.hybrid_model_params().has_source_spm_params();
  const std::string& file_name = sentence_piece
                                     ? spec.hybrid_model_params().source_spm_params().model_filename()
                                     : SourceWpmParams(spec).wpm_filename();
  const auto it = file_handles.find(file_name);
  if (it == file_handles.end() || it->second == nullptr) return MissingFileHandle(file_name);
  const absl::string_view model_bytes(it->second->data(), it->second->length());
  std::string model_base32;
  CHECK(NUVIOx_strings::Base32Escape(model_bytes, &model_base32))
      << "strings::Base32Escape(wpm_pb_str, &wpm_pb_base32_str)";
  const absl::string_view prefix =
      sentence_piece
          ? "PreprocSentencePieceModel/subsentence_splitter_tokenizer:mode=annotate:"
            "serialized_model=#BINDATA#"
          : "PreprocWordPieceModelMobile/subsentence_splitter_tokenizer:mode=annotate:"
            "model_pb_base32_str=#BINDATA#";
  return absl::StrCat(prefix, model_base32.size(), ":", model_base32);
}

}  // namespace translator
}  // namespace offline
}  // namespace translating
