// Set-up of the models and rule sets a dictionary state reads from files outside the merged
// dictionary files: the second-generation neural translator, the neural, fallback-to-phrase-based
// and sentence-to-sentence rapid-response rules, the bilingual lexicon and the transliteration
// models. The cross-check (merged_dict_crosscheck.h) runs these steps while it builds a state.
//
// Each file is found by an explicit path, else in a package directory, else through a package's
// file-URI map. A missing rule file, transliteration package or language without transliteration
// is not an error: the state member stays as it was. An explicit rule path that cannot be read,
// a file that does not parse and a model that cannot be built are errors.
//
// Objects other subsystems own are created through the state's model factory
// (merged_dict_model_factory.h). Every function returns the first error it meets with its source
// location recorded; only the warnings named below are logged. They run on the loading thread
// under the dictionary manager's lock.
#ifndef TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_SETUP_H_
#define TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_SETUP_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "translating/native_app/dictionary/merged_dict_state.h"

namespace translating {
namespace native_app {
namespace mergeddict {

// File names inside packages.
inline constexpr char kTranslationModelSpecName[] = "translation_model.pb";
inline constexpr char kProcessorSpecName[] = "processor_spec.pb";
inline constexpr char kLexiconFileName[] = "dictionary.bin";

// The bytes of a rule file: the explicit path's file when `explicit_path` is set (its read error
// when it cannot be read); else `file_name` in the package directory, or the URI stored under
// `file_name` in the package's URI map. Empty bytes when the package has no such file.
absl::StatusOr<std::vector<uint8_t>> ReadRapidResponseData(absl::string_view explicit_path,
                                                           const PackageFileInfo& package,
                                                           absl::string_view file_name);

// "nmt_rapid_response_<src>_<trg>.pb.bin" from `nmt_rapid_response_file` or `nmt_v2_package`
// into `nmt_rapid_response`.
absl::Status InitializeNMTRapidResponse(MergedDictState* state);
// "fallback_to_pb_<src>_<trg>.pb.bin" from `pbmt_fallback_rules_file` or `dictionary_package`
// into `fallback_to_pb`.
absl::Status InitializeFallbacktoPb(MergedDictState* state);
// "stt_rapid_response_<src>_<trg>.pb.bin" from `stt_rapid_response_file`, else the lexicon
// package when it is given, else `dictionary_package`, into `stt_rapid_response`.
absl::Status InitializeSTTRapidResponse(MergedDictState* state);

// Creates `offline_translator` from "translation_model.pb" and "processor_spec.pb" of
// `nmt_v2_package` with the neural rapid-response bytes. In the URI-map form every other file of
// the map (the rule file excepted) is opened and handed to the translator under its name.
// Errors: a spec file that cannot be opened (an absent URI gives the empty-URI error of
// `FileHandle::Create`), INVALID_ARGUMENT "Failed to parse pb: <path>", a rule file that cannot be
// read, and the translator's own error.
absl::Status InitializeOfflineTranslator(MergedDictState* state);

// Creates `offline_dictionary` from "dictionary.bin" of `offline_dictionary_package`; INTERNAL
// "Nothing to load in STT and lexicon dictionary." when that package is not given.
absl::Status InitializeOfflineDictionary(MergedDictState* state);

// The source model, then the target model (InitializeTranslitModel).
absl::Status InitializeTranslitModels(MergedDictState* state);
// Replaces `*model` by the romaniser of `language` (its rules "translit_rapid_response_<language>
// .pb.bin" from `explicit_rules_path` or the package) when the language is supported. A language
// whose romaniser reads model files needs the package: a missing directory logs WARNING
// "Transliteration model directory does not exist." and returns OK with `*model` unchanged.
absl::Status InitializeTranslitModel(const MergedDictState& state, absl::string_view language,
                                     absl::string_view explicit_rules_path,
                                     const PackageFileInfo& package,
                                     std::unique_ptr<const translit::api::TranslitModel>* model);

// The model factory the state names, or the default one.
const MergedDictModelFactory& ModelFactoryOf(const MergedDictState& state);

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating

#endif  // TRANSLATING_NATIVE_APP_DICTIONARY_MERGED_DICT_SETUP_H_
