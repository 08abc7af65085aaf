// Fetches the rapid-response rules of one translation direction from the kit's remote
// configuration and keeps them as files in the model dictionary directory of the non-English
// language, so that the dictionary load reads them.
//
//   NVOTranslateRapidResponse fetcher("de", /*toEnglish=*/true, context);
//   if (fetcher.updateRapidResponseFiles()) fetcher.updateDictSpec(&spec);
//
// Three kinds of rules, each a file named after the direction ("de_en", "en_de"; "iw" for
// Hebrew) under one remote-configuration key, whose value is the file's bytes in base64:
//
//   0 neural      nmt_rapid_response_<pair>.pb.bin  nl_translate_rapid_response_nmt_<pair>
//   1 fallback    fallback_to_pb_<pair>.pb.bin      nl_translate_rapid_response_pbmt_<pair>
//   2 sentence    stt_rapid_response_<pair>.pb.bin  nl_translate_rapid_response_stt_<pair>
//
// A non-empty value is written (atomically) as the file; an empty value removes it. A value that
// is not valid base64 fails the update and leaves the file as it was. The files hold outside data:
// the dictionary load parses them and reports a bad one as a load error.
//
// The defaults of the keys come from the resource "generated_rapid_response_client_defaults.json"
// (translate_resource_bundle.h), a JSON object of base64 texts. Each update starts a fetch of the
// configuration without waiting for it, so it uses the values active at that moment.
//
// Thread-safe as far as the file system and the remote configuration are; the translator calls
// it under its load lock.
#ifndef API_TRANSLATE_RAPID_RESPONSE_H_
#define API_TRANSLATE_RAPID_RESPONSE_H_

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "absl/strings/string_view.h"
#include "platform/context.h"
#include "translating/offline/service/offline_service.pb.h"

class NVOTranslateRapidResponse {
 public:
  // The direction between `language` (a normalised public tag, not English) and English.
  NVOTranslateRapidResponse(absl::string_view language, bool toEnglish,
                            const std::shared_ptr<NVOContext>& context);

  // Turns fetching on or off for the whole process (on at start). Off, updates use the values
  // already active and start no fetch.
  static void setRapidResponseFetchingEnabled(bool enabled);

  const std::string& modelDictionaryURL() const { return model_dictionary_url_; }
  const std::string& languagePair() const { return language_pair_; }

  // The file name, file path and configuration key of kind 0, 1 or 2; no value for another kind.
  std::optional<std::string> fileNameForKind(int kind) const;
  std::optional<std::string> pathURLForKind(int kind) const;
  std::optional<std::string> remoteConfigKeyForKind(int kind) const;

  // The text members of the defaults resource; no value when it is missing or not a JSON object.
  std::optional<std::map<std::string, std::string>> rapidResponseDefaults() const;
  // The same for the resource text `json`. Pure.
  static std::optional<std::map<std::string, std::string>> rapidResponseDefaultsFromJSON(
      absl::string_view json);

  // When fetching is on: sets the defaults resource as the configuration's defaults (none when it
  // is missing) and starts a fetch.
  void fetchRapidResponse() const;

  // Brings the file of `kind` in line with its configuration value; false when that failed (the
  // value is not base64, or the directory, write or removal failed).
  bool updateRapidResponseFileForKind(int kind) const;

  // Fetches, then updates kinds 0, 1 and 2 in order, stopping at the first failure.
  bool updateRapidResponseFiles() const;

  // Sets the rule-file fields of `spec` (8, 9, 10) for each kind whose file exists.
  void updateDictSpec(translating::offline::service::DictSpec* spec) const;

  // Replaces the configuration's defaults with the three keys of this direction.
  void setConfigDefaultBase64ValuesWithNmt(std::string nmt, std::string pbmt,
                                           std::string stt) const;

 private:
  const std::string model_dictionary_url_;
  const std::string language_pair_;
};

#endif  // API_TRANSLATE_RAPID_RESPONSE_H_
