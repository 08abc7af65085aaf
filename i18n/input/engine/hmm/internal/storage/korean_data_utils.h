// KoreanDataUtils: constant tables and stateless functions over the three encodings of Korean
// letters: Hangul Compatibility Jamo (U+3131..U+3163), conjoining Hangul Jamo (U+1100..U+11FF)
// and precomposed Hangul syllables (U+AC00..U+D7A3, by the Unicode syllable arithmetic).
//
//   int lead, vowel, tail;
//   KoreanDataUtils::GetJamoIndexOfHangul("\uAC01", &lead, &vowel, &tail);   // 1, 1, 1
//   KoreanDataUtils::GetHangulString(1, 1, 1);                              // "\uAC01"
//
// Jamo indices are 1-based; 0 (kInvalidIndex) means none. Texts are UTF-8; a text that is not
// valid UTF-8 is read with its bad bytes as U+FFFD. Every function answers false or an empty
// string for input of the wrong kind and logs nothing. Thread-safe: no state.
#ifndef I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_DATA_UTILS_H_
#define I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_DATA_UTILS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "absl/strings/string_view.h"

namespace i18n_input {
namespace engine {
namespace hmm {

class KoreanDataUtils {
 public:
  enum JamoType : int32_t {
    kCompatConsonant = 0,  // U+3131..U+314E
    kCompatLead = 1,       // requested kind only: a compatibility consonant read as a lead
    kCompatTail = 2,       // requested kind only: a compatibility consonant read as a tail
    kCompatVowel = 3,      // U+314F..U+3163
    kLead = 4,             // U+1100..U+1112 and the lead filler U+115F
    kTail = 5,             // U+11A8..U+11C2
    kVowel = 6,            // U+1161..U+1175 and the vowel filler U+1160
    kSingle = 7,           // any other conjoining jamo (archaic), kept as one unit
    kExtendedTail = 8,     // extended classification: any conjoining jamo not lead or vowel
    kInvalid = 9,          // not exactly one code point of the ranges above
  };

  static constexpr int32_t kFirstLeadJamo = 0x1100;
  static constexpr int32_t kLastLeadJamo = 0x1112;
  static constexpr int32_t kFirstVowelJamo = 0x1161;
  static constexpr int32_t kLastVowelJamo = 0x1175;
  static constexpr int32_t kFirstTailJamo = 0x11A8;
  static constexpr int32_t kLastTailJamo = 0x11C2;
  static constexpr int32_t kFirstHangulJamo = 0x1100;
  static constexpr int32_t kLastHangulJamo = 0x11FF;
  static constexpr int32_t kFirstCompatConsonant = 0x3131;
  static constexpr int32_t kLastCompatConsonant = 0x314E;
  static constexpr int32_t kFirstCompatVowel = 0x314F;
  static constexpr int32_t kLastCompatVowel = 0x3163;
  static constexpr int32_t kHangulMinUnicodeValue = 0xAC00;
  static constexpr int32_t kHangulMaxUnicodeValue = 0xD7A3;
  static constexpr int32_t kJamoMinUnicodeValue = 0x3131;
  static constexpr int32_t kJamoMaxUnicodeValue = 0x3163;
  static constexpr int32_t kConsonantNum = 30;
  static constexpr int32_t kMaxTailIndex = 27;
  static constexpr int32_t kInvalidIndex = 0;
  static constexpr int32_t kCompatLeadJamosSize = 20;
  static constexpr int32_t kCompatVowelJamosSize = 22;
  static constexpr int32_t kCompatTailJamosSize = 28;
  static constexpr int32_t kSingleJamoSize = 36;
  static constexpr const char* kLeadJamoFiller = "\u115F";
  static constexpr const char* kVowelJamoFiller = "\u1160";

  // Jamo texts by index; entry 0 is "". The "combined" tables hold one conjoining letter per
  // index; the plain ones write doubled and compound letters as their parts.
  static const char* const kCombinedLeadJamos[20];
  static const char* const kCombinedVowelJamos[22];
  static const char* const kCombinedTailJamos[28];
  static const char* const kLeadJamos[20];
  static const char* const kVowelJamos[22];
  static const char* const kTailJamos[28];
  static const char* const kCompatLeadJamos[20];
  static const char* const kCompatCombinedVowelJamos[22];
  static const char* const kCompatVowelJamos[22];
  static const char* const kCompatCombinedTailJamos[28];
  static const char* const kCompatTailJamos[28];
  // Lead and tail index of each compatibility consonant, by code point - U+3131 (0: cannot).
  static const int32_t kLetterToLeadConsonant[30];
  static const int32_t kLetterToTailConsonant[30];
  // Pairs of an archaic conjoining jamo and the text shown for it.
  static const char* const kSingleJamo[36];

  // True, writing `*cp`, when `text` is exactly one code point.
  static bool GetUnicodeValue(absl::string_view text, int32_t* cp);
  static bool IsHangul(absl::string_view text);
  static bool StartWithHangul(absl::string_view text);
  static bool ContainHangul(absl::string_view text);

  static JamoType GetHangulJamoType(absl::string_view text, bool extended);
  // The index of `text` read as `kind` (1, 2, 4, 5, 6, 7 or 8); false for other kinds or texts.
  static bool GetJamoIndex(absl::string_view text, int32_t kind, int32_t* index);
  static std::string GetJamoString(int32_t index, int32_t kind, bool combined);
  static std::string GetCompatJamoString(int32_t index, int32_t kind);

  static bool GetJamoIndexOfHangul(absl::string_view text, int32_t* lead, int32_t* vowel,
                                   int32_t* tail);
  static bool GetJamoIndexOfHangul(int32_t cp, int32_t* lead, int32_t* vowel, int32_t* tail);
  static std::string GetHangulString(int32_t lead, int32_t vowel, int32_t tail);
  // Appends the letters of syllable `cp` (compatibility letters when `compat`).
  static bool GetHangulToken(int32_t cp, bool compat, std::string* out);

  // One token per syllable of `word`; false at the first code point that is no syllable.
  static bool GetHangulWordToken(absl::string_view word, std::vector<std::string>* tokens,
                                 bool compat);
  // The tokens joined by `separator`; `*out` is unchanged on failure.
  static bool GetHangulWordToken(absl::string_view word, absl::string_view separator,
                                 std::string* out, bool compat);

  // All letter spellings of `text`, one alternative per choice of each code point, tokens
  // separated by " ". False when a code point is neither Hangul nor an ASCII letter or digit.
  static bool GetTokens(bool compat, absl::string_view text,
                        std::vector<std::string>* alternatives);
  static void PushToken(std::vector<std::string>* alternatives,
                        const std::vector<std::string>& choices);

  static bool GetConsonantJamoFromCompatConsonantJamo(absl::string_view letter,
                                                      std::vector<std::string>* forms);
  static bool ConvertCompatVowelJamoToVowelJamo(std::string* text);

  // UTF-8 of one code point.
  static std::string CodePointToString(int32_t cp);
};

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input

#endif  // I18N_INPUT_ENGINE_HMM_INTERNAL_STORAGE_KOREAN_DATA_UTILS_H_
