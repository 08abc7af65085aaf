// HmmDecoderWrapper: the decoder wrapper of the HMM_DECODER type, registered as
// "HmmDecoderWrapper". It owns one input-engine factory; every model appended to it enrols its
// data scheme and setting scheme with that factory's data and setting managers, under the engine
// id "<source>-<target>" and the user id "default_user_id". Its transliterators each own one
// input engine and turn one word into its best conversions.
//
//   HmmDecoderWrapper wrapper(/*content_provider=*/nullptr);   // model files read from disk
//   wrapper.AppendModel(config);   // config.hmm_decoder_options: directory and scheme names
//   std::unique_ptr<TransliteratorInterface> t = wrapper.CreateTransliterator("ko", "en");
//   std::string best = t->Transliterate("한국");
//
// With a content provider, the scheme files are read through it by their file names and every
// data item by its location; the data is used in place, so the provider's bytes must outlive
// the wrapper. A setting scheme the provider does not hold fails the model, as a missing file
// does.
//
// Errors: AppendModel answers false with an ERROR line (the model is skipped; data items enrolled
// before a failing one stay enrolled). A transliterator over a pair whose settings were never
// enrolled is made all the same and gives no conversions.
//
// Ownership: transliterators refer to the wrapper's managers and must be destroyed before it.
// Thread-safety: none; models are appended on one thread, and one transliterator serves one call
// at a time.
#ifndef I18N_INPUT_TRANSLITERATION_INTERNAL_HMM_DECODER_WRAPPER_H_
#define I18N_INPUT_TRANSLITERATION_INTERNAL_HMM_DECODER_WRAPPER_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_factory.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_interface.h"
#include "i18n/input/engine/transliteration.pb.h"
#include "i18n/input/transliteration/api/content_provider_interface.h"
#include "i18n/input/transliteration/api/transliterator_interface.h"
#include "i18n/input/transliteration/internal/decoder_wrapper_interface.h"

namespace i18n_input {
namespace transliteration {

// The user id of every engine and setting of the wrapper.
inline constexpr char kDefaultUserID[] = "default_user_id";

class HmmDecoderWrapper : public DecoderWrapperInterface {
 public:
  // `content_provider` is not owned and may be null (files are then read from disk).
  explicit HmmDecoderWrapper(const ContentProviderInterface* content_provider);
  ~HmmDecoderWrapper() override;
  HmmDecoderWrapper(const HmmDecoderWrapper&) = delete;
  HmmDecoderWrapper& operator=(const HmmDecoderWrapper&) = delete;

  // Enrols the schemes named by `config.hmm_decoder_options`. False (logged) when the options
  // are missing or a scheme or data item is refused.
  bool AppendModel(const proto::TransliteratorConfig& config) override;
  // A new transliterator with its own engine for the pair's engine id; never null.
  std::unique_ptr<TransliteratorInterface> CreateTransliterator(
      absl::string_view source_language, absl::string_view target_language) override;

 private:
  // Enrols the data scheme and every data item through the content provider; true when the
  // options name no data scheme.
  bool EnrollDataSchemeByContentProvider(const proto::HmmDecoderOptions& options);
  // Enrols the setting scheme through the content provider under `engine_id`; false (logged)
  // when the provider does not hold it or it is refused.
  bool EnrollSettingSchemeByContentProvider(const proto::HmmDecoderOptions& options,
                                            const std::string& engine_id);

  engine::hmm::HmmEngineFactory engine_factory_;
  const ContentProviderInterface* const content_provider_;
};

// Turns one word into its conversions with an input engine it owns. Each call starts from an
// empty input, so calls are independent.
class HmmDecoderTransliterator : public TransliteratorInterface {
 public:
  explicit HmmDecoderTransliterator(std::unique_ptr<engine::hmm::HmmEngineInterface> engine);
  ~HmmDecoderTransliterator() override;

  // The best conversion of `input`; empty when there is none (also for an input longer than the
  // engine accepts).
  std::string Transliterate(absl::string_view input) override;
  // The first min(k, conversions) conversions, best first, with their ranking scores; empty for
  // k <= 0.
  std::vector<Result> Transliterate(absl::string_view input, int k) override;

 private:
  // Resets the engine, appends `input` as one whole string and fills the candidate list over it.
  void Decode(absl::string_view input);

  std::unique_ptr<engine::hmm::HmmEngineInterface> engine_;
};

}  // namespace transliteration
}  // namespace i18n_input

#endif  // I18N_INPUT_TRANSLITERATION_INTERNAL_HMM_DECODER_WRAPPER_H_
