// Builds configured transliteration models: collects settings, normalises the scripts against the
// language's usual script, logs what it builds, constructs the model and loads it.
//
//   ASSIGN_OR_RETURN(std::unique_ptr<const TranslitModel> model,
//                    ModelBuilder().SetLanguage("hi").SetTgtScript("Latn").Build());
#ifndef NLP_PLENK_TRANSLIT_API_MODEL_BUILDER_H_
#define NLP_PLENK_TRANSLIT_API_MODEL_BUILDER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/plenk/translit/api/config.pb.h"
#include "nlp/plenk/translit/api/translit_model.h"
#include "nlp/plenk/translit/api/translit_model_interface.h"

namespace translit {
namespace api {

class ModelBuilder {
 public:
  ModelBuilder() = default;

  ModelBuilder& SetLanguage(absl::string_view language);
  ModelBuilder& SetSrcScript(absl::string_view src_script);
  ModelBuilder& SetTgtScript(absl::string_view tgt_script);
  ModelBuilder& SetTopK(int top_k);
  ModelBuilder& SetMethodType(const MethodType& method_type);
  ModelBuilder& SetModelStore(absl::string_view model_store);
  ModelBuilder& SetVersion(absl::string_view version);
  ModelBuilder& SetModelPath(absl::string_view model_path);
  ModelBuilder& SetService(absl::string_view service);
  // Copies the map; the handles are shared.
  ModelBuilder& SetResourceToFileHandle(const ResourceToFileHandleMap& resource_to_file_handle);
  ModelBuilder& SetRapidResponse(absl::string_view rapid_response);

  // Empty when the source script is the language's default script.
  absl::string_view GetSrcScript(absl::string_view default_script) const;
  // Empty when the target is the default script, or "Latn" from the default source script.
  absl::string_view GetTgtScript(absl::string_view default_script) const;

  // A new, unloaded model.
  std::unique_ptr<TranslitModel> Instance() const;
  // A new model, loaded; or the error of its Load.
  absl::StatusOr<std::unique_ptr<const TranslitModel>> Build() const;

 private:
  std::string language_;
  std::string src_script_;
  std::string tgt_script_;
  int32_t top_k_ = 1;
  MethodType method_type_ = METHOD_UNSPECIFIED;
  std::string model_store_;
  std::string version_;
  std::string model_path_;
  std::string service_;
  ResourceToFileHandleMap resource_to_file_handle_;
  std::string rapid_response_;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLENK_TRANSLIT_API_MODEL_BUILDER_H_
