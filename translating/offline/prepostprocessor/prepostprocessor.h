// The text-level front and back of the neural translator. Before translation it splits a source
// text into sentences and runs the preprocessing steps that the configuration of the language
// pair names; after translation it removes a sentence-end symbol that the period trick added and
// runs the target language's postprocessor over the translation.
//
//   ASSIGN_OR_RETURN(std::unique_ptr<PrePostProcessor> processor,
//                    PrePostProcessor::Create(spec, /*skip_postprocessor=*/false));
//   for (const PreProcessorOutput& sentence : processor->Preprocess("en", "de", text)) {
//     ... translate sentence.preprocessed_text ...
//   }
//   std::string out = processor->Postprocess("en", "de", text, translation, has_period_trick);
//
// Configurations are found by the normalised codes of the pair ("pt-BR" finds the config of
// "pt"); a config whose languages are both empty is the default for every other pair. A pair with
// no config and no default passes through preprocessing unchanged as one sentence.
//
// Errors: a spec with two configs for one normalised pair gives INVALID_ARGUMENT
// "Dupilcate config for label: <label>" (sic: the text is kept as callers know it), and a spec
// whose components cannot be built gives the preprocessor's status. The status forms of
// Preprocess and Postprocess report a failing preprocessor or postprocessor; the plain forms log
// it and answer as for a pair without config (the source text as one sentence) or with the text
// before postprocessing, since their caller needs one result for every text.
//
// Thread-safety: immutable after creation; all operations are const and may run concurrently.
#ifndef TRANSLATING_OFFLINE_PREPOSTPROCESSOR_PREPOSTPROCESSOR_H_
#define TRANSLATING_OFFLINE_PREPOSTPROCESSOR_PREPOSTPROCESSOR_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/container/node_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "translating/offline/prepostprocessor/prepostprocessor_spec.pb.h"

namespace translating {
namespace offline {
namespace prepostprocessor {

// One preprocessed sentence.
struct PreProcessorOutput {
  // A preprocessing step added a sentence-final period.
  bool has_period_trick = false;
  std::string raw_text;
  // Tokens separated by single spaces.
  std::string preprocessed_text;
};

class PrePostProcessor {
 public:
  // Indexes the configs of `spec` and builds its preprocessing components. With
  // `skip_postprocessor` (both sides of the model use SentencePiece) Postprocess runs no
  // per-language postprocessor.
  static absl::StatusOr<std::unique_ptr<PrePostProcessor>> Create(const PrePostProcessorSpec& spec,
                                                                  bool skip_postprocessor);

  PrePostProcessor(const PrePostProcessor&) = delete;
  PrePostProcessor& operator=(const PrePostProcessor&) = delete;
  ~PrePostProcessor();

  // The sentences of `source_text`, preprocessed for the pair.
  std::vector<PreProcessorOutput> Preprocess(absl::string_view source_language,
                                             absl::string_view target_language,
                                             absl::string_view source_text) const;
  absl::Status Preprocess(absl::string_view source_language, absl::string_view target_language,
                          absl::string_view source_text,
                          std::vector<PreProcessorOutput>* outputs) const;

  // `text` postprocessed for the target language; `source_language` is not used. An empty text
  // gives "", and a target code without a language value gives `text` unchanged.
  std::string Postprocess(absl::string_view source_language, absl::string_view target_language,
                          absl::string_view source_text, absl::string_view text,
                          bool has_period_trick) const;
  absl::Status Postprocess(absl::string_view source_language, absl::string_view target_language,
                           absl::string_view source_text, absl::string_view text,
                           bool has_period_trick, std::string* output) const;

  // The config of the pair, else the default config, else null.
  const PrePostProcessorSpec_Config* GetConfigForLangPair(absl::string_view source_language,
                                                          absl::string_view target_language) const;

 private:
  PrePostProcessor(const PrePostProcessorSpec& spec, bool skip_postprocessor);
  absl::Status Init();

  const PrePostProcessorSpec spec_;
  std::unique_ptr<PrePostProcessorSpec_Config> default_config_;
  absl::node_hash_map<std::string, PrePostProcessorSpec_Config> lang_pair_to_config_;
  const bool skip_postprocessor_;
  std::unique_ptr<nlp::ExtendedPreprocessor> preprocessor_;
};

}  // namespace prepostprocessor
}  // namespace offline
}  // namespace translating

#endif  // TRANSLATING_OFFLINE_PREPOSTPROCESSOR_PREPOSTPROCESSOR_H_
