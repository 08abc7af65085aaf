/*
 * Collects model settings through chained setters, each storing its own copy and returning the
 * builder. Instance looks up the language's default script and drops script settings that only
 * restate that default. It then logs the full configuration and constructs an unloaded
 * TranslitModel; Build also runs the model's Load. Instance and Build only read the builder, so
 * one configured builder can build several models.
 */
#include "nlp/plenk/translit/api/model_builder.h"

#include <memory>
#include <string>
#include <utility>

#include "absl/log/log.h"
#include "absl/strings/escaping.h"
#include "absl/strings/str_format.h"
#include "util/task/status_builder.h"

namespace translit {
namespace api {

ModelBuilder& ModelBuilder::SetLanguage(absl::string_view language) {
  language_ = std::string(language);
  return *this;
}

ModelBuilder& ModelBuilder::SetSrcScript(absl::string_view src_script) {
  src_script_ = std::string(src_script);
  return *this;
}

ModelBuilder& ModelBuilder::SetTgtScript(absl::string_view tgt_script) {
  tgt_script_ = std::string(tgt_script);
  return *this;
}

ModelBuilder& ModelBuilder::SetTopK(int top_k) {
  top_k_ = top_k;
  return *this;
}

ModelBuilder& ModelBuilder::SetMethodType(const MethodType& method_type) {
  method_type_ = method_type;
  return *this;
}

ModelBuilder& ModelBuilder::SetModelStore(absl::string_view model_store) {
  model_store_ = std::string(model_store);
  return *this;
}

ModelBuilder& ModelBuilder::SetVersion(absl::string_view version) {
  version_ = std::string(version);
  return *this;
}

ModelBuilder& ModelBuilder::SetModelPath(absl::string_view model_path) {
  model_path_ = std::string(model_path);
  return *this;
}

ModelBuilder& ModelBuilder::SetService(absl::string_view service) {
  service_ = std::string(service);
  return *this;
}

ModelBuilder& ModelBuilder::SetResourceToFileHandle(
    const ResourceToFileHandleMap& resource_to_file_handle) {
  resource_to_file_handle_ = resource_to_file_handle;
  return *this;
}

ModelBuilder& ModelBuilder::SetRapidResponse(absl::string_view rapid_response) {
  rapid_response_ = std::string(rapid_response);
  return *this;
}

// Returns a view into src_script_, valid only while the builder lives and the field is unchanged.
// For a language without a default script the default is empty, so an unset source script also
// maps to empty.
absl::string_view ModelBuilder::GetSrcScript(absl::string_view default_script) const {
  if (src_script_ == default_script) return absl::string_view();
  return src_script_;
}

// Example with default "Deva": target "Deva" gives empty. Target kScriptLatn with source unset or
// "Deva" also gives empty, since GetSrcScript is then empty. With source "Arab", kScriptLatn is
// kept.
absl::string_view ModelBuilder::GetTgtScript(absl::string_view default_script) const {
  if (tgt_script_ == default_script) return absl::string_view();
  if (tgt_script_ == kScriptLatn && GetSrcScript(default_script).empty()) {
    return absl::string_view();
  }
  return tgt_script_;
}

std::unique_ptr<TranslitModel> ModelBuilder::Instance() const {
  // An empty default script only triggers the warning; the model is still built, with scripts
  // derived against the empty default.
  const absl::string_view default_script = LanguageDefaultScript(language_);
  if (default_script.empty()) {
    LOG(WARNING) << "Language '" << language_ << "' is not fully supported.";
  }
  const absl::string_view src_script = GetSrcScript(default_script);
  const absl::string_view tgt_script = GetTgtScript(default_script);
  // The rules are package bytes: escaped so that the line stays printable.
  LOG(INFO) << absl::StrFormat(
      "Instantiating TranslitModel for language=%s src_script=%s tgt_script=%s top_k=%d "
      "model_store=%s version=%s, method_type=%s service=%s model_path=%s "
      "resource_to_file_handle_map.size=%d rapid_response=%s",
      language_, src_script, tgt_script, top_k_, model_store_, version_,
      MethodType_Name(method_type_), service_, model_path_, resource_to_file_handle_.size(),
      absl::CEscape(rapid_response_));
  // The model is created mutable so that Build can call Load on it before handing it out as const.
  return std::make_unique<TranslitModel>(language_, src_script, tgt_script, top_k_, model_store_,
                                         version_, method_type_, model_path_, service_,
                                         resource_to_file_handle_, rapid_response_);
}

absl::StatusOr<std::unique_ptr<const TranslitModel>> ModelBuilder::Build() const {
  std::unique_ptr<TranslitModel> model = Instance();
  absl::Status status = model->Load();
  // On failure the model is destroyed here and only the Load error is returned.
  if (!status.ok()) return util::StatusBuilder(status);
  // On success the pointer becomes a pointer to const, so callers cannot change a loaded model.
  return std::unique_ptr<const TranslitModel>(std::move(model));
}

}  // namespace api
}  // namespace translit
