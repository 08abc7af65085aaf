// Ready-made transliteration models for the usual roles (and the composite pipeline model), and the
// questions a caller asks before building one. On the translation road a package loader asks IsLanguageSupported and
// IsModelFilesNeeded, then builds a CompactRomanizer.
#ifndef NLP_PLENK_TRANSLIT_API_TRANSLIT_MODEL_FACTORY_H_
#define NLP_PLENK_TRANSLIT_API_TRANSLIT_MODEL_FACTORY_H_

#include <memory>
#include <string>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/plenk/translit/api/composite_model.h"
#include "nlp/plenk/translit/api/translit_model.h"
#include "nlp/plenk/translit/api/translit_model_interface.h"

namespace translit {
namespace api {

class TranslitModelFactory {
 public:
  using ModelOrError = absl::StatusOr<std::unique_ptr<const TranslitModel>>;

  // Romanisation from the language's own script can be built.
  static bool IsLanguageSupported(const std::string& language);
  // The engine these settings resolve to reads model files (every engine but ICU's).
  static bool IsModelFilesNeeded(const std::string& language, absl::string_view src_script,
                                 absl::string_view tgt_script);

  // Romaniser over opened model files; the store comes from the service's configuration.
  static ModelOrError CompactRomanizer(absl::string_view language, int top_k,
                                       absl::string_view service,
                                       const ResourceToFileHandleMap& resource_to_file_handle,
                                       absl::string_view rapid_response,
                                       absl::string_view src_script);
  // Romaniser over a model file or package directory, from the "compact" store.
  static ModelOrError CompactRomanizer(absl::string_view language, int top_k,
                                       absl::string_view service, absl::string_view model_path,
                                       absl::string_view rapid_response,
                                       absl::string_view src_script);
  static ModelOrError IcuRomanizer(absl::string_view language, const std::string& rapid_response,
                                   const std::string& src_script);
  static ModelOrError Romanizer(absl::string_view language, absl::string_view model_path,
                                int top_k, absl::string_view src_script);
  static ModelOrError CachedRomanizer(absl::string_view language, absl::string_view model_path,
                                      int top_k, absl::string_view src_script);
  static ModelOrError Deromanizer(absl::string_view language, absl::string_view model_path,
                                  int top_k, absl::string_view tgt_script);
  static ModelOrError CompactDeromanizer(absl::string_view language,
                                         absl::string_view model_path, int top_k,
                                         absl::string_view tgt_script);
  static ModelOrError CachedDeromanizer(absl::string_view language, absl::string_view model_path,
                                        int top_k, absl::string_view tgt_script);
  // A loaded composite model running "cache_then_translit" for these settings, taken as given
  // (no script normalisation); or the error of its Load.
  static absl::StatusOr<std::unique_ptr<const ::translit::api::CompositeModel>> CompositeModel(
      absl::string_view language, absl::string_view src_script, absl::string_view tgt_script,
      int top_k);
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLENK_TRANSLIT_API_TRANSLIT_MODEL_FACTORY_H_
