#include "i18n/input/engine/hmm/internal/storage/korean_pronunciation_generator.h"

#include "absl/strings/str_join.h"
#include "i18n/input/engine/lib/internal/string_utils.h"

namespace i18n_input {
namespace engine {
namespace hmm {

namespace {

constexpr int kFirstSyllable = 0xAC00;
constexpr int kSyllableCount = 11172;
constexpr int kSyllablesPerLead = 588;  // 21 vowels x 28 tails
constexpr int kTailsPerVowel = 28;
constexpr int kFirstSilentLeadSyllable = 0xC544;  // 아
constexpr int kLastSilentLeadSyllable = 0xC78F;   // 잏

// Entry 1 + lead index, for ㄱ ㄲ ㄴ ㄷ ㄸ ㄹ ㅁ ㅂ ㅃ ㅅ ㅆ ㅇ ㅈ ㅉ ㅊ ㅋ ㅌ ㅍ ㅎ; ㅇ is silent.
constexpr const char* kLeadJamoPronunciations[20] = {
    "",   "g_", "kk_", "n_", "d_", "tt_", "r_", "m_", "b_",  "pp_",
    "s_", "ss_", "",   "j_", "jj_", "ch_", "k_", "t_", "p_", "h_"};

// Entry 1 + vowel index, for ㅏ ㅐ ㅑ ㅒ ㅓ ㅔ ㅕ ㅖ ㅗ ㅘ ㅙ ㅚ ㅛ ㅜ ㅝ ㅞ ㅟ ㅠ ㅡ ㅢ ㅣ.
constexpr const char* kVowelJamoPronunciations[22] = {
    "",    "a_",  "ae_", "ya_", "yae_", "eo_", "e_",  "yeo_", "ye_", "o_",  "wa_",
    "wae_", "oe_", "yo_", "u_",  "wo_",  "we_", "wi_", "yu_",  "eu_", "ui_", "i_"};

// Indexed by tail index, for (none) ㄱ ㄲ ㄳ ㄴ ㄵ ㄶ ㄷ ㄹ ㄺ ㄻ ㄼ ㄽ ㄾ ㄿ ㅀ ㅁ ㅂ ㅄ ㅅ ㅆ ㅇ ㅈ ㅊ ㅋ ㅌ ㅍ
// ㅎ. Double finals are empty in both tables: they have no pronunciation here.
// A final that ends the word or precedes a pronounced lead.
constexpr const char* kTailEndingJamoPronunciations[28] = {
    "",  "k_", "k_", "",   "n_", "",   "",   "t_", "l_", "",  "",  "",  "",   "",
    "",  "",   "m_", "p_", "",   "t_", "t_", "ng_", "t_", "t_", "k_", "t_", "p_", "t_"};
// A final carried over to a next syllable that begins with the silent ㅇ.
constexpr const char* kTailNotEndingJamoPronunciations[28] = {
    "",  "g_", "kk_", "",   "n_", "",  "",    "d_", "r_", "",  "",  "",  "",   "",
    "",  "",   "m_",  "b_", "",   "s_", "ss_", "ng_", "j_", "ch_", "k_", "t_", "p_", "h_"};

}  // namespace

std::string KoreanPronunciationGenerator::NormalizeInput(const std::string& input) const {
  std::vector<std::string> units;
  if (!GetKoreanPronunciation(input, &units)) return "";
  return absl::StrJoin(units, " ");
}

bool KoreanPronunciationGenerator::GetKoreanPronunciation(absl::string_view text,
                                                          std::vector<std::string>* units) {
  units->clear();
  std::vector<int> code_points;
  string_utils::SplitToUnicodePoints(text, &code_points);
  for (size_t i = 0; i < code_points.size(); ++i) {
    const int s = code_points[i] - kFirstSyllable;
    if (s < 0 || s >= kSyllableCount) {
      units->push_back(string_utils::Char32ToUtf8String(code_points[i]));
      continue;
    }
    const int lead = s / kSyllablesPerLead;
    const int vowel = (s % kSyllablesPerLead) / kTailsPerVowel;
    const int tail = s % kTailsPerVowel;
    if (*kLeadJamoPronunciations[lead + 1] != '\0') {
      units->push_back(kLeadJamoPronunciations[lead + 1]);
    }
    units->push_back(kVowelJamoPronunciations[vowel + 1]);
    if (tail == 0) continue;
    if (*kTailEndingJamoPronunciations[tail] == '\0') return false;
    const bool carried_over =
        i + 1 < code_points.size() && IsStartedWithNoSoundJamo(code_points[i + 1]);
    units->push_back(carried_over ? kTailNotEndingJamoPronunciations[tail]
                                  : kTailEndingJamoPronunciations[tail]);
  }
  return true;
}

bool KoreanPronunciationGenerator::IsStartedWithNoSoundJamo(int code_point) {
  return code_point >= kFirstSilentLeadSyllable && code_point <= kLastSilentLeadSyllable;
}

// The defining file is named by its path in the source tree, which does not depend on where the
// build runs.
static const ::util_registration::internal::StaticRegistrationToken
    kKoreanPronunciationGeneratorRegistration =
        ::util_registration::internal::RegisterStatically<InputNormalizerRegisterer>(
            "KoreanPronunciationGenerator",
            "i18n/input/engine/hmm/internal/storage/korean_pronunciation_generator.cc",
            ::util_registration::ClassRegisterer<InputNormalizerInterface>::Create<
                KoreanPronunciationGenerator>);

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
