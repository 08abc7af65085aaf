// A model factory for tests of dictionary loads: it records what the load asks of it and creates
// light stand-ins, so that a test can see the preprocessor spec, the language model's padding,
// the decoder options, the translator's files and the transliteration calls of a load.
//
//   testing_mergeddict::FakeModelFactory factory;
//   state.model_factory = &factory;
//   InitAndCrosscheckLoadedDict(&state);
//   EXPECT_THAT(factory.preprocessor_specs(), ...);
//
// Not thread-safe: one load at a time.
#ifndef TESTING_MERGEDDICT_FAKE_MODEL_FACTORY_H_
#define TESTING_MERGEDDICT_FAKE_MODEL_FACTORY_H_

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "nlp/plenk/translit/api/translit_model.h"
#include "translating/native_app/dictionary/merged_dict_model_factory.h"
#include "translating/offline/translator/api/translator.h"

namespace testing_mergeddict {

class FakeModelFactory : public translating::native_app::mergeddict::MergedDictModelFactory {
 public:
  // A second-generation translator that holds nothing.
  class FakeTranslator : public translating::offline::translator::Translator {};

  // Decoder options: data equal to `decoder_options_text` (up to trailing NUL bytes) parses into
  // `decoder_options`, which start with both languages English and one TEXT mode that the phrase
  // decoder accepts, also beside a language model of order 2 or more.
  std::string decoder_options_text = "options";
  DecoderOptions decoder_options = UsableDecoderOptions();

  // English to English; TEXT mode: three language-model weights, order 2, jump width 2, beams 10.
  static DecoderOptions UsableDecoderOptions();
  // The preprocessor gets a spec no factory can create, so its status is an error.
  bool fail_preprocessor = false;
  // The neural rule file cannot be parsed.
  bool fail_nmt_rules = false;
  // Package names whose romanisation is supported, and those among them that need model files.
  std::set<std::string> translit_languages;
  std::set<std::string> translit_languages_needing_files;

  // What the loads asked for, in order. The factory's methods are const, as the load sees them.
  mutable std::vector<std::string> preprocessor_specs;
  mutable std::vector<int> language_model_padding_factors;
  mutable int phrase_decoders_created = 0;
  mutable int nmt_decoders_created = 0;
  mutable std::vector<std::string> nmt_rules;
  // Per translator creation: the package directory, or the opened files' names.
  mutable std::vector<std::string> translator_dirs;
  mutable std::vector<std::vector<std::string>> translator_file_names;
  mutable std::vector<std::string> translator_rapid_responses;
  // Per romaniser creation: language + " " + model path, or language + " files:" + names.
  mutable std::vector<std::string> romanizer_calls;

  std::unique_ptr<OfflineLMApproxMap> CreateLanguageModel(const uint8_t* data, uint64_t size,
                                                          int padding_factor, bool* ok,
                                                          uint64_t* bytes_read) const override;
  bool ParseDecoderOptions(absl::string_view data, DecoderOptions* options) const override;
  std::unique_ptr<LexiscopDecoder> CreatePhraseDecoder(
      const DecoderOptions& options) const override;
  std::unique_ptr<nlp::ExtendedPreprocessor> CreatePreprocessor(
      const std::string& spec) const override;
  NmtDecoderOrError CreateNmtDecoder(
      const nlp::NMTDecoderOptions& options, absl::string_view graph,
      absl::string_view src_vocab, absl::string_view trg_vocab) const override;
  absl::StatusOr<std::unique_ptr<translating::offline::NMTRapidResponse>> CreateNMTRapidResponse(
      absl::string_view rules) const override;
  TranslatorOrError CreateOfflineTranslator(
      const quillmere::device::mt::embedded::TranslationModelSpec& model_spec,
      const translating::offline::prepostprocessor::PrePostProcessorSpec& processor_spec,
      const std::string& package_dir, const std::string& rapid_response,
      int num_instances) const override;
  TranslatorOrError CreateOfflineTranslator(
      const quillmere::device::mt::embedded::TranslationModelSpec& model_spec,
      const translating::offline::prepostprocessor::PrePostProcessorSpec& processor_spec,
      const translating::native_app::mergeddict::TranslatorFileHandleMap& files,
      const std::string& rapid_response, int num_instances) const override;
  bool IsTranslitLanguageSupported(const std::string& language) const override;
  bool IsTranslitModelFilesNeeded(const std::string& language) const override;
  TranslitModelOrError CreateRomanizer(absl::string_view language, absl::string_view model_path,
                                       absl::string_view rapid_response) const override;
  TranslitModelOrError CreateRomanizer(absl::string_view language,
                                       const translit::api::ResourceToFileHandleMap& files,
                                       absl::string_view rapid_response) const override;
};

}  // namespace testing_mergeddict

#endif  // TESTING_MERGEDDICT_FAKE_MODEL_FACTORY_H_
