/*
 * Maps one translation direction to three kinds of rapid-response rule files in the language's
 * model dictionary directory, each with its own remote-configuration key, and keeps each file in
 * step with the base64 value of its key. A caller runs updateRapidResponseFiles, which starts a
 * fetch and then writes or removes each file from the values active at that moment, and then
 * updateDictSpec, which points the spec at whichever files exist. Kind numbers index the kKinds
 * table, and the same order is used in updateDictSpec's switch and in
 * setConfigDefaultBase64ValuesWithNmt. The only shared state is the process-wide fetching flag.
 */
#include "api/translate_rapid_response.h"

#include <atomic>
#include <utility>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "api/translate_language.h"
#include "api/translate_model_loader.h"
#include "api/translate_resource_bundle.h"
#include "platform/file_manager.h"
#include "platform/json.h"
#include "platform/remote_config.h"

namespace {

// Process-wide and atomic, so it can be switched from any thread while other instances read it in
// fetchRapidResponse.
std::atomic<bool> fetching_enabled{true};

struct KindNames {
  const char* file_prefix;
  const char* key_prefix;
};

// The index is the kind. Reordering entries also changes which key feeds which spec field in
// updateDictSpec and which argument of setConfigDefaultBase64ValuesWithNmt goes where.
constexpr KindNames kKinds[] = {
    {"nmt_rapid_response_", "nl_translate_rapid_response_nmt_"},
    {"fallback_to_pb_", "nl_translate_rapid_response_pbmt_"},
    {"stt_rapid_response_", "nl_translate_rapid_response_stt_"},
};
// Must match the number of kKinds entries, because every kind check and loop is bounded by it.
constexpr int kKindCount = 3;

// For example, "de" gives "de_en" toward English and "en_de" from English, built from the internal
// code rather than the public tag.
std::string LanguagePair(absl::string_view language, bool toEnglish) {
  const std::string code = NVOTranslateInternalLanguageCodeForLanguage(language);
  return toEnglish ? absl::StrCat(code, "_en") : absl::StrCat("en_", code);
}

}  // namespace

// The directory depends only on the language, so both directions of a language write into the same
// directory and differ only by the pair in file names.
NVOTranslateRapidResponse::NVOTranslateRapidResponse(absl::string_view language, bool toEnglish,
                                                     const std::shared_ptr<NVOContext>& context)
    : model_dictionary_url_(
          NVOTranslateModelLoader::modelDictionaryURLForLanguage(language, *context)),
      language_pair_(LanguagePair(language, toEnglish)) {}

void NVOTranslateRapidResponse::setRapidResponseFetchingEnabled(bool enabled) {
  fetching_enabled = enabled;
}

// For example, kind 0 of "de_en" gives "nmt_rapid_response_de_en.pb.bin".
std::optional<std::string> NVOTranslateRapidResponse::fileNameForKind(int kind) const {
  if (kind < 0 || kind >= kKindCount) return std::nullopt;
  return absl::StrCat(kKinds[kind].file_prefix, language_pair_, ".pb.bin");
}

std::optional<std::string> NVOTranslateRapidResponse::pathURLForKind(int kind) const {
  std::optional<std::string> name = fileNameForKind(kind);
  if (!name) return std::nullopt;
  return absl::StrCat(model_dictionary_url_, "/", *name);
}

std::optional<std::string> NVOTranslateRapidResponse::remoteConfigKeyForKind(int kind) const {
  if (kind < 0 || kind >= kKindCount) return std::nullopt;
  return absl::StrCat(kKinds[kind].key_prefix, language_pair_);
}

std::optional<std::map<std::string, std::string>>
NVOTranslateRapidResponse::rapidResponseDefaults() const {
  std::optional<std::string> contents = NVOFileManager::contentsAtPath(
      NVOTranslateResourcePath("generated_rapid_response_client_defaults", "json"), nullptr);
  // A missing resource gives no value rather than an empty map.
  if (!contents) return std::nullopt;
  return rapidResponseDefaultsFromJSON(*contents);
}

std::optional<std::map<std::string, std::string>>
NVOTranslateRapidResponse::rapidResponseDefaultsFromJSON(absl::string_view json) {
  absl::StatusOr<google::protobuf::Value> parsed = NVOJSONObjectWithData(json);
  // Anything other than a JSON object, such as an array, gives no value.
  if (!parsed.ok() || parsed->kind_case() != google::protobuf::Value::kStructValue) {
    return std::nullopt;
  }
  std::map<std::string, std::string> defaults;
  for (const auto& [key, value] : parsed->struct_value().fields()) {
    // Non-string members are dropped without failing, so {"k": "v", "other": 3} yields one entry.
    if (value.kind_case() == google::protobuf::Value::kStringValue) {
      defaults[key] = value.string_value();
    }
  }
  return defaults;
}

void NVOTranslateRapidResponse::fetchRapidResponse() const {
  // When fetching is off, the defaults are not touched either, so whatever values are already
  // active stay in force.
  if (!fetching_enabled) return;
  NVORemoteConfig& config = NVORemoteConfig::remoteConfig();
  // A missing resource sets an empty map, which replaces any defaults set earlier.
  config.setDefaults(rapidResponseDefaults().value_or(std::map<std::string, std::string>()));
  // Not awaited, so the per-kind updates that follow read the values that were active before this
  // fetch completes.
  config.fetchAndActivate();
}

bool NVOTranslateRapidResponse::updateRapidResponseFileForKind(int kind) const {
  std::optional<std::string> key = remoteConfigKeyForKind(kind);
  std::optional<std::string> path = pathURLForKind(kind);
  // An out-of-range kind fails the update before the configuration is read.
  if (!key || !path) return false;
  const std::string value = NVORemoteConfig::remoteConfig().configValueForKey(*key);
  // An empty value means there are no rules for this kind, so the result is whether the removal
  // succeeded.
  if (value.empty()) return NVOFileManager::removeItemIfExistsAtURL(*path, nullptr);
  // A value that does not decode is a failed update: the rules in force stay as they are.
  std::optional<std::string> rules = NVOBase64Decode(value);
  if (!rules) return false;
  // The write happens only if the directory exists or could be created, and it is atomic so a
  // dictionary load never reads a half-written file.
  return NVOFileManager::createDirectoryAtURL(model_dictionary_url_, true, nullptr) &&
         NVOFileManager::writeData(*rules, *path, /*atomically=*/true, nullptr);
}

bool NVOTranslateRapidResponse::updateRapidResponseFiles() const {
  fetchRapidResponse();
  for (int kind = 0; kind < kKindCount; ++kind) {
    // Kinds after the first failure are not updated, so their files keep their earlier contents.
    if (!updateRapidResponseFileForKind(kind)) return false;
  }
  return true;
}

void NVOTranslateRapidResponse::updateDictSpec(
    translating::offline::service::DictSpec* spec) const {
  CHECK(spec != nullptr) << "spec";
  for (int kind = 0; kind < kKindCount; ++kind) {
    // Dereferencing is fine because the loop stays within 0 to kKindCount - 1.
    const std::string path = *pathURLForKind(kind);
    // A missing file leaves its field as it was; it does not clear a value set earlier.
    if (!NVOFileManager::isFileReachableAtURL(path)) continue;
    switch (kind) {
      case 0:
        spec->set_nmt_rapid_response_file(path);
        break;
      case 1:
        spec->set_pbmt_fallback_rules_file(path);
        break;
      case 2:
        spec->set_stt_rapid_response_file(path);
        break;
    }
  }
}

void NVOTranslateRapidResponse::setConfigDefaultBase64ValuesWithNmt(std::string nmt,
                                                                    std::string pbmt,
                                                                    std::string stt) const {
  // Every kind is in range, so each key exists. The three keys replace all earlier defaults,
  // including those of other directions.
  NVORemoteConfig::remoteConfig().setDefaults({{*remoteConfigKeyForKind(0), std::move(nmt)},
                                               {*remoteConfigKeyForKind(1), std::move(pbmt)},
                                               {*remoteConfigKeyForKind(2), std::move(stt)}});
}
