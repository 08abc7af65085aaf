// ContentProviderInterface: model files held as bytes by name, for hosts that hand a model over
// in memory (for example as opened file handles) instead of as a directory on disk. The decoder
// wrappers of TransliteratorFactory read scheme and data files through it by the names the
// model's options and data scheme give.
//
//   absl::string_view scheme = provider->GetContent("data_scheme.jpg");  // empty when absent
//
// Ownership: the provider owns (or keeps alive) the bytes it returns; a view stays valid for the
// provider's life, and data enrolled from it refers to those bytes without copying. Thread-safety:
// GetContent may be called from any thread; filling a provider (SetContent, SetHmmDecoderData) is
// done before it is shared.
#ifndef I18N_INPUT_TRANSLITERATION_API_CONTENT_PROVIDER_INTERFACE_H_
#define I18N_INPUT_TRANSLITERATION_API_CONTENT_PROVIDER_INTERFACE_H_

#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/transliteration.pb.h"

namespace i18n_input {
namespace transliteration {

class ContentProviderInterface {
 public:
  virtual ~ContentProviderInterface() = default;

  // The bytes stored under `name`; an empty view when the provider holds no such name.
  virtual absl::string_view GetContent(absl::string_view name) const = 0;
  // Stores `content` under `name`. A provider that cannot be filled does not override this; the
  // default stops the process, since calling it is a programming error.
  virtual void SetContent(const std::string& name, const std::string& content);
  // Copies an HMM model from disk into the provider through SetContent: the data scheme under
  // its file name, every data file under its location string, then the setting scheme under its
  // file name. Files are read through the model file facade, so the model directory must be
  // absolute. False at the first file that cannot be read, when the data scheme is refused, or
  // when a data location climbs out of the model directory through ".." (logged); what was
  // stored before stays.
  virtual bool SetHmmDecoderData(const proto::HmmDecoderOptions& options);
};

}  // namespace transliteration
}  // namespace i18n_input

#endif  // I18N_INPUT_TRANSLITERATION_API_CONTENT_PROVIDER_INTERFACE_H_
