/*
 * Turns a TranslitModel's settings into an engine name and a model path, then creates, loads and
 * forwards to that engine. The default configuration is read once per process; a named service's
 * configuration is read and merged over it on each GetConfig call. GetMethodType and GetModelStore
 * use an explicit setting first. Otherwise they look up SourceKey in src_lang_to_tgt_map and then
 * the target script inside that entry. Load resolves the engine name before the model path, so
 * unsupported settings fail before any store lookup. The static IsSupported and IsModelFilesNeeded
 * build a default-service model and run only the engine resolution, without loading anything.
 */
#include "nlp/plenk/translit/api/translit_model.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_set.h"
#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "file/base/helpers.h"
#include "file/base/options.h"
#include "file/base/path.h"
#include "nlp/plenk/translit/api/model_builder.h"
#include "nlp/plenk/translit/api/portable_init_vorpex.h"
#include "util/task/contrib/status_macros/ret_check.h"
#include "util/task/status_builder.h"
#include "util/task/status_macros.h"

namespace translit {
namespace api {
namespace {

// METHOD_UNSPECIFIED has no entry here. Any method missing from this map makes GetEngineName fail
// with InvalidArgument.
const std::map<MethodType, absl::string_view>& MethodTypeToEngineName() {
  // The map is allocated once on the heap and never freed, so it stays usable during static
  // destruction.
  static const auto* const kMethodTypeToEngineName = new std::map<MethodType, absl::string_view>{
      {METHOD_FST, "FSTTranslitModel"},         {METHOD_ICU, "ICUTranslitModel"},
      {METHOD_HMM, "HMMTranslitModel"},         {METHOD_KESTRIN, "KestrinTranslitModel"},
      {METHOD_CACHE, "CacheTranslitModel"},     {METHOD_DELEGATE, "DelegateTranslitModel"},
  };
  return *kMethodTypeToEngineName;
}

const std::map<absl::string_view, absl::string_view>& LangDefaultScripts() {
  static const auto* const kLangDefaultScript = new std::map<absl::string_view, absl::string_view>{
      {"am", "Ethi"},   {"ar", "Arab"},    {"as", "Beng"},           {"az", "Cyrl"},
      {"be", "Cyrl"},   {"ber", "Tfng"},   {"bg", "Cyrl"},           {"bn", "Beng"},
      {"bo", "Tibt"},   {"doi", "Deva"},   {"dv", "Thaa"},           {"el", "Grek"},
      {"fa", "Arab"},   {"gu", "Gujr"},    {"hi", "Deva"},           {"hy", "Armn"},
      {"iw", "Hebr"},   {"ja", "Jpan"},    {"ka", "Geor"},           {"kk", "Cyrl"},
      {"km", "Khmr"},   {"kn", "Knda"},    {"ko", "Kore"},           {"kok", "Deva"},
      {"ky", "Cyrl"},   {"lo", "Laoo"},    {"mai", "Deva"},          {"min_fst_test", "Latn"},
      {"mk", "Cyrl"},   {"ml", "Mlym"},    {"mn", "Cyrl"},           {"mr", "Deva"},
      {"my", "Mymr"},   {"ne", "Deva"},    {"or", "Orya"},           {"pa", "Guru"},
      {"ps", "Arab"},   {"ru", "Cyrl"},    {"sa", "Deva"},           {"sat", "Olck"},
      {"sd_in", "Deva"}, {"sd", "Arab"},   {"si", "Sinh"},           {"sr", "Cyrl"},
      {"ta", "Taml"},   {"te", "Telu"},    {"tg", "Cyrl"},           {"th", "Thai"},
      {"tk", "Cyrl"},   {"ug", "Arab"},    {"uk", "Cyrl"},           {"und_x_xsampa", "Latn"},
      {"ur", "Arab"},   {"uz", "Cyrl"},    {"yi", "Hebr"},           {"yue", "Hant"},
      {"zh", "Hans"},   {"zh_TW", "Hant"},
  };
  return *kLangDefaultScript;
}

// Languages already written in Latin script: nothing to romanise.
bool IsLatnLanguage(absl::string_view language) {
  static const auto* const kLatnLanguages =
      new absl::flat_hash_set<absl::string_view>{"de", "en", "es", "fr", "pt"};
  return kLatnLanguages->contains(language);
}

// For example, service "default" reads kConfigPath joined with "default.binarypb". A read failure
// keeps the file error's status and adds the path.
absl::StatusOr<Config> ReadConfig(absl::string_view service) {
  // Called before reading any file.
  nlp_plenk::utils::PortableInitVorpex();
  const std::string path = file::JoinPath(kConfigPath, absl::StrFormat("%s.binarypb", service));
  Config config;
  absl::Status status = file::GetBinaryProto(path, &config, file::Defaults());
  if (!status.ok()) {
    return util::StatusBuilder(status) << "Failed to read config binary proto from " << path;
  }
  LOG(INFO) << "Read the config for " << config.src_lang_to_tgt_map_size()
            << " input language-scripts from: " << path;
  return config;
}

// Read once per process; an error stays for good.
const absl::StatusOr<Config>& GetDefaultConfig() {
  // Function-local static initialisation runs once, even with concurrent callers. A failed read is
  // cached, so every later call sees the same error.
  static const auto* const kDefaultConfig = new absl::StatusOr<Config>(ReadConfig("default"));
  return *kDefaultConfig;
}

// A configured method left unspecified means FST.
MethodType FstIfUnspecified(MethodType method) {
  return method == METHOD_UNSPECIFIED ? METHOD_FST : method;
}

}  // namespace

// For example, "hi" gives "Deva", and an unlisted language gives an empty view.
absl::string_view LanguageDefaultScript(absl::string_view language) {
  const auto& scripts = LangDefaultScripts();
  auto it = scripts.find(language);
  return it == scripts.end() ? absl::string_view() : it->second;
}

TranslitModel::TranslitModel(absl::string_view language, absl::string_view src_script,
                             absl::string_view tgt_script, int top_k,
                             absl::string_view model_store, absl::string_view version,
                             const MethodType& method_type, absl::string_view model_path,
                             absl::string_view service,
                             const ResourceToFileHandleMap& resource_to_file_handle,
                             absl::string_view rapid_response)
    : language_(language),
      src_script_(src_script),
      tgt_script_(tgt_script),
      top_k_(top_k),
      model_store_(model_store),
      version_(version),
      method_type_(method_type),
      model_path_(model_path),
      service_(service),
      resource_to_file_handle_(resource_to_file_handle),
      rapid_response_(rapid_response) {}

TranslitModel::~TranslitModel() { engine_.reset(); }

// For example, language "sd" with script "Deva" gives "sd_deva"; with an empty script the key is
// just "sd".
std::string TranslitModel::SourceKey() const {
  if (src_script_.empty()) return language_;
  return absl::StrCat(language_, "_", absl::AsciiStrToLower(src_script_));
}

// An empty or "default" service returns a copy of the default configuration. Otherwise the service
// file is read on each call and merged into a copy with protobuf MergeFrom, so its set fields and
// map keys override the defaults. A failed service read returns that error.
absl::StatusOr<Config> TranslitModel::GetConfig() const {
  const absl::StatusOr<Config>& default_config = GetDefaultConfig();
  if (!default_config.ok()) return default_config.status();
  if (service_.empty() || service_ == "default") return *default_config;
  Config config = *default_config;
  ASSIGN_OR_RETURN(Config service_config, ReadConfig(service_));
  config.MergeFrom(service_config);
  return config;
}

// An explicit method is returned without reading any configuration. For a configured key, an empty
// target script uses the entry's default_config method. A listed target uses that target's method,
// and a target missing from the entry is an error rather than a fallback.
absl::StatusOr<MethodType> TranslitModel::GetMethodType() const {
  if (method_type_ != METHOD_UNSPECIFIED) return method_type_;
  ASSIGN_OR_RETURN(const Config config, GetConfig());
  const std::string key = SourceKey();
  auto entry = config.src_lang_to_tgt_map().find(key);
  if (entry != config.src_lang_to_tgt_map().end()) {
    const TgtScriptToMethodMap& per_target = entry->second;
    if (tgt_script_.empty()) return FstIfUnspecified(per_target.default_config().method());
    auto target = per_target.tgt_script_to_method_map().find(tgt_script_);
    if (target != per_target.tgt_script_to_method_map().end()) {
      return FstIfUnspecified(target->second.method());
    }
    return absl::InvalidArgumentError(absl::StrCat("For language(-script): '", key,
                                                   "' target script ", tgt_script_,
                                                   " is not supported."));
  }
  // Unconfigured languages fall back to ICU romanisation from their own script.
  const bool refused = IsLatnLanguage(language_) ||
                       (!tgt_script_.empty() && tgt_script_ != kScriptLatn) ||
                       (tgt_script_.empty() && src_script_ == kScriptLatn);
  // With key "xx_cyrl", target "Latn" resolves to ICU. Any Latin-script language in the set is
  // refused, as is any non-Latn target, or an empty target when the source script is already
  // "Latn".
  if (refused) {
    return absl::InvalidArgumentError(
        absl::StrCat("Language(-script) '", key, "' is not supported."));
  }
  return METHOD_ICU;
}

// The order is: explicit store; then "full" if the key is not configured; then the matching
// target's non-empty store; then, only for an empty target script, the entry's default store; then
// the configuration's default_store; and "full" last.
absl::StatusOr<std::string> TranslitModel::GetModelStore() const {
  if (!model_store_.empty()) return model_store_;
  ASSIGN_OR_RETURN(const Config config, GetConfig());
  auto entry = config.src_lang_to_tgt_map().find(SourceKey());
  if (entry == config.src_lang_to_tgt_map().end()) return std::string(kDefaultModelStore);
  const TgtScriptToMethodMap& per_target = entry->second;
  auto target = per_target.tgt_script_to_method_map().find(tgt_script_);
  if (target != per_target.tgt_script_to_method_map().end() && !target->second.store().empty()) {
    return target->second.store();
  }
  if (tgt_script_.empty() && !per_target.default_config().store().empty()) {
    return per_target.default_config().store();
  }
  if (!config.default_store().empty()) return config.default_store();
  return std::string(kDefaultModelStore);
}

// This tests only the explicit method_type_, not the resolved method. A model built without a
// method therefore gets a composed path even when its settings resolve to ICU.
absl::StatusOr<std::string> TranslitModel::GetModelPath() const {
  if (!model_path_.empty()) return model_path_;
  if (!resource_to_file_handle_.empty() || method_type_ == METHOD_ICU ||
      method_type_ == METHOD_DELEGATE) {
    return std::string();
  }
  std::string base_name = language_;
  if (!src_script_.empty()) {
    const std::string script = absl::AsciiStrToLower(src_script_);
    // "sd_in" puts the script before the suffix: "sd_in" with "Arab" gives "sd_arab_in", whereas
    // "hi" with "Deva" gives "hi_deva".
    base_name = language_ == "sd_in" ? absl::StrCat("sd_", script, "_in")
                                     : absl::StrCat(language_, "_", script);
  }
  ASSIGN_OR_RETURN(const std::string store, GetModelStore());
  LOG(INFO) << "Resolved Model Store: " << store;
  // With store "full", target "Latn" and version "2", this gives kModelRoot + "full/hi_deva", then
  // "/latn", then "/version_2".
  std::string path = file::JoinPath(kModelRoot, store, base_name);
  if (!tgt_script_.empty()) path = file::JoinPath(path, absl::AsciiStrToLower(tgt_script_));
  // The version is appended as text, not through JoinPath.
  if (!version_.empty()) absl::StrAppend(&path, "/version_", version_);
  return path;
}

// A method can be valid yet have no engine registered in this binary. That case is reported
// separately from an unmapped method.
absl::StatusOr<std::string> TranslitModel::GetEngineName() const {
  ASSIGN_OR_RETURN(const MethodType method, GetMethodType());
  LOG(INFO) << "Resolved Method Type: " << MethodType_Name(method);
  const auto& engines = MethodTypeToEngineName();
  auto it = engines.find(method);
  if (it == engines.end()) {
    return absl::InvalidArgumentError(
        absl::StrCat("Engine name not found for: ", static_cast<int>(method)));
  }
  if (!TranslitModelInterfaceRegisterer::Contains(it->second)) {
    return absl::InvalidArgumentError(absl::StrCat("Transliteration model: '", it->second,
                                                   "' is not supported. Check if the library "
                                                   "is linked in."));
  }
  return std::string(it->second);
}

// engine_ is replaced before the engine's own Load runs, so after an engine Load error the model
// still holds that unloaded engine.
absl::Status TranslitModel::Load() {
  ASSIGN_OR_RETURN(const std::string engine_name, GetEngineName());
  ASSIGN_OR_RETURN(const std::string model_path, GetModelPath());
  LOG(INFO) << "Resolved Model Path: " << model_path;
  TranslitModelConfig config;
  config.model_path = model_path;
  config.resource_to_file_handle = resource_to_file_handle_;
  std::unique_ptr<TranslitModelInterface> engine(
      TranslitModelInterfaceRegisterer::CreateByNameOrDie(engine_name, language_, config,
                                                          rapid_response_, top_k_));
  // Reports the settings if the registry returns no engine.
  RET_CHECK(engine) << absl::StrFormat("CreateByNameOrDie(%s, %s, %s, %d) failed.", language_,
                                       src_script_, tgt_script_, top_k_);
  engine_ = std::move(engine);
  RETURN_IF_ERROR(engine_->Load()) << "Load() failed for <" << language_ << ", " << src_script_
                                   << ", " << tgt_script_ << ">.";
  return absl::OkStatus();
}

std::string TranslitModel::GetTransliteration(absl::string_view text) const {
  return engine_->GetTransliteration(text);
}

std::vector<std::pair<std::string, float>> TranslitModel::GetTopKTransliterations(
    absl::string_view text) const {
  return engine_->GetTopKTransliterations(text);
}

// Prints the settings as given, not as resolved. The method can show as METHOD_UNSPECIFIED and the
// path as empty.
std::string TranslitModel::Info() const {
  return absl::StrFormat(
      "method='%s' lang='%s' src_script='%s' tgt_script='%s' service='%s' model_path='%s'",
      MethodType_Name(method_type_), language_, src_script_, tgt_script_, service_, model_path_);
}

// True when the method resolves from the default configuration to an engine registered in this
// binary. No model file is opened.
bool TranslitModel::IsSupported(const std::string& language, absl::string_view src_script,
                                absl::string_view tgt_script) {
  ModelBuilder builder;
  builder.SetLanguage(language).SetSrcScript(src_script).SetTgtScript(tgt_script);
  return builder.Instance()->GetEngineName().ok();
}

bool TranslitModel::IsModelFilesNeeded(const std::string& language, absl::string_view src_script,
                                       absl::string_view tgt_script) {
  // A resolution error also counts as needing files. Only a successful resolution to the ICU
  // engine returns false.
  static const auto* const kIcuEngineName =
      new std::string(MethodTypeToEngineName().at(METHOD_ICU));
  ModelBuilder builder;
  builder.SetLanguage(language).SetSrcScript(src_script).SetTgtScript(tgt_script);
  absl::StatusOr<std::string> engine_name = builder.Instance()->GetEngineName();
  return !(engine_name.ok() && *engine_name == *kIcuEngineName);
}

}  // namespace api
}  // namespace translit
