/*
 * Loads the optional parts of a merged dictionary state: the rapid-response and fallback rule
 * sets, the second-generation translator, the offline dictionary and the transliteration models. A
 * package is given either as a directory or as a map from file names to URIs, and a non-empty
 * directory wins. Models are created through ModelFactoryOf, so a factory set in the state
 * replaces the default. Missing rule files are not errors, since empty bytes mean no rules, while
 * failures to open, read or parse are returned as status.
 */
#include "translating/native_app/dictionary/merged_dict_setup.h"

#include <string>
#include <utility>

#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "file/base/path.h"
#include "i18n/languages/lexiscop_languages.h"
#include "nlp/plenk/translit/api/translit_model.h"
#include "translating/native_app/dictionary/merged_dict_model_factory.h"
#include "translating/offline/dictionary/dictionary.h"
#include "translating/offline/podvault/file_handle.h"
#include "translating/offline/podvault/file_utils.h"
#include "translating/offline/rapid_response/fallback_to_pb.h"
#include "translating/offline/rapid_response/nmt_rapid_response.h"
#include "translating/offline/rapid_response/stt_rapid_response.h"
#include "translating/offline/translator/api/translator.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace translating {
namespace native_app {
namespace mergeddict {
namespace {

using ::translating::offline::podvault::FileHandle;
using ::translating::offline::podvault::FileUtils;

// A translator holds one model instance, so it starts no translation threads.
constexpr int kTranslatorInstances = 1;

// E.g. prefix "nmt_rapid_response_" with codes en and es gives "nmt_rapid_response_en_es.pb.bin".
std::string PairFileName(absl::string_view prefix, const MergedDictState& state) {
  return absl::StrCat(prefix, state.src_lang_code, "_", state.trg_lang_code, ".pb.bin");
}

std::string NMTRulesName(const MergedDictState& state) {
  return PairFileName("nmt_rapid_response_", state);
}

std::string TranslitRulesName(absl::string_view language) {
  return absl::StrCat("translit_rapid_response_", language, ".pb.bin");
}

// A package counts as present when it has either a directory or a non-empty URI map.
bool HasPackage(const PackageFileInfo& package) {
  return !package.package_dir.empty() || !package.file_uri_map.empty();
}

// Gives an empty string when the name is not in the map.
std::string UriOf(const PackageFileInfo& package, const std::string& name) {
  const auto it = package.file_uri_map.find(name);
  return it == package.file_uri_map.end() ? std::string() : it->second;
}

// Views the bytes without copying, so the view is valid only while the vector lives and is
// unchanged.
absl::string_view AsText(const std::vector<uint8_t>& bytes) {
  return absl::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The file at `location` in a package directory or by its URI.
struct SpecFile {
  std::string location;
  std::shared_ptr<const FileHandle> handle;
};

// A non-empty directory takes precedence over the URI map; the location is kept for error
// messages.
absl::StatusOr<SpecFile> OpenSpecFile(const PackageFileInfo& package, const std::string& name) {
  SpecFile file;
  file.location = package.package_dir.empty() ? UriOf(package, name)
                                              : file::JoinPath(package.package_dir, name);
  ASSIGN_OR_RETURN(file.handle, FileHandle::Create(file.location));
  return file;
}

template <typename Message>
absl::Status ParseSpecFile(const SpecFile& file, Message* message) {
  // The length is cast to int because ParseFromArray takes an int size.
  if (!message->ParseFromArray(file.handle->data(), static_cast<int>(file.handle->length()))) {
    return util::InvalidArgumentErrorBuilder() << "Failed to parse pb: " << file.location;
  }
  return absl::OkStatus();
}

// Opens every file of the URI map except the names in `excluded`.
template <typename HandleMap>
absl::Status OpenPackageFiles(const PackageFileInfo& package,
                              const std::vector<std::string>& excluded, HandleMap* files) {
  for (const auto& [name, uri] : package.file_uri_map) {
    // Opening stops at the first file that fails, and entries added before it stay in `*files`.
    if (std::find(excluded.begin(), excluded.end(), name) != excluded.end()) continue;
    ASSIGN_OR_RETURN(std::shared_ptr<const FileHandle> handle, FileHandle::Create(uri));
    (*files)[name] = std::move(handle);
  }
  return absl::OkStatus();
}

}  // namespace

const MergedDictModelFactory& ModelFactoryOf(const MergedDictState& state) {
  return state.model_factory != nullptr ? *state.model_factory
                                        : MergedDictModelFactory::Default();
}

// An explicit path is always read, so a missing file there is an error. Otherwise a missing file
// in the directory, or a name absent from the URI map, gives empty bytes, which callers treat as
// no rules.
absl::StatusOr<std::vector<uint8_t>> ReadRapidResponseData(absl::string_view explicit_path,
                                                           const PackageFileInfo& package,
                                                           absl::string_view file_name) {
  const FileUtils* files = FileUtils::GetInstance();
  if (!explicit_path.empty()) return files->Read(explicit_path);
  if (!package.package_dir.empty()) {
    const std::string path = file::JoinPath(package.package_dir, file_name);
    if (!files->Exists(path, nullptr).ok()) return std::vector<uint8_t>();
    return files->Read(path);
  }
  const std::string uri = UriOf(package, std::string(file_name));
  if (uri.empty()) return std::vector<uint8_t>();
  return files->Read(uri);
}

absl::Status InitializeNMTRapidResponse(MergedDictState* state) {
  ASSIGN_OR_RETURN(const std::vector<uint8_t> bytes,
                   ReadRapidResponseData(state->nmt_rapid_response_file, state->nmt_v2_package,
                                         NMTRulesName(*state)));
  // With no rules file, `nmt_rapid_response` is left as it was and the load succeeds.
  if (bytes.empty()) return absl::OkStatus();
  ASSIGN_OR_RETURN(state->nmt_rapid_response,
                   ModelFactoryOf(*state).CreateNMTRapidResponse(AsText(bytes)));
  return absl::OkStatus();
}

absl::Status InitializeFallbacktoPb(MergedDictState* state) {
  ASSIGN_OR_RETURN(const std::vector<uint8_t> bytes,
                   ReadRapidResponseData(state->pbmt_fallback_rules_file,
                                         state->dictionary_package,
                                         PairFileName("fallback_to_pb_", *state)));
  if (bytes.empty()) return absl::OkStatus();
  ASSIGN_OR_RETURN(state->fallback_to_pb,
                   translating::offline::FallbackToPB::Create(AsText(bytes)));
  return absl::OkStatus();
}

absl::Status InitializeSTTRapidResponse(MergedDictState* state) {
  // The offline dictionary package is used when it has a directory or URIs, and the dictionary
  // package otherwise.
  const PackageFileInfo& package = HasPackage(state->offline_dictionary_package)
                                       ? state->offline_dictionary_package
                                       : state->dictionary_package;
  ASSIGN_OR_RETURN(const std::vector<uint8_t> bytes,
                   ReadRapidResponseData(state->stt_rapid_response_file, package,
                                         PairFileName("stt_rapid_response_", *state)));
  if (bytes.empty()) return absl::OkStatus();
  ASSIGN_OR_RETURN(state->stt_rapid_response,
                   translating::offline::STTRapidResponse::Create(AsText(bytes)));
  return absl::OkStatus();
}

// Both spec files must open and parse; the rules are optional and become an empty string. All of
// these are read before the directory or URI form of the package is chosen.
absl::Status InitializeOfflineTranslator(MergedDictState* state) {
  const PackageFileInfo& package = state->nmt_v2_package;
  ASSIGN_OR_RETURN(const SpecFile model_spec_file,
                   OpenSpecFile(package, kTranslationModelSpecName));
  ASSIGN_OR_RETURN(const SpecFile processor_spec_file,
                   OpenSpecFile(package, kProcessorSpecName));
  ASSIGN_OR_RETURN(const std::vector<uint8_t> rules,
                   ReadRapidResponseData(state->nmt_rapid_response_file, package,
                                         NMTRulesName(*state)));

  quillmere::device::mt::embedded::TranslationModelSpec model_spec;
  RETURN_IF_ERROR(ParseSpecFile(model_spec_file, &model_spec));
  translating::offline::prepostprocessor::PrePostProcessorSpec processor_spec;
  RETURN_IF_ERROR(ParseSpecFile(processor_spec_file, &processor_spec));

  const MergedDictModelFactory& factory = ModelFactoryOf(*state);
  const std::string rapid_response(AsText(rules));
  std::unique_ptr<translating::offline::translator::Translator> translator;
  if (!package.package_dir.empty()) {
    ASSIGN_OR_RETURN(translator,
                     factory.CreateOfflineTranslator(model_spec, processor_spec,
                                                     package.package_dir, rapid_response,
                                                     kTranslatorInstances));
  } else {
    TranslatorFileHandleMap files;
    // The spec files and the rules file are left out, since they reach the translator as parsed
    // messages and a string; every other package file is opened and passed by name.
    RETURN_IF_ERROR(OpenPackageFiles(
        package, {kTranslationModelSpecName, kProcessorSpecName, NMTRulesName(*state)}, &files));
    ASSIGN_OR_RETURN(translator,
                     factory.CreateOfflineTranslator(model_spec, processor_spec, files,
                                                     rapid_response, kTranslatorInstances));
  }
  // The state changes only after the translator was created.
  state->offline_translator = std::move(translator);
  return absl::OkStatus();
}

// Loads from the directory if there is one, otherwise from the URI map; with neither, it returns
// InternalError.
absl::Status InitializeOfflineDictionary(MergedDictState* state) {
  using translating::offline::dictionary::Dictionary;
  const PackageFileInfo& package = state->offline_dictionary_package;
  if (!package.package_dir.empty()) {
    ASSIGN_OR_RETURN(state->offline_dictionary,
                     Dictionary::Create(state->src_lang_code, state->trg_lang_code,
                                        file::JoinPath(package.package_dir, kLexiconFileName)));
    return absl::OkStatus();
  }
  if (!package.file_uri_map.empty()) {
    ASSIGN_OR_RETURN(std::shared_ptr<const FileHandle> handle,
                     FileHandle::Create(UriOf(package, kLexiconFileName)));
    ASSIGN_OR_RETURN(state->offline_dictionary,
                     Dictionary::Create(state->src_lang_code, state->trg_lang_code,
                                        std::move(handle)));
    return absl::OkStatus();
  }
  return absl::InternalError("Nothing to load in STT and lexicon dictionary.");
}

// The source model is loaded first, and its error stops the load before the target.
absl::Status InitializeTranslitModels(MergedDictState* state) {
  RETURN_IF_ERROR(InitializeTranslitModel(*state, state->src_lang_code,
                                          state->src_translit_rapid_response_file,
                                          state->src_translit_package,
                                          &state->src_translit_model));
  RETURN_IF_ERROR(InitializeTranslitModel(*state, state->trg_lang_code,
                                          state->trg_translit_rapid_response_file,
                                          state->trg_translit_package,
                                          &state->trg_translit_model));
  return absl::OkStatus();
}

// Returns OK without a model when the language is unsupported, the directory does not exist or the
// package is empty; only reading the rules, opening files or creating the romaniser can fail. The
// factory gets the package name, but the rules file is named by the language code passed in.
absl::Status InitializeTranslitModel(const MergedDictState& state, absl::string_view language,
                                     absl::string_view explicit_rules_path,
                                     const PackageFileInfo& package,
                                     std::unique_ptr<const translit::api::TranslitModel>* model) {
  const MergedDictModelFactory& factory = ModelFactoryOf(state);
  const std::string package_name = lexiscop::GetDLCNameForLexiscopLang(language);
  if (!factory.IsTranslitLanguageSupported(package_name)) return absl::OkStatus();

  const std::string rules_name = TranslitRulesName(language);
  ASSIGN_OR_RETURN(const std::vector<uint8_t> rule_bytes,
                   ReadRapidResponseData(explicit_rules_path, package, rules_name));
  const absl::string_view rules = AsText(rule_bytes);

  // Models that read no files get an empty model path.
  if (!factory.IsTranslitModelFilesNeeded(package_name)) {
    ASSIGN_OR_RETURN(*model, factory.CreateRomanizer(package_name, "", rules));
    return absl::OkStatus();
  }
  if (!package.package_dir.empty()) {
    if (!FileUtils::GetInstance()->Exists(package.package_dir, nullptr).ok()) {
      LOG(WARNING) << "Transliteration model directory does not exist.";
      return absl::OkStatus();
    }
    ASSIGN_OR_RETURN(*model, factory.CreateRomanizer(package_name, package.package_dir, rules));
    return absl::OkStatus();
  }
  if (package.file_uri_map.empty()) {
    LOG(WARNING) << "not able to create transliteration model due to empty package dir and "
                    "podvault file uri map";
  } else {
    translit::api::ResourceToFileHandleMap files;
    // The rules file is left out because its bytes are already passed as `rules`.
    RETURN_IF_ERROR(OpenPackageFiles(package, {rules_name}, &files));
    ASSIGN_OR_RETURN(*model, factory.CreateRomanizer(package_name, files, rules));
  }
  // Warns both when no model was attempted and when the factory returned OK with a null model.
  if (*model == nullptr) LOG(WARNING) << "Transliterator is not created.";
  return absl::OkStatus();
}

}  // namespace mergeddict
}  // namespace native_app
}  // namespace translating
