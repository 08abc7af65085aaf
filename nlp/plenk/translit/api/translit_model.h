// The configured transliteration model: one language, source script and target script for one
// calling service. At load time it resolves the method, model store, model path and engine from
// the configuration compiled into the library, creates the engine from the engine registry,
// loads it and then forwards every transliteration to it. Build it with ModelBuilder.
#ifndef NLP_PLENK_TRANSLIT_API_TRANSLIT_MODEL_H_
#define NLP_PLENK_TRANSLIT_API_TRANSLIT_MODEL_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/plenk/translit/api/config.pb.h"
#include "nlp/plenk/translit/api/translit_model_interface.h"
#include "nlp/plenk/translit/api/transliterator.h"

namespace translit {
namespace api {

// Where the configuration files are mounted; a service's file is "<service>.binarypb" in it.
inline constexpr absl::string_view kConfigPath = "/memfile/translit/nlp/plenk/translit/api/config";
// Root of composed model paths: <root><store>/<base name>[/<target script>][/version_<v>].
inline constexpr absl::string_view kModelRoot = "/memfile/translit/nlp/plenk/translit/api/models/";
inline constexpr absl::string_view kScriptLatn = "Latn";
inline constexpr absl::string_view kDefaultModelStore = "full";

// The usual script of a language ("hi" is "Deva"); empty when the language is not listed.
absl::string_view LanguageDefaultScript(absl::string_view language);

class TranslitModel : public Transliterator {
 public:
  // Stores the settings.
  TranslitModel(absl::string_view language, absl::string_view src_script,
                absl::string_view tgt_script, int top_k, absl::string_view model_store,
                absl::string_view version, const MethodType& method_type,
                absl::string_view model_path, absl::string_view service,
                const ResourceToFileHandleMap& resource_to_file_handle,
                absl::string_view rapid_response);
  ~TranslitModel() override;

  // Resolves the engine and its model path, creates the engine and loads it.
  absl::Status Load() override;
  // Forwarded to the engine; valid only after a successful Load.
  std::string GetTransliteration(absl::string_view text) const override;
  std::vector<std::pair<std::string, float>> GetTopKTransliterations(
      absl::string_view text) const override;
  std::string Info() const override;

  // The default configuration merged with the service's.
  absl::StatusOr<Config> GetConfig() const;
  absl::StatusOr<MethodType> GetMethodType() const;
  absl::StatusOr<std::string> GetModelStore() const;
  absl::StatusOr<std::string> GetModelPath() const;
  // The registered engine of the resolved method.
  absl::StatusOr<std::string> GetEngineName() const;

  // Whether a model for these settings (default service) would find a registered engine.
  static bool IsSupported(const std::string& language, absl::string_view src_script,
                          absl::string_view tgt_script);
  // False only when the settings resolve to the ICU engine, which reads no model files.
  static bool IsModelFilesNeeded(const std::string& language, absl::string_view src_script,
                                 absl::string_view tgt_script);

 private:
  // The language, or language "_" lower-cased source script.
  std::string SourceKey() const;

  const std::string language_;
  const std::string src_script_;
  const std::string tgt_script_;
  const int32_t top_k_;
  const std::string model_store_;
  const std::string version_;
  const MethodType method_type_;
  const std::string model_path_;
  const std::string service_;
  // A copy, so that the model never refers to a builder that is gone; the handles are shared.
  const ResourceToFileHandleMap resource_to_file_handle_;
  const std::string rapid_response_;
  std::unique_ptr<TranslitModelInterface> engine_;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLENK_TRANSLIT_API_TRANSLIT_MODEL_H_
