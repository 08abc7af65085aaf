// KoreanPronunciationGenerator: the input normalizer that rewrites Hangul syllables as romanised
// sound units, one per pronounced jamo, each ending with "_" and joined by spaces: 한국어 gives
// "h_ a_ n_ g_ u_ g_ eo_". Registered as the input normalizer "KoreanPronunciationGenerator".
//
// A final consonant takes its ending form ("k_" for ㄱ) unless the next syllable begins with the
// silent ㅇ, which carries the final over ("g_"). Characters other than syllables (Latin letters,
// separate jamo) pass through as one unit each.
//
// Errors: a syllable with a double final (ㄳ, ㄵ, ㄶ, ㄺ to ㅀ, ㅄ) has no units here, and the whole
// text then has no normal form: NormalizeInput answers "" and the caller uses its input.
// Thread-safety: stateless; any number of threads may call it.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_PRONUNCIATION_GENERATOR_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_PRONUNCIATION_GENERATOR_H_

#include <string>
#include <vector>

#include "absl/strings/string_view.h"
#include "i18n/input/engine/hmm/public/input_normalizer_interface.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class KoreanPronunciationGenerator : public InputNormalizerInterface {
 public:
  // The units of GetKoreanPronunciation joined by " ", or "" when it fails.
  std::string NormalizeInput(const std::string& input) const override;

  // Replaces `*units` by the units of `text`; false when a syllable has a double final.
  static bool GetKoreanPronunciation(absl::string_view text, std::vector<std::string>* units);
  // Whether syllable `code_point` begins with the silent lead ㅇ (U+C544 to U+C78F).
  static bool IsStartedWithNoSoundJamo(int code_point);
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_PRONUNCIATION_GENERATOR_H_
