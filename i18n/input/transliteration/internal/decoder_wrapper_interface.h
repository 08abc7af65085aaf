// DecoderWrapperInterface: loads the models of one decoder type for TransliteratorFactory and
// makes transliterators over them. Wrappers are pluggable: each registers a creator under its
// name at load time, and Create picks the name of a configuration's decoder type.
//
//   // In the wrapper's source file:
//   static const auto kRegistration =
//       util_registration::internal::RegisterStatically<DecoderWrapperInterfaceRegisterer>(
//           "HmmDecoderWrapper", __FILE__,
//           util_registration::ClassRegisterer<DecoderWrapperInterface,
//                                              const ContentProviderInterface*>::
//               Create<HmmDecoderWrapper>);
//
// A wrapper owns everything it loads; the transliterators it makes may refer to that state and
// must be destroyed before it. The content provider a wrapper is created with is not owned and
// outlives it. Thread-safety: none; a wrapper is filled on one thread, then only read.
#ifndef I18N_INPUT_TRANSLITERATION_INTERNAL_DECODER_WRAPPER_INTERFACE_H_
#define I18N_INPUT_TRANSLITERATION_INTERNAL_DECODER_WRAPPER_INTERFACE_H_

#include <memory>
#include <string>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/transliteration.pb.h"
#include "i18n/input/transliteration/api/content_provider_interface.h"
#include "i18n/input/transliteration/api/transliterator_interface.h"
#include "util/registration/registerer.h"

namespace i18n_input {
namespace transliteration {

class DecoderWrapperInterface {
 public:
  virtual ~DecoderWrapperInterface() = default;

  // Loads one model; false means the model is skipped (the wrapper stays usable).
  virtual bool AppendModel(const proto::TransliteratorConfig& config) = 0;
  // A new transliterator for the pair, owned by the caller; null when none can be made.
  virtual std::unique_ptr<TransliteratorInterface> CreateTransliterator(
      absl::string_view source_language, absl::string_view target_language) = 0;

  // A new wrapper of the registered name of `config`'s decoder type over `content_provider` (may
  // be null: files are then read from disk). Null with an ERROR line when the type has no
  // wrapper name or no wrapper is registered under it.
  static std::unique_ptr<DecoderWrapperInterface> Create(
      const proto::TransliteratorConfig& config, const ContentProviderInterface* content_provider);
};

// The registry of decoder wrappers; a creator takes the (not owned) content provider.
using DecoderWrapperInterfaceRegisterer =
    util_registration::FactoryRegisterer<DecoderWrapperInterface*, const ContentProviderInterface*>;

// For tests: while an object lives, `type` maps to the wrapper registered as `name` instead of
// its own wrapper name. Objects nest; each restores the mapping it replaced.
class ScopedDecoderWrapperNameForTesting {
 public:
  ScopedDecoderWrapperNameForTesting(proto::TransliteratorType type, absl::string_view name);
  ~ScopedDecoderWrapperNameForTesting();
  ScopedDecoderWrapperNameForTesting(const ScopedDecoderWrapperNameForTesting&) = delete;
  ScopedDecoderWrapperNameForTesting& operator=(const ScopedDecoderWrapperNameForTesting&) = delete;

 private:
  proto::TransliteratorType type_;
  bool had_previous_;
  std::string previous_;
};

}  // namespace transliteration
}  // namespace i18n_input

#endif  // I18N_INPUT_TRANSLITERATION_INTERNAL_DECODER_WRAPPER_INTERFACE_H_
