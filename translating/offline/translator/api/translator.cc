/*
 * Builds a translator from a model spec and a pre/postprocessor spec. Create opens the files the
 * spec names under a model directory and checks and adjusts the spec. Load then builds, in order,
 * the model instances, language sets, pre/postprocessor, SentencePiece or WordPiece tokenizers,
 * optional rapid-response rules and batch bounds. Translate splits sentences into instances,
 * tokenizes them and buckets them by length, then runs the batches on one model or round-robin
 * across several through a thread pool. The output is detokenized, aligned for unknown-token
 * replacement, optionally rewritten by rapid-response rules, and postprocessed per sentence.
 */
#include "translating/offline/translator/api/translator.h"

#include <algorithm>
#include <map>
#include <utility>

#include "absl/log/log.h"
#include "absl/strings/str_format.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "absl/synchronization/blocking_counter.h"
#include "file/base/path.h"
#include "nlp/nmt/data/public/language_util.h"
#include "quillmere/device/mt/embedded/batch.h"
#include "quillmere/device/mt/embedded/decoded_sequence.h"
#include "thread/threadpool.h"
#include "translating/offline/podvault/file_handle.h"
#include "translating/offline/prepostprocessor/prepostprocessor.h"
#include "translating/offline/prepostprocessor/spm_processor.h"
#include "translating/offline/prepostprocessor/wpm_processor.h"
#include "translating/offline/rapid_response/nmt_rapid_response.h"
#include "translating/offline/translator/api/model_factory.h"
#include "translating/offline/translator/api/translator_specs.h"
#include "translating/offline/translator/hybrid/inference_params.h"
#include "util/task/contrib/status_macros/ret_check.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace translating {
namespace offline {
namespace translator {
namespace {

using ::quillmere::device::mt::embedded::Batch;
using ::quillmere::device::mt::embedded::DecodedSequence;
using ::quillmere::device::mt::embedded::TranslationModelParams;
using ::quillmere::device::mt::embedded::TranslationModelSpec;
using ::quillmere::device::ops::WpmProcessorParams;
using ::translating::offline::prepostprocessor::PrePostProcessor;
using ::translating::offline::prepostprocessor::PrePostProcessorSpec;
using ::translating::offline::prepostprocessor::SentencePieceModelParams;
using ::translating::offline::prepostprocessor::SpmProcessor;
using ::translating::offline::prepostprocessor::WpmProcessor;
using ::translating::offline::translator::base::TranslateInstance;
using ::translating::offline::translator::base::TranslationResult;
using ::translating::offline::translator::hybrid::HybridModelParams;
using ::translating::offline::translator::hybrid::InferenceParams;

using FileHandleMap = Translator::FileHandleMap;

// Bucket bounds of the batch dispatcher; it clips them to the model's longest length.
constexpr int32_t kBucketLengthUpperBounds[] = {10, 14, 19, 26, 36, 50, 70, 98, 137};

// The model files that a spec names come from the package: a name that climbs out of the model
// directory is refused.
absl::Status CheckModelFileName(absl::string_view name) {
  // Only a component exactly equal to ".." is refused: "a/../b" fails, while "a..b" and "..a"
  // pass.
  for (absl::string_view part : absl::StrSplit(name, '/')) {
    if (part == "..") {
      return util::InvalidArgumentErrorBuilder()
             << "Model file name must not contain a '..' component: " << name;
    }
  }
  return absl::OkStatus();
}

// The handle is stored under the name as the spec spells it, not under the joined path, because
// later lookups such as CreateSpmProcessor use that name. Opening the same name again replaces the
// earlier handle.
absl::Status OpenModelFile(absl::string_view model_dir, const std::string& name,
                           FileHandleMap* file_handles) {
  RETURN_IF_ERROR(CheckModelFileName(name));
  ASSIGN_OR_RETURN(std::shared_ptr<const podvault::FileHandle> handle,
                   podvault::FileHandle::Create(file::JoinPath(model_dir, name)));
  (*file_handles)[name] = std::move(handle);
  return absl::OkStatus();
}

// Opens the source and target WordPiece model and vocabulary files in this order and stops at the
// first failure, so an error names the earliest file that could not be opened.
absl::Status GetWPMFileHandles(absl::string_view model_dir, const WpmProcessorParams& source,
                               const WpmProcessorParams& target, FileHandleMap* file_handles) {
  RETURN_IF_ERROR(OpenModelFile(model_dir, source.wpm_filename(), file_handles));
  RETURN_IF_ERROR(OpenModelFile(model_dir, source.vocab_filename(), file_handles));
  RETURN_IF_ERROR(OpenModelFile(model_dir, target.wpm_filename(), file_handles));
  return OpenModelFile(model_dir, target.vocab_filename(), file_handles);
}

// A non-hybrid spec opens its pipeline files plus the WordPiece files. A hybrid spec opens every
// listed model path, then either both SentencePiece models or the WordPiece files. A spec with
// neither parameter set is refused.
absl::StatusOr<FileHandleMap> OpenModelFiles(const TranslationModelSpec& spec,
                                             absl::string_view model_dir) {
  FileHandleMap file_handles;
  if (spec.has_model_params()) {
    for (const auto& pipeline_ref : spec.pipeline_refs()) {
      RETURN_IF_ERROR(OpenModelFile(model_dir, pipeline_ref.file(), &file_handles));
    }
    RETURN_IF_ERROR(GetWPMFileHandles(model_dir, spec.model_params().source_wpm_params(),
                                      spec.model_params().target_wpm_params(), &file_handles));
  } else if (spec.has_hybrid_model_params()) {
    const HybridModelParams& hybrid = spec.hybrid_model_params();
    // Protobuf maps have no stable order; go by key so that failures are reproducible.
    const std::map<std::string, std::string> model_paths(hybrid.model_paths().begin(),
                                                         hybrid.model_paths().end());
    // The part key is not used here; only the file names are opened.
    for (const auto& [part, file_name] : model_paths) {
      RETURN_IF_ERROR(OpenModelFile(model_dir, file_name, &file_handles));
    }
    if (UsesSentencePieceOnBothSides(spec)) {
      RETURN_IF_ERROR(
          OpenModelFile(model_dir, hybrid.source_spm_params().model_filename(), &file_handles));
      RETURN_IF_ERROR(
          OpenModelFile(model_dir, hybrid.target_spm_params().model_filename(), &file_handles));
    } else {
      RETURN_IF_ERROR(GetWPMFileHandles(model_dir, hybrid.source_wpm_params(),
                                        hybrid.target_wpm_params(), &file_handles));
    }
  } else {
    return absl::InvalidArgumentError("One of model_params or hybrid_model_params should be set.");
  }
  return file_handles;
}

absl::StatusOr<std::unique_ptr<SpmProcessor>> CreateSpmProcessor(
    const FileHandleMap& file_handles, const SentencePieceModelParams& params) {
  // A name that was never opened, or that maps to a null handle, gives MissingFileHandle's error
  // instead of a processor.
  const auto it = file_handles.find(params.model_filename());
  if (it == file_handles.end() || it->second == nullptr) {
    return MissingFileHandle(params.model_filename());
  }
  return SpmProcessor::Create(params, it->second);
}

// The smallest listed size not below `size`, or null when every listed size is below it.
const int32_t* SmallestSizeCovering(const google::protobuf::RepeatedField<int32_t>& sizes,
                                    int size) {
  // Returns the first listed size that is large enough, so the result is the smallest only when
  // sizes are listed in ascending order. With {1, 4, 8}, size 3 points at 4 and size 9 returns
  // null. The pointer refers into `sizes`.
  for (const int32_t& listed : sizes) {
    if (listed >= size) return &listed;
  }
  return nullptr;
}

int LongestIdCount(const std::vector<TranslateInstance*>& batch) {
  // An empty batch gives 0.
  size_t longest = 0;
  for (const TranslateInstance* instance : batch) {
    longest = std::max(longest, instance->tokenizer_output_ids.size());
  }
  return static_cast<int>(longest);
}

}  // namespace

Translator::Translator() = default;

// Any model count below 2, including zero and negative values, runs a single model.
Translator::Translator(TranslationModelSpec model_spec, PrePostProcessorSpec prepostprocessor_spec,
                       const FileHandleMap& file_handles,
                       absl::string_view nmt_rapid_response_rules, int num_models)
    : model_spec_(std::move(model_spec)),
      prepostprocessor_spec_(std::move(prepostprocessor_spec)),
      file_handles_(file_handles),
      nmt_rapid_response_rules_(nmt_rapid_response_rules),
      num_models_(num_models >= 2 ? num_models : 1) {}

// Tears down in an explicit order: models from the last index to the first, then the
// pre/postprocessor, both WordPiece processors, the rapid-response rules and finally the thread
// pool. The SentencePiece processors and all other members are left to implicit member
// destruction.
Translator::~Translator() {
  while (!models_.empty()) models_.pop_back();
  prepostprocessor_.reset();
  source_wpm_processor_.reset();
  target_wpm_processor_.reset();
  nmt_rapid_response_.reset();
  thread_pool_.reset();
}

absl::StatusOr<std::unique_ptr<Translator>> Translator::Create(
    TranslationModelSpec model_spec, PrePostProcessorSpec prepostprocessor_spec,
    absl::string_view model_dir, absl::string_view nmt_rapid_response_rules, int num_models) {
  // Every file the spec names is opened before any validation, so a missing or refused file fails
  // the call before a translator exists.
  ASSIGN_OR_RETURN(const FileHandleMap file_handles, OpenModelFiles(model_spec, model_dir));
  return Create(std::move(model_spec), std::move(prepostprocessor_spec), file_handles,
                nmt_rapid_response_rules, num_models);
}

absl::StatusOr<std::unique_ptr<Translator>> Translator::Create(
    TranslationModelSpec model_spec, PrePostProcessorSpec prepostprocessor_spec,
    const FileHandleMap& file_handles, absl::string_view nmt_rapid_response_rules,
    int num_models) {
  if (!model_spec.has_model_params() && !model_spec.has_hybrid_model_params()) {
    return absl::InvalidArgumentError("One of model_params or hybrid_model_params should be set.");
  }
  // Adjusts the hybrid inference parameters in place before the sizing check, so that check and
  // every later reader see the adjusted values.
  if (model_spec.has_hybrid_model_params()) {
    hybrid::ProcessInferenceParams(
        model_spec.mutable_hybrid_model_params()->mutable_inference_params());
  }
  // The settings come from the package and size the buffers of every translation: they are
  // bounded before any model is built.
  RETURN_IF_ERROR(CheckMemorySizingSettings(model_spec));
  // The tokenizer description and length bound are written into the pre/postprocessor spec here,
  // so the sub-sentence splitters are present before the translator takes its copy of that spec.
  ASSIGN_OR_RETURN(const std::string tokenizer_spec,
                   SplitterTokenizerSpec(model_spec, file_handles));
  InjectSubSentenceSplitters(tokenizer_spec, SplitterLengthBound(model_spec),
                             &prepostprocessor_spec);
  std::unique_ptr<Translator> translator(
      new Translator(std::move(model_spec), std::move(prepostprocessor_spec), file_handles,
                     nmt_rapid_response_rules, num_models));
  // If Load fails, the partly loaded translator is destroyed and only the error is returned.
  RETURN_IF_ERROR(translator->Load());
  return translator;
}

absl::Status Translator::Load() {
  // The steps run under mu_ in a fixed order. The pre/postprocessor needs to know whether
  // SentencePiece is used, the rapid-response rules skip spaces only for WordPiece, and the batch
  // bounds come last. The first failure stops the load.
  absl::MutexLock lock(&mu_);
  if (model_spec_.has_metadata()) {
    const auto& metadata = model_spec_.metadata();
    LOG(INFO) << "Loading NMT model: " << metadata.name() << ", built on "
              << absl::StrFormat("%04d%02d%02d", metadata.build_date().year(),
                                 metadata.build_date().month(), metadata.build_date().day());
  }
  // A pool with one worker per model instance is started only when there is more than one
  // instance; RunBatches never uses it in the single-model case.
  if (num_models_ > 1) {
    thread_pool_ = std::make_unique<ThreadPool>("translate", num_models_);
    thread_pool_->StartWorkers();
  }
  RETURN_IF_ERROR(CreateModels());
  RETURN_IF_ERROR(LoadSupportedLanguages());
  const bool use_spm = UsesSentencePiece();
  RETURN_IF_ERROR(LoadPrePostProcessor(use_spm));
  RETURN_IF_ERROR(use_spm ? LoadSpmProcessors() : LoadWpmProcessors());
  RETURN_IF_ERROR(LoadNMTRapidResponse(!use_spm));
  return LoadBatchSpec();
}

absl::Status Translator::CreateModels() {
  models_.clear();
  // Each of the num_models_ slots gets its own model built from the same spec and file handles.
  // Hybrid specs that ask for a single-graph or transformer model are refused with Unavailable
  // before that slot's model is built.
  models_.resize(num_models_);
  for (std::unique_ptr<base::MTModel>& model : models_) {
    if (IsHybrid()) {
      const HybridModelParams& hybrid = model_spec_.hybrid_model_params();
      if (hybrid.single_graph_model()) {
        return absl::UnavailableError("Binary built without support for single graph model.");
      }
      if (hybrid.transformer_model()) {
        return absl::UnavailableError("Binary built without support for transformer model.");
      }
    }
    ASSIGN_OR_RETURN(model, CreateModel(model_spec_, file_handles_));
  }
  return absl::OkStatus();
}

absl::Status Translator::LoadSupportedLanguages() {
  // Codes are compared after normalization, so two spellings that normalize to the same code count
  // as a duplicate and fail the load.
  for (const std::string& code : prepostprocessor_spec_.source_languages()) {
    if (!source_languages_.insert(nlp::nmt::data::NormalizeLanguageCode(code)).second) {
      return util::InvalidArgumentErrorBuilder()
             << "Duplicate source language code in prepostprocessor spec: " << code;
    }
  }
  for (const std::string& code : prepostprocessor_spec_.target_languages()) {
    if (!target_languages_.insert(nlp::nmt::data::NormalizeLanguageCode(code)).second) {
      return util::InvalidArgumentErrorBuilder()
             << "Duplicate target language code in prepostprocessor spec: " << code;
    }
  }
  // The model spec's two auxiliary string lists must match the loaded sets in size, and each entry
  // must, after normalization, be one of the supported codes.
  if (static_cast<size_t>(model_spec_.aux_strings_1_size()) != source_languages_.size()) {
    return absl::InvalidArgumentError(
        "Source languages in model spec do not match prepostprocessor spec.");
  }
  if (static_cast<size_t>(model_spec_.aux_strings_2_size()) != target_languages_.size()) {
    return absl::InvalidArgumentError(
        "Target languages in model spec do not match prepostprocessor spec.");
  }
  for (const std::string& code : model_spec_.aux_strings_1()) {
    if (source_languages_.count(nlp::nmt::data::NormalizeLanguageCode(code)) == 0) {
      return util::InvalidArgumentErrorBuilder() << "Unsupported source locale: " << code;
    }
  }
  for (const std::string& code : model_spec_.aux_strings_2()) {
    if (target_languages_.count(nlp::nmt::data::NormalizeLanguageCode(code)) == 0) {
      return util::InvalidArgumentErrorBuilder() << "Unsupported target locale: " << code;
    }
  }
  return absl::OkStatus();
}

absl::Status Translator::LoadPrePostProcessor(bool use_spm) {
  ASSIGN_OR_RETURN(prepostprocessor_, PrePostProcessor::Create(prepostprocessor_spec_, use_spm));
  return absl::OkStatus();
}

absl::Status Translator::LoadSpmProcessors() {
  // SentencePiece tokenizers exist only for hybrid specs. Both are built from handles that
  // OpenModelFiles stored under the spec's model file names.
  if (!IsHybrid()) {
    return absl::InternalError("Sentencepiece model is only supported in hybrid model.");
  }
  const HybridModelParams& hybrid = model_spec_.hybrid_model_params();
  ASSIGN_OR_RETURN(source_spm_processor_,
                   CreateSpmProcessor(file_handles_, hybrid.source_spm_params()));
  ASSIGN_OR_RETURN(target_spm_processor_,
                   CreateSpmProcessor(file_handles_, hybrid.target_spm_params()));
  return absl::OkStatus();
}

absl::Status Translator::LoadWpmProcessors() {
  // Copies the handles into the map type the WordPiece processor takes. Each processor is stored
  // only after its Load succeeds, so a failed target load leaves source_wpm_processor_ set and
  // target_wpm_processor_ unset.
  const WpmProcessor::FileHandleMap file_handles(file_handles_.begin(), file_handles_.end());
  auto source = std::make_shared<WpmProcessor>();
  RETURN_IF_ERROR(source->Load(SourceWpmParams(model_spec_), file_handles));
  source_wpm_processor_ = std::move(source);
  auto target = std::make_shared<WpmProcessor>();
  RETURN_IF_ERROR(target->Load(TargetWpmParams(model_spec_), file_handles));
  target_wpm_processor_ = std::move(target);
  return absl::OkStatus();
}

absl::Status Translator::LoadNMTRapidResponse(bool skip_spaces) {
  // With no rules the member stays null, and DetokenizeAndRapidResponse then joins the detokenized
  // tokens directly.
  if (nmt_rapid_response_rules_.empty()) return absl::OkStatus();
  ASSIGN_OR_RETURN(nmt_rapid_response_,
                   NMTRapidResponse::Create(nmt_rapid_response_rules_, skip_spaces));
  return absl::OkStatus();
}

absl::Status Translator::LoadBatchSpec() {
  batch_spec_.bucket_length_ub.assign(std::begin(kBucketLengthUpperBounds),
                                      std::end(kBucketLengthUpperBounds));
  if (IsHybrid()) {
    const InferenceParams& params = model_spec_.hybrid_model_params().inference_params();
    // Hybrid specs take the last listed batch size and sequence length as upper bounds, or the
    // single batch_size and sequence_length when no list is given. For example, lengths {32, 64,
    // 128} give a length bound of 128.
    batch_spec_.batch_size_ub = params.supported_batch_sizes().empty()
                                    ? params.batch_size()
                                    : *params.supported_batch_sizes().rbegin();
    batch_spec_.length_ub = params.supported_sequence_lengths().empty()
                                ? params.sequence_length()
                                : *params.supported_sequence_lengths().rbegin();
  } else {
    batch_spec_.length_ub = model_spec_.model_params().max_sequence_length();
    batch_spec_.batch_size_ub = model_spec_.model_params().batch_size();
  }
  // Every batch of every translation is cut to these bounds; a model that allows no sequence or
  // no batch can translate nothing.
  if (batch_spec_.length_ub < 1) {
    return util::InvalidArgumentErrorBuilder()
           << "The model's longest sequence length must be at least 1: " << batch_spec_.length_ub;
  }
  if (batch_spec_.batch_size_ub < 1) {
    return util::InvalidArgumentErrorBuilder()
           << "The model's batch size must be at least 1: " << batch_spec_.batch_size_ub;
  }
  return absl::OkStatus();
}

bool Translator::IsHybrid() const { return IsHybridSpec(model_spec_); }

bool Translator::UsesSentencePiece() const { return UsesSentencePieceOnBothSides(model_spec_); }

bool Translator::IsLanguagePairSupported(absl::string_view source,
                                         absl::string_view target) const {
  // Both codes are normalized the same way as the loaded sets. The pair counts as supported when
  // each side is supported on its own, with no per-pair table.
  return source_languages_.count(nlp::nmt::data::NormalizeLanguageCode(source)) > 0 &&
         target_languages_.count(nlp::nmt::data::NormalizeLanguageCode(target)) > 0;
}

absl::StatusOr<std::vector<TranslationResult>> Translator::Translate(
    absl::string_view source, absl::string_view target,
    absl::Span<const absl::string_view> sentences) const {
  // Every later step uses the normalized codes, while the error messages show the caller's
  // spelling next to the loaded codes.
  const std::string source_language = nlp::nmt::data::NormalizeLanguageCode(source);
  const std::string target_language = nlp::nmt::data::NormalizeLanguageCode(target);
  if (source_languages_.count(source_language) == 0) {
    return util::InvalidArgumentErrorBuilder()
           << "Unsupported source language: " << source
           << " Supported languages: " << absl::StrJoin(source_languages_, ", ");
  }
  if (target_languages_.count(target_language) == 0) {
    return util::InvalidArgumentErrorBuilder()
           << "Unsupported target language: " << target
           << " Supported languages: " << absl::StrJoin(target_languages_, ", ");
  }

  std::vector<TranslationResult> results;
  results.reserve(sentences.size());
  // If preprocessing or tokenizing fails for any sentence, the whole call fails. The results hold
  // one entry per sentence, in input order.
  for (absl::string_view text : sentences) {
    ASSIGN_OR_RETURN(TranslationResult result,
                     PreprocessAndTokenize(source_language, target_language, text));
    results.push_back(std::move(result));
  }

  // Pointers are collected only after every result is in place. No instance list grows afterwards,
  // so the pointers stay valid through batching and detokenizing.
  std::vector<TranslateInstance*> instances;
  for (TranslationResult& result : results) {
    for (TranslateInstance& instance : result.instances) instances.push_back(&instance);
  }

  base::BatchDispatcher<TranslateInstance*> dispatcher(batch_spec_);
  for (TranslateInstance* instance : instances) {
    // Instances with no tokens or no ids are not batched, and with SentencePiece neither is an
    // instance whose only id is the end-of-sentence id. Their model output stays empty, so
    // DetokenizeAndRapidResponse passes their raw query through.
    if (instance->preprocessor_output_tokens.empty() || instance->tokenizer_output_ids.empty()) {
      continue;
    }
    if (source_spm_processor_ != nullptr && instance->tokenizer_output_ids.size() == 1 &&
        instance->tokenizer_output_ids[0] == source_spm_processor_->EosId()) {
      continue;
    }
    // The id count is the length used to pick the bucket.
    dispatcher.AddElement(static_cast<int>(instance->tokenizer_output_ids.size()), instance);
  }
  // All batches finish before any instance is detokenized.
  RETURN_IF_ERROR(RunBatches(dispatcher.DispatchAll()));

  for (TranslateInstance* instance : instances) {
    // Every instance is detokenized, including the skipped ones, and the first error stops the
    // call.
    RETURN_IF_ERROR(DetokenizeAndRapidResponse(instance));
  }
  // results[i] was built from sentences[i], so each translation is postprocessed against its own
  // source text.
  for (size_t i = 0; i < results.size(); ++i) PostProcess(sentences[i], results[i]);
  return results;
}

absl::StatusOr<TranslationResult> Translator::PreprocessAndTokenize(
    absl::string_view source_language, absl::string_view target_language,
    absl::string_view text) const {
  // One text can yield several preprocessor outputs, each of which becomes an instance. The
  // period-trick flag comes from the last output and is false when there are none.
  const std::vector<prepostprocessor::PreProcessorOutput> outputs =
      prepostprocessor_->Preprocess(source_language, target_language, text);
  TranslationResult result;
  result.source_language = std::string(source_language);
  result.target_language = std::string(target_language);
  result.has_period_trick = !outputs.empty() && outputs.back().has_period_trick;
  for (const prepostprocessor::PreProcessorOutput& output : outputs) {
    TranslateInstance& instance = result.instances.emplace_back();
    instance.raw_query = output.raw_text;
    // Splits on single spaces and drops empty pieces, so runs of spaces produce no empty tokens.
    instance.preprocessor_output_tokens =
        absl::StrSplit(output.preprocessed_text, ' ', absl::SkipEmpty());
  }
  for (TranslateInstance& instance : result.instances) {
    // With SentencePiece the tokens are rejoined with single spaces and re-encoded, and the token
    // list is replaced by the encoder's pieces, so alignment and unknown-token replacement later
    // see those pieces. With WordPiece the tokens are kept, and ids plus word starts are added.
    if (source_spm_processor_ != nullptr) {
      ASSIGN_OR_RETURN(SpmProcessor::EncodeOutput encoded,
                       source_spm_processor_->Encode(
                           absl::StrJoin(instance.preprocessor_output_tokens, " ")));
      instance.preprocessor_output_tokens = std::move(encoded.tokens);
      instance.tokenizer_output_ids = std::move(encoded.ids);
    } else {
      RETURN_IF_ERROR(source_wpm_processor_->ConvertTokensToSequence(
          instance.preprocessor_output_tokens, &instance.tokenizer_output_ids,
          &instance.tokenizer_output_word_starts));
    }
  }
  return result;
}

absl::Status Translator::RunBatches(
    const std::vector<std::vector<TranslateInstance*>>& batches) const {
  // With one model, every batch runs in order on model 0 and the first error stops the rest.
  if (num_models_ == 1) {
    for (const std::vector<TranslateInstance*>& batch : batches) {
      VLOG(1) << "Translating a batch on model 0 with size: " << batch.size();
      RETURN_IF_ERROR(TranslateOneBatch(0, batch));
    }
    return absl::OkStatus();
  }
  // Task i runs batches i, i + n, i + 2n, ... on model instance i and writes only the instances
  // of those batches, and its own entries of `statuses`.
  std::vector<absl::Status> statuses(batches.size());
  // The counter expects one decrement per task, and each task decrements once even when it gets no
  // batch, as with three models and two batches. Wait must return before the captured locals go
  // out of scope.
  absl::BlockingCounter pending(num_models_);
  for (int model_index = 0; model_index < num_models_; ++model_index) {
    thread_pool_->Schedule([this, model_index, &batches, &statuses, &pending] {
      // Round-robin: with five batches and two models, model 0 runs batches 0, 2 and 4, and model
      // 1 runs batches 1 and 3.
      for (size_t j = model_index; j < batches.size(); j += num_models_) {
        VLOG(1) << "Translating a batch on model " << model_index
                << " with size: " << batches[j].size();
        statuses[j] = TranslateOneBatch(model_index, batches[j]);
      }
      pending.DecrementCount();
    });
  }
  pending.Wait();
  // Every batch has run by this point; the error reported is the one from the lowest-numbered
  // failing batch.
  for (const absl::Status& status : statuses) RETURN_IF_ERROR(status);
  return absl::OkStatus();
}

absl::Status Translator::TranslateOneBatch(int model_index,
                                           const std::vector<TranslateInstance*>& batch) const {
  if (batch.empty()) return absl::OkStatus();
  const int num_instances = static_cast<int>(batch.size());
  int length = 0;
  int batch_size = 0;
  bool reversed = false;
  bool step_major = false;
  // Non-hybrid models use the fixed length and batch size from the spec, reverse the source unless
  // keep_source_order is set, and lay the batch out step-major.
  if (!IsHybrid()) {
    const TranslationModelParams& params = model_spec_.model_params();
    length = params.max_sequence_length();
    batch_size = params.batch_size();
    reversed = !params.keep_source_order();
    step_major = true;
  } else if (IsDynamicSize(model_spec_)) {
    length = LongestIdCount(batch);
    batch_size = num_instances;
  } else {
    const InferenceParams& params = model_spec_.hybrid_model_params().inference_params();
    if (params.supported_batch_sizes().empty()) {
      return absl::InternalError("The model lists sequence lengths but no batch sizes.");
    }
    if (params.supported_sequence_lengths().empty()) {
      return absl::InternalError("The model lists batch sizes but no sequence lengths.");
    }
    // Static hybrid models take the smallest fitting listed batch size; sizes {1, 4, 8} with 3
    // instances give 4. If no listed size fits, the batch is refused.
    const int32_t* covering_size = SmallestSizeCovering(params.supported_batch_sizes(),
                                                        num_instances);
    if (covering_size == nullptr) {
      return util::InternalErrorBuilder()
             << "The number of instances is greater than the maximum batch size.\n"
             << "instances size: " << num_instances
             << "maximum_batch_size: " << *params.supported_batch_sizes().rbegin();
    }
    batch_size = *covering_size;
    // The length is the smallest listed length that covers the longest id list, or the last listed
    // length when none covers it; lengths {16, 32} with 40 ids give 32.
    const int32_t* covering_length =
        SmallestSizeCovering(params.supported_sequence_lengths(), LongestIdCount(batch));
    length = covering_length != nullptr ? *covering_length
                                        : *params.supported_sequence_lengths().rbegin();
  }
  // The model's shape comes from the package; a batch needs positive bounds.
  if (length < 1 || batch_size < 1) {
    return util::InternalErrorBuilder() << "Invalid batch shape: length " << length
                                        << ", batch size " << batch_size;
  }

  Batch model_batch(length, batch_size, reversed, step_major);
  for (const TranslateInstance* instance : batch) {
    // AddSequence reports false rather than failing. The message covers both an instance count
    // above the batch size and an instance the batch will not take.
    if (!model_batch.AddSequence(instance->preprocessor_output_tokens,
                                 instance->tokenizer_output_ids)) {
      return util::InternalErrorBuilder()
             << "Number of input does not match batch size: " << num_instances << " vs "
             << batch_size << "; Or invalid input: " << instance->DebugString();
    }
  }

  std::vector<std::vector<DecodedSequence>> decoded;
  // Each task passes its own model_index, so no model instance runs on two threads at once.
  RETURN_IF_ERROR(models_[model_index]->Run(model_batch, &decoded));
  // There must be one hypothesis list per instance, and only the front hypothesis of each is kept.
  // An empty list leaves that instance's output empty, so it falls back to its raw query.
  if (decoded.size() != batch.size()) {
    return absl::InternalError("Number of translations do not match the number of input.");
  }
  for (size_t j = 0; j < batch.size(); ++j) {
    if (decoded[j].empty()) continue;
    batch[j]->model_output_ids = std::move(decoded[j].front().ids);
    batch[j]->model_output_attention_prob = std::move(decoded[j].front().atten_probs);
  }
  return absl::OkStatus();
}

absl::Status Translator::DetokenizeAndRapidResponse(TranslateInstance* instance) const {
  // An instance with no model output, whether skipped or left undecoded, passes its raw query
  // through unchanged.
  if (instance->model_output_ids.empty()) {
    instance->postprocessor_input_text = instance->raw_query;
    return absl::OkStatus();
  }
  if (target_spm_processor_ != nullptr) {
    ASSIGN_OR_RETURN(instance->detokenizer_output_tokens,
                     target_spm_processor_->Decode(instance->model_output_ids));
    const std::vector<std::vector<float>>& attention = instance->model_output_attention_prob;
    // These checks guarantee at least one step and one position, so positions - 1 and steps - 1
    // below cannot wrap.
    RET_CHECK(!instance->model_output_attention_prob.empty());
    RET_CHECK(!instance->model_output_attention_prob[0].empty());
    const size_t steps = attention.size();
    const size_t positions = attention[0].size();
    for (const std::vector<float>& row : attention) {
      // Model output: rows of unequal length would be read out of bounds.
      RET_CHECK(row.size() == positions) << "attention rows differ in length";
    }
    std::vector<std::vector<float>>& alignment = instance->detokenizer_output_alignment_prob;
    // Transposes attention into [source position][target step] and drops the last step and the
    // last position. For example, 3 steps by 4 positions give 3 rows of 2, with alignment[2][1] =
    // attention[1][2].
    alignment.assign(positions - 1, std::vector<float>(steps - 1));
    for (size_t j = 0; j + 1 < positions; ++j) {
      for (size_t i = 0; i + 1 < steps; ++i) alignment[j][i] = attention[i][j];
    }
  } else {
    RETURN_IF_ERROR(target_wpm_processor_->ConvertSequenceToTokens(
        instance->model_output_ids, &instance->detokenizer_output_tokens,
        &instance->detokenizer_output_word_starts));
    // With WordPiece, the two word-start lists fold the attention into a [source word][target
    // word] matrix.
    InduceTokenAlignment(instance->tokenizer_output_word_starts,
                         instance->detokenizer_output_word_starts,
                         instance->model_output_attention_prob,
                         &instance->detokenizer_output_alignment_prob);
  }

  std::vector<std::string> replaced;
  // ReplaceUnkTokens reports true only when some token held the unknown marker, and only then are
  // its tokens taken.
  if (ReplaceUnkTokens(instance->preprocessor_output_tokens, instance->detokenizer_output_tokens,
                       instance->detokenizer_output_alignment_prob, &replaced)) {
    instance->detokenizer_output_tokens = std::move(replaced);
  }

  // SentencePiece pieces carry their own spacing and are joined directly; WordPiece tokens are
  // joined with single spaces. When rapid-response rules are loaded and report a match, their
  // tokens are joined instead.
  const absl::string_view separator = target_spm_processor_ != nullptr ? "" : " ";
  if (nmt_rapid_response_ != nullptr && nmt_rapid_response_->ApplyRules(instance)) {
    instance->postprocessor_input_text =
        absl::StrJoin(instance->rapid_response_output_tokens, separator);
  } else {
    instance->postprocessor_input_text =
        absl::StrJoin(instance->detokenizer_output_tokens, separator);
  }
  return absl::OkStatus();
}

void Translator::PostProcess(absl::string_view text, TranslationResult& result) const {
  std::string joined;
  for (const TranslateInstance& instance : result.instances) {
    // A space is added only once something has been joined, so leading empty texts add no space;
    // "", "a" and "b" join to "a b".
    if (!joined.empty()) joined += ' ';
    joined += instance.postprocessor_input_text;
  }
  // The pre/postprocessor receives the original sentence, the joined text and the period-trick
  // flag recorded during preprocessing.
  result.full_translation = prepostprocessor_->Postprocess(
      result.source_language, result.target_language, text, joined, result.has_period_trick);
}

}  // namespace translator
}  // namespace offline
}  // namespace translating
