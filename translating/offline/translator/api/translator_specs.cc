#include "translating/offline/translator/api/translator_specs.h"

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

namespace translating {
namespace offline {
namespace translator {
namespace {

using ::quillmere::device::mt::embedded::TranslationModelSpec;
using ::quillmere::device::ops::WpmProcessorParams;
using ::translating::offline::prepostprocessor::PrePostProcessorSpec;
using ::translating::offline::translator::hybrid::HybridModelParams;
using ::translating::offline::translator::hybrid::InferenceParams;

// The splitter's length bound when the model spec gives the model's longest length nowhere.
constexpr int kDefaultSplitterLength = 72;
constexpr char kSplitterTokenizerName[] = "subsentence_splitter_tokenizer";

std::string DoubleQuotes(absl::string_view text) {
  return absl::StrReplaceAll(text, {{"\"", "\"\""}});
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
