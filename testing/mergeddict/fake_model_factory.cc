/*
 * Stands in for MergedDictModelFactory in tests: each creation call appends its arguments or bumps
 * a counter in the factory's fields, which these const methods update. Language models and NMT
 * decoders are still built by the base factory, phrase decoders and preprocessors are built for
 * real, translators are FakeTranslator objects and romanizers come back empty. Flags make
 * preprocessor and neural-rule creation fail, and decoder options parse only when the text matches
 * the one set on the factory.
 */
#include "testing/mergeddict/fake_model_factory.h"

#include <algorithm>

#include "absl/status/status.h"
#include "absl/strings/match.h"
#include "nlp/lexiscop/nmt_decoder/offline_batch_decoder_eigen.h"
#include "nlp/plenk/translit/api/translit_model.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/prodlm/internal/offline_lm_approx_map.h"
#include "translating/offline/rapid_response/nmt_rapid_response.h"

namespace testing_mergeddict {

std::unique_ptr<OfflineLMApproxMap> FakeModelFactory::CreateLanguageModel(
    const uint8_t* data, uint64_t size, int padding_factor, bool* ok,
    uint64_t* bytes_read) const {
  // Recorded before delegating, so the factor is logged even when loading fails.
  language_model_padding_factors.push_back(padding_factor);
  return MergedDictModelFactory::CreateLanguageModel(data, size, padding_factor, ok, bytes_read);
}

DecoderOptions FakeModelFactory::UsableDecoderOptions() {
  // Fills only the TEXT mode; the other modes keep their defaults.
  DecoderOptions options;
  DecoderModeOptions& text = options.mode_options[lexiscop::TEXT];
  text.pt_weight = -1.0f;
  text.lm_weight = {-1.0f, -0.5f, -2.0f};
  text.monotone_weight = -0.5f;
  text.ngram_order = 2;
  text.jump_width = 2;
  text.beamsize_cardinality = 10;
  text.beamsize_coverage = 10;
  return options;
}

bool FakeModelFactory::ParseDecoderOptions(absl::string_view data,
                                           DecoderOptions* options) const {
  // The segment pads its payload to whole words.
  while (absl::EndsWith(data, absl::string_view("\0", 1))) data.remove_suffix(1);
  // An exact match is needed after stripping; e.g. "abc\0\0\0" becomes "abc". On a mismatch
  // `options` stays untouched.
  if (data != decoder_options_text) return false;
  *options = decoder_options;
  return true;
}

std::unique_ptr<LexiscopDecoder> FakeModelFactory::CreatePhraseDecoder(
    const DecoderOptions& options) const {
  ++phrase_decoders_created;
  return std::make_unique<LexiscopDecoder>(options);
}

std::unique_ptr<nlp::ExtendedPreprocessor> FakeModelFactory::CreatePreprocessor(
    const std::string& spec) const {
  preprocessor_specs.push_back(spec);
  // The spec is recorded but not passed on; with fail_preprocessor set, a component name replaces
  // the empty first argument.
  return std::make_unique<nlp::ExtendedPreprocessor>(
      fail_preprocessor ? "NoSuchPreprocComponent/none" : "", "", "", "",
      /*use_shared_factory=*/false, false);
}

FakeModelFactory::NmtDecoderOrError FakeModelFactory::CreateNmtDecoder(
    const nlp::NMTDecoderOptions& options, absl::string_view graph,
    absl::string_view src_vocab, absl::string_view trg_vocab) const {
  ++nmt_decoders_created;
  return MergedDictModelFactory::CreateNmtDecoder(options, graph, src_vocab, trg_vocab);
}

absl::StatusOr<std::unique_ptr<translating::offline::NMTRapidResponse>>
FakeModelFactory::CreateNMTRapidResponse(absl::string_view rules) const {
  // Rules are recorded before the failure check, so failing calls show up too.
  nmt_rules.emplace_back(rules);
  if (fail_nmt_rules) return absl::InvalidArgumentError("unparsable neural rules");
  return std::make_unique<translating::offline::NMTRapidResponse>(rules, true);
}

FakeModelFactory::TranslatorOrError FakeModelFactory::CreateOfflineTranslator(
    const quillmere::device::mt::embedded::TranslationModelSpec& /*model_spec*/,
    const translating::offline::prepostprocessor::PrePostProcessorSpec& /*processor_spec*/,
    const std::string& package_dir, const std::string& rapid_response,
    int /*num_instances*/) const {
  // Both overloads append to translator_rapid_responses, so that list holds the calls of either in
  // order; the specs and the instance count are ignored.
  translator_dirs.push_back(package_dir);
  translator_rapid_responses.push_back(rapid_response);
  return std::make_unique<FakeTranslator>();
}

FakeModelFactory::TranslatorOrError FakeModelFactory::CreateOfflineTranslator(
    const quillmere::device::mt::embedded::TranslationModelSpec& /*model_spec*/,
    const translating::offline::prepostprocessor::PrePostProcessorSpec& /*processor_spec*/,
    const translating::native_app::mergeddict::TranslatorFileHandleMap& files,
    const std::string& rapid_response, int /*num_instances*/) const {
  std::vector<std::string> names;
  // Names follow the map's iteration order, unsorted unlike the romanizer's.
  for (const auto& entry : files) names.push_back(entry.first);
  translator_file_names.push_back(names);
  translator_rapid_responses.push_back(rapid_response);
  return std::make_unique<FakeTranslator>();
}

bool FakeModelFactory::IsTranslitLanguageSupported(const std::string& language) const {
  return translit_languages.count(language) > 0;
}

bool FakeModelFactory::IsTranslitModelFilesNeeded(const std::string& language) const {
  return translit_languages_needing_files.count(language) > 0;
}

FakeModelFactory::TranslitModelOrError FakeModelFactory::CreateRomanizer(
    absl::string_view language, absl::string_view model_path,
    absl::string_view /*rapid_response*/) const {
  romanizer_calls.push_back(std::string(language) + " " + std::string(model_path));
  // A null model as the success value, not an error.
  return std::unique_ptr<const translit::api::TranslitModel>();
}

FakeModelFactory::TranslitModelOrError FakeModelFactory::CreateRomanizer(
    absl::string_view language, const translit::api::ResourceToFileHandleMap& files,
    absl::string_view /*rapid_response*/) const {
  std::vector<std::string> names;
  for (const auto& entry : files) names.push_back(entry.first);
  // Sorting keeps the recorded call independent of the map's order; e.g. language hi with files b
  // and a records "hi files: a b".
  std::sort(names.begin(), names.end());
  std::string call = std::string(language) + " files:";
  for (const std::string& name : names) call += " " + name;
  romanizer_calls.push_back(call);
  return std::unique_ptr<const translit::api::TranslitModel>();
}

}  // namespace testing_mergeddict
