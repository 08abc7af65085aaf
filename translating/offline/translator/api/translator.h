// The second-generation offline neural translator: one object per neural model of a dictionary
// package, translating batches of texts between the languages its model supports.
//
//   ASSIGN_OR_RETURN(std::unique_ptr<Translator> translator,
//                    Translator::Create(model_spec, processor_spec, package_dir, rules,
//                                       /*num_models=*/1));
//   if (translator->IsLanguagePairSupported("es", "en")) {
//     ASSIGN_OR_RETURN(std::vector<TranslationResult> results,
//                      translator->Translate("es", "en", {"el perro ve el gato"}));
//   }
//
// Creation prepares the pre/post-processor spec (every language pair gains a sub-sentence
// splitter that keeps sentences within the model's longest length, its tokenizer being the
// model's own source tokenizer) and loads the model instances, the pre/post-processor, the
// subword processors of both sides (SentencePiece when both sides use it, otherwise WordPiece)
// and the neural rapid-response rules. A translator exists only loaded.
//
// Translation preprocesses each text and splits it into sentences, tokenizes them, groups all
// sentences of the call into batches of similar length, runs each batch on a model instance,
// detokenizes and aligns each translated sentence, replaces unknown-word markers by the source
// words they are aligned to, applies the rapid-response rules and postprocesses each text. A
// sentence that yields no tokens, or that the model gives no hypothesis for, comes back as its
// source text.
//
// Errors: the file storage, the back-ends and the processors report their own statuses, passed on
// unchanged. The translator's own load errors are INVALID_ARGUMENT for inconsistent specs ("One of
// model_params or hybrid_model_params should be set.", "Duplicate source language code in
// prepostprocessor spec: <code>", "Unsupported source locale: <code>", ...) and for settings no
// model can run with (a longest length or batch size below 1, a file name with a ".."
// component) or that would make one translation take a lot of memory (a batch size, sequence
// length, beam size or decoding step limit far above what device models use; the message names
// the setting), UNAVAILABLE for model kinds this build lacks, NOT_FOUND "Failed to find file handle
// for the file.<name>" for a tokenizer file missing from the file map. Translation fails with
// INVALID_ARGUMENT "Unsupported source language: <code> Supported languages: <codes>" (likewise
// for the target) and with INTERNAL errors for batches the model cannot take or answers wrongly.
//
// Thread-safety: loading happens inside `Create`; afterwards the translator is only read.
// `Translate` takes no lock and must not run concurrently with itself (the dictionary manager
// serialises calls). With more than one model instance, batches run on a "translate" thread pool
// of one worker per instance.
#ifndef TRANSLATING_OFFLINE_TRANSLATOR_API_TRANSLATOR_H_
#define TRANSLATING_OFFLINE_TRANSLATOR_API_TRANSLATOR_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "absl/base/thread_annotations.h"
#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/synchronization/mutex.h"
#include "absl/types/span.h"
#include "quillmere/device/mt/embedded/file_handle.h"
#include "quillmere/device/mt/embedded/translation_model_spec.pb.h"
#include "translating/offline/prepostprocessor/prepostprocessor_spec.pb.h"
#include "translating/offline/translator/base/batch_dispatcher.h"
#include "translating/offline/translator/base/mt_model.h"
#include "translating/offline/translator/base/translate_instance.h"

class ThreadPool;

namespace translating {
namespace offline {
class NMTRapidResponse;
namespace prepostprocessor {
class PrePostProcessor;
class SpmProcessor;
class WpmProcessor;
}  // namespace prepostprocessor

namespace translator {

class Translator {
 public:
  using FileHandleMap =
      absl::flat_hash_map<std::string,
                          std::shared_ptr<const quillmere::device::mt::embedded::FileHandle>>;
  using TranslationModelSpec = quillmere::device::mt::embedded::TranslationModelSpec;
  using PrePostProcessorSpec = prepostprocessor::PrePostProcessorSpec;

  // Opens the model files that the specs name below `model_dir`, then loads as the file-handle
  // form does. Names with a ".." component are refused (INVALID_ARGUMENT).
  static absl::StatusOr<std::unique_ptr<Translator>> Create(
      TranslationModelSpec model_spec, PrePostProcessorSpec prepostprocessor_spec,
      absl::string_view model_dir, absl::string_view nmt_rapid_response_rules, int num_models);

  // Loads a translator over the files of `file_handles`, looked up by the names the specs use.
  // `nmt_rapid_response_rules` are serialized rapid-response rules (empty: none). `num_models`
  // model instances are created (at least one); more than one run batches in parallel.
  static absl::StatusOr<std::unique_ptr<Translator>> Create(
      TranslationModelSpec model_spec, PrePostProcessorSpec prepostprocessor_spec,
      const FileHandleMap& file_handles, absl::string_view nmt_rapid_response_rules,
      int num_models);

  Translator(const Translator&) = delete;
  Translator& operator=(const Translator&) = delete;
  virtual ~Translator();

  // Whether the normalized codes are among the model's source and target languages.
  virtual bool IsLanguagePairSupported(absl::string_view source, absl::string_view target) const;

  // Translates `sentences` (texts, each possibly of several sentences): one result per text, in
  // order, or the first error (no partial results).
  virtual absl::StatusOr<std::vector<base::TranslationResult>> Translate(
      absl::string_view source, absl::string_view target,
      absl::Span<const absl::string_view> sentences) const;

  // Turns the attention of a hypothesis (one row per output step, one entry per source position;
  // the last row and the last column belong to no word) into an alignment between words: one row
  // per source word, one entry per target word, each the attention summed over the two words'
  // subword block and divided by the target word's number of subwords. Words run from their start
  // to the next word's start. Does nothing when either list of starts is empty; otherwise replaces
  // `*alignment`. Never fails: a source word that starts at or past the end-of-sentence column, or
  // whose span is empty or out of range, ends the rows there; a target word whose span is empty or
  // out of range scores 0.0; a matrix with no rows or rows of unequal length gives no rows.
  static void InduceTokenAlignment(
      absl::Span<const int32_t> source_word_starts, absl::Span<const int32_t> target_word_starts,
      absl::Span<const std::vector<float>> atten_probs_from_decoded_seq,
      std::vector<std::vector<float>>* alignment);
  // Copies `target_tokens` to `*output`, replacing every token that contains "<unk>" whole by the
  // source token whose row of `alignment_probs` is strictly greatest (and positive) for it, the
  // earlier row on ties, or by "" when there is none. Rows past the last source token and entries
  // missing from short rows are not read. Returns whether any token held the marker.
  static bool ReplaceUnkTokens(absl::Span<const std::string> source_tokens,
                               absl::Span<const std::string> target_tokens,
                               absl::Span<const std::vector<float>> alignment_probs,
                               std::vector<std::string>* output);

 protected:
  // For test doubles of the dictionary path; such a translator holds nothing.
  Translator();

 private:
  Translator(TranslationModelSpec model_spec, PrePostProcessorSpec prepostprocessor_spec,
             const FileHandleMap& file_handles, absl::string_view nmt_rapid_response_rules,
             int num_models);

  absl::Status Load();
  absl::Status CreateModels() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  absl::Status LoadSupportedLanguages() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  absl::Status LoadPrePostProcessor(bool use_spm) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  absl::Status LoadSpmProcessors() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  absl::Status LoadWpmProcessors() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  absl::Status LoadNMTRapidResponse(bool skip_spaces) ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);
  absl::Status LoadBatchSpec() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  absl::StatusOr<base::TranslationResult> PreprocessAndTokenize(absl::string_view source_language,
                                                                absl::string_view target_language,
                                                                absl::string_view text) const;
  absl::Status RunBatches(const std::vector<std::vector<base::TranslateInstance*>>& batches) const;
  absl::Status TranslateOneBatch(int model_index,
                                 const std::vector<base::TranslateInstance*>& batch) const;
  absl::Status DetokenizeAndRapidResponse(base::TranslateInstance* instance) const;
  void PostProcess(absl::string_view text, base::TranslationResult& result) const;

  bool IsHybrid() const;
  bool UsesSentencePiece() const;

  TranslationModelSpec model_spec_;
  PrePostProcessorSpec prepostprocessor_spec_;
  FileHandleMap file_handles_;
  std::string nmt_rapid_response_rules_;
  base::BatchDispatcherSpec batch_spec_;
  absl::Mutex mu_;
  std::set<std::string> source_languages_;
  std::set<std::string> target_languages_;
  std::unique_ptr<prepostprocessor::PrePostProcessor> prepostprocessor_;
  std::shared_ptr<prepostprocessor::WpmProcessor> source_wpm_processor_;
  std::shared_ptr<prepostprocessor::WpmProcessor> target_wpm_processor_;
  std::unique_ptr<prepostprocessor::SpmProcessor> source_spm_processor_;
  std::unique_ptr<prepostprocessor::SpmProcessor> target_spm_processor_;
  std::vector<std::unique_ptr<base::MTModel>> models_;
  int32_t num_models_ = 1;
  std::unique_ptr<ThreadPool> thread_pool_;
  std::unique_ptr<NMTRapidResponse> nmt_rapid_response_;
};

}  // namespace translator
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_TRANSLATOR_API_TRANSLATOR_H_
