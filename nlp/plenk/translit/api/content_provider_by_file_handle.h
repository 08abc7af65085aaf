// ContentProviderByFileHandle: hands the input engine's transliteration front end the model files
// a host has opened, by file name, as the bytes of their file handles. The provider shares the
// handles, so the bytes stay mapped for as long as the provider (and any data read in place from
// it) lives.
//
//   ContentProviderByFileHandle provider(config.resource_to_file_handle);
//   absl::string_view scheme = provider.GetContent("data_scheme.jpg");   // empty when absent
//
// The provider cannot be filled: SetContent stops the process (a programming error).
// Thread-safety: immutable after construction; GetContent may be called from any thread.
#ifndef NLP_PLENK_TRANSLIT_API_CONTENT_PROVIDER_BY_FILE_HANDLE_H_
#define NLP_PLENK_TRANSLIT_API_CONTENT_PROVIDER_BY_FILE_HANDLE_H_

#include "absl/strings/string_view.h"
#include "i18n/input/transliteration/api/content_provider_interface.h"
#include "nlp/plenk/translit/api/translit_model_interface.h"

namespace translit {
namespace api {

class ContentProviderByFileHandle : public i18n_input::transliteration::ContentProviderInterface {
 public:
  // Copies the map, sharing the handles.
  explicit ContentProviderByFileHandle(const ResourceToFileHandleMap& handles);
  ~ContentProviderByFileHandle() override;

  // The bytes of the handle stored under `name`; an empty view when there is none.
  absl::string_view GetContent(absl::string_view name) const override;

 private:
  const ResourceToFileHandleMap handles_;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLENK_TRANSLIT_API_CONTENT_PROVIDER_BY_FILE_HANDLE_H_
