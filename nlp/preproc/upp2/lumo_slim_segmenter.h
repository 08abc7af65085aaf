// Word segmenters of the universal preprocessor, and the process-wide slim segmenter over the
// mobile word segmenter of the translation road.
//
//   std::vector<std::string> words;
//   LUMOSlimSegmenter::Get()->Segment("東京大学", &words);
//
// The slim segmenter is made on first use and never destroyed; it is also registered as
// "CHINESE_LUMO_SLIM", "JAPANESE_LUMO_SLIM", "KOREAN_LUMO_SLIM" and "THAI_LUMO_SLIM" in the
// registry of segmenter creators (each creator answers the shared instance, which the caller
// must not delete). A segmenter whose model is not valid stops the process when the instance is
// made. Segment is const and thread-safe.
#ifndef NLP_PREPROC_UPP2_LUMO_SLIM_SEGMENTER_H_
#define NLP_PREPROC_UPP2_LUMO_SLIM_SEGMENTER_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "nlp/lumo/components/segmentation/mobile/segmenter_for_translate.h"
#include "util/registration/registerer.h"

namespace nlp {
namespace universal_preprocessor {

// A word segmenter: fills `tokens` (not null; emptied first) with the words of `text` in order.
class SegmenterInterface {
 public:
  virtual ~SegmenterInterface() = default;
  virtual void Segment(absl::string_view text, std::vector<std::string>* tokens) const = 0;
};

using SegmenterInterfaceRegisterer = util_registration::FactoryRegisterer<SegmenterInterface*>;

class LUMOSlimSegmenter : public SegmenterInterface {
 public:
  using SegmenterMaker = std::function<std::unique_ptr<nlp_lumo::mobile::SegmenterInterface>()>;

  // Over a new nlp_lumo::mobile::SegmenterForTranslate, or what the maker installed for tests
  // makes. Stops the process when the segmenter is not valid.
  LUMOSlimSegmenter();
  // Over `segmenter` (not null); stops the process when it is not valid.
  explicit LUMOSlimSegmenter(std::unique_ptr<nlp_lumo::mobile::SegmenterInterface> segmenter);

  // The process-wide instance, made on first call.
  static const LUMOSlimSegmenter* Get();

  // Tests only: the segmenter the process-wide instance will wrap. Must be called before the
  // instance is made (before the first segment component is initialised).
  static void SetSegmenterMakerForTesting(SegmenterMaker maker);

  void Segment(absl::string_view text, std::vector<std::string>* tokens) const override;

 private:
  std::unique_ptr<nlp_lumo::mobile::SegmenterInterface> segmenter_;
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_LUMO_SLIM_SEGMENTER_H_
