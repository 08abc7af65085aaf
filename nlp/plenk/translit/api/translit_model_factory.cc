/*
 * Factory functions that set a ModelBuilder up for romanisation (target Latn) or deromanisation
 * (source Latn) and return its Build result. The plain and cached variants name FST or CACHE
 * explicitly along with a model path. The compact variants also set the "compact" store, which is
 * used only when no path is given. The CompactRomanizer overload that takes file handles sets no
 * method or store, so both come from the service configuration, and its model path resolves to
 * empty. CompositeModel instead fills pipeline parameters for a "cache_then_translit" model and
 * loads it before returning.
 */
#include "nlp/plenk/translit/api/translit_model_factory.h"

#include <string>

#include "nlp/plenk/pipeline/pipeline_messages.h"
#include "nlp/plenk/translit/api/model_builder.h"

namespace translit {
namespace api {
namespace {

// Store name used in composed model paths when no explicit path is set.
constexpr absl::string_view kCompactStore = "compact";

// No service is set, so any configuration lookup uses the default configuration. The explicit
// method means GetMethodType never consults it.
ModelBuilder RomanizerBuilder(absl::string_view language, absl::string_view src_script,
                              absl::string_view model_path, int top_k, MethodType method) {
  ModelBuilder builder;
  builder.SetLanguage(language)
      .SetSrcScript(src_script)
      .SetTgtScript(kScriptLatn)
      .SetMethodType(method)
      .SetModelPath(model_path)
      .SetTopK(top_k);
  return builder;
}

// Mirrors RomanizerBuilder with the Latn script on the source side.
ModelBuilder DeromanizerBuilder(absl::string_view language, absl::string_view tgt_script,
                                absl::string_view model_path, int top_k, MethodType method) {
  ModelBuilder builder;
  builder.SetLanguage(language)
      .SetSrcScript(kScriptLatn)
      .SetTgtScript(tgt_script)
      .SetMethodType(method)
      .SetModelPath(model_path)
      .SetTopK(top_k);
  return builder;
}

}  // namespace

// Empty scripts give the key as the bare language. For a configured language, the entry's default
// method is used. Otherwise ICU is the fallback, except for the listed Latin-script languages: for
// example, "en" is unsupported.
bool TranslitModelFactory::IsLanguageSupported(const std::string& language) {
  return TranslitModel::IsSupported(language, "", "");
}

bool TranslitModelFactory::IsModelFilesNeeded(const std::string& language,
                                              absl::string_view src_script,
                                              absl::string_view tgt_script) {
  return TranslitModel::IsModelFilesNeeded(language, src_script, tgt_script);
}

// Non-empty handles make GetModelPath return an empty path, so the engine works from the handles
// alone.
TranslitModelFactory::ModelOrError TranslitModelFactory::CompactRomanizer(
    absl::string_view language, int top_k, absl::string_view service,
    const ResourceToFileHandleMap& resource_to_file_handle, absl::string_view rapid_response,
    absl::string_view src_script) {
  ModelBuilder builder;
  builder.SetLanguage(language)
      .SetSrcScript(src_script)
      .SetTgtScript(kScriptLatn)
      .SetResourceToFileHandle(resource_to_file_handle)
      .SetService(service)
      .SetRapidResponse(rapid_response)
      .SetTopK(top_k);
  return builder.Build();
}

// The compact store takes effect only if model_path is empty and neither the method nor the
// configuration leads to a path-free engine.
TranslitModelFactory::ModelOrError TranslitModelFactory::CompactRomanizer(
    absl::string_view language, int top_k, absl::string_view service,
    absl::string_view model_path, absl::string_view rapid_response,
    absl::string_view src_script) {
  ModelBuilder builder;
  builder.SetLanguage(language)
      .SetSrcScript(src_script)
      .SetTgtScript(kScriptLatn)
      .SetModelStore(kCompactStore)
      .SetModelPath(model_path)
      .SetService(service)
      .SetRapidResponse(rapid_response)
      .SetTopK(top_k);
  return builder.Build();
}

// ICU needs no model files: GetModelPath returns an empty path for an explicit METHOD_ICU.
TranslitModelFactory::ModelOrError TranslitModelFactory::IcuRomanizer(
    absl::string_view language, const std::string& rapid_response,
    const std::string& src_script) {
  ModelBuilder builder;
  builder.SetLanguage(language)
      .SetSrcScript(src_script)
      .SetTgtScript(kScriptLatn)
      .SetMethodType(METHOD_ICU)
      .SetRapidResponse(rapid_response);
  return builder.Build();
}

TranslitModelFactory::ModelOrError TranslitModelFactory::Romanizer(absl::string_view language,
                                                                   absl::string_view model_path,
                                                                   int top_k,
                                                                   absl::string_view src_script) {
  return RomanizerBuilder(language, src_script, model_path, top_k, METHOD_FST).Build();
}

TranslitModelFactory::ModelOrError TranslitModelFactory::CachedRomanizer(
    absl::string_view language, absl::string_view model_path, int top_k,
    absl::string_view src_script) {
  return RomanizerBuilder(language, src_script, model_path, top_k, METHOD_CACHE).Build();
}

TranslitModelFactory::ModelOrError TranslitModelFactory::Deromanizer(
    absl::string_view language, absl::string_view model_path, int top_k,
    absl::string_view tgt_script) {
  return DeromanizerBuilder(language, tgt_script, model_path, top_k, METHOD_FST).Build();
}

TranslitModelFactory::ModelOrError TranslitModelFactory::CompactDeromanizer(
    absl::string_view language, absl::string_view model_path, int top_k,
    absl::string_view tgt_script) {
  // Builder settings are chained in order, so the store can be added after the shared deromaniser
  // settings.
  ModelBuilder builder = DeromanizerBuilder(language, tgt_script, model_path, top_k, METHOD_FST);
  builder.SetModelStore(kCompactStore);
  return builder.Build();
}

TranslitModelFactory::ModelOrError TranslitModelFactory::CachedDeromanizer(
    absl::string_view language, absl::string_view model_path, int top_k,
    absl::string_view tgt_script) {
  return DeromanizerBuilder(language, tgt_script, model_path, top_k, METHOD_CACHE).Build();
}

// Only language, scripts and top_k reach the composite. It is loaded here, so a returned model is
// ready to use.
absl::StatusOr<std::unique_ptr<const ::translit::api::CompositeModel>>
TranslitModelFactory::CompositeModel(absl::string_view language, absl::string_view src_script,
                                     absl::string_view tgt_script, int top_k) {
  nlp_plenk::pipeline::FunctionInitParams params;
  params.set_language(std::string(language));
  params.set_src_script(std::string(src_script));
  params.set_tgt_script(std::string(tgt_script));
  params.set_top_k(top_k);
  auto model = std::make_unique<::translit::api::CompositeModel>(params, "cache_then_translit");
  const absl::Status loaded = model->Load();
  // On a load failure the status is returned and the partly built model is destroyed.
  if (!loaded.ok()) return loaded;
  return model;
}

}  // namespace api
}  // namespace translit
