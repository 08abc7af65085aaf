// The base of every transliteration engine, and the registry engines are created from by name.
// The base applies rapid-response rules ahead of the engine and cuts the text into words when the
// engine wants words; an engine implements ApplyModel.
//
//   class MyEngine : public TranslitModelInterface {
//    public:
//     MyEngine(absl::string_view language, const TranslitModelConfig& config,
//              absl::string_view rapid_response, int top_k)
//         : TranslitModelInterface(language, config, rapid_response, top_k,
//                                  /*apply_on_whole_text=*/true) {}
//     absl::Status Load() override { RETURN_IF_ERROR(TranslitModelInterface::Load()); ... }
//     std::string ApplyModel(absl::string_view word) const override;
//   };
//   REGISTER_TRANSLIT_MODEL("MyTranslitModel", MyEngine);
#ifndef NLP_PLENK_TRANSLIT_API_TRANSLIT_MODEL_INTERFACE_H_
#define NLP_PLENK_TRANSLIT_API_TRANSLIT_MODEL_INTERFACE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "nlp/plenk/translit/api/transliterate_rapid_response.h"
#include "nlp/plenk/translit/api/transliterator.h"
#include "quillmere/device/mt/embedded/file_handle.h"
#include "util/registration/registerer.h"

namespace translit {
namespace api {

using ResourceToFileHandleMap =
    absl::flat_hash_map<std::string,
                        std::shared_ptr<const quillmere::device::mt::embedded::FileHandle>>;

// What an engine is given besides its language.
struct TranslitModelConfig {
  // The resolved model path: a file, a directory or empty. Valid while the engine is created and
  // loaded; an engine that needs it later copies it.
  absl::string_view model_path;
  // Model files the caller has opened, by file name; may be empty.
  ResourceToFileHandleMap resource_to_file_handle;
};

class TranslitModelInterface : public Transliterator {
 public:
  TranslitModelInterface(absl::string_view language, const TranslitModelConfig& config,
                         absl::string_view rapid_response, int top_k, bool apply_on_whole_text);
  ~TranslitModelInterface() override;

  // Parses the rapid-response rules when there are any; their error otherwise.
  absl::Status Load() override;
  // Rules first, then ApplyModel; word by word unless the engine takes whole texts and no rules
  // are loaded. Words are cut at single spaces, empty words included.
  std::string GetTransliteration(absl::string_view text) const override;
  // One candidate, GetTransliteration's, with score 0.
  std::vector<std::pair<std::string, float>> GetTopKTransliterations(
      absl::string_view text) const override;
  std::string Info() const override;

  // The engine's transliteration of one word (or of the whole text).
  virtual std::string ApplyModel(absl::string_view word) const = 0;

  // True with `*out` set when a loaded rule's source equals `text`.
  bool ApplyRapidResponse(absl::string_view text, std::string* out) const;

  // `path` itself when it is a file, else `path`/`file_name` when that exists; otherwise the
  // failed check's error, explaining both forms.
  absl::StatusOr<std::string> GetFilePath(absl::string_view path,
                                          absl::string_view file_name) const;

 protected:
  const std::string language_;
  const TranslitModelConfig config_;
  const std::string rapid_response_;
  const int32_t top_k_;
  const bool apply_on_whole_text_;
  std::unique_ptr<const TransliterateRapidResponse> rapid_response_rules_;
};

// The engine registry: creators take language, configuration, rapid-response bytes and top_k and
// return a new, unloaded engine owned by the caller.
using TranslitModelInterfaceRegisterer =
    util_registration::FactoryRegisterer<TranslitModelInterface*, absl::string_view,
                                         const TranslitModelConfig&, absl::string_view, int>;

}  // namespace api
}  // namespace translit

#define TRANSLIT_MODEL_REGISTRATION_CONCAT_INNER_(a, b) a##b
#define TRANSLIT_MODEL_REGISTRATION_CONCAT_(a, b) TRANSLIT_MODEL_REGISTRATION_CONCAT_INNER_(a, b)

// Registers engine class `type` under `name` at load time, with this file as its defining file.
#define REGISTER_TRANSLIT_MODEL(name, type)                                                    \
  static const ::util_registration::internal::StaticRegistrationToken                         \
      TRANSLIT_MODEL_REGISTRATION_CONCAT_(kTranslitModelRegistration_, __LINE__) =            \
          ::util_registration::internal::RegisterStatically<                                 \
              ::translit::api::TranslitModelInterfaceRegisterer>(                             \
              name, __FILE__,                                                                 \
              ::util_registration::ClassRegisterer<                                           \
                  ::translit::api::TranslitModelInterface, absl::string_view,                 \
                  const ::translit::api::TranslitModelConfig&, absl::string_view,             \
                  int>::Create<type>)

#endif  // NLP_PLENK_TRANSLIT_API_TRANSLIT_MODEL_INTERFACE_H_
