/*
 * Converts Korean text between precomposed syllables, conjoining jamo and compatibility jamo, and
 * classifies and indexes single letters. Every entry point decodes UTF-8 with the local
 * CodePoints, and most single-letter functions go through GetUnicodeValue, which demands exactly
 * one code point. Syllables are split and built by arithmetic on their offset from U+AC00. Letter
 * texts come from the index-addressed tables defined here, where entry 0 is the empty text that
 * stands for an absent tail. GetTokens builds on all of this: it spells each code point as one or
 * more choices, and PushToken multiplies those choices into every combination.
 */
#include "i18n/input/engine/hmm/internal/storage/korean_data_utils.h"

#include <cstddef>
#include <utility>

#include "util/utf8/internal/rune.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// The syllable block is ordered lead-major, so each lead owns one contiguous run of this many code
// points; tail slot 0 means no tail.
constexpr int32_t kSyllablesPerLead = 588;  // 21 vowels x 28 tails
constexpr int32_t kTailsPerVowel = 28;
// Valid lead indices are 1..kLeadCount and vowel indices 1..kVowelCount; GetHangulString rejects
// anything outside them.
constexpr int32_t kLeadCount = 19;
constexpr int32_t kVowelCount = 21;

// The code points of `text`; a byte that starts no valid character reads as U+FFFD. Decoded
// here rather than through UnicodeText, which logs about invalid input.
std::vector<int32_t> CodePoints(absl::string_view text) {
  std::vector<int32_t> out;
  size_t pos = 0;
  while (pos < text.size()) {
    Rune rune;
    int length = charntorune(&rune, text.data() + pos, static_cast<int>(text.size() - pos));
    // A failed decode still advances one byte, so the loop always ends and each bad byte yields
    // exactly one code point.
    if (length <= 0) length = 1;
    out.push_back(rune);
    pos += length;
  }
  return out;
}

bool IsSyllable(int32_t cp) {
  return cp >= KoreanDataUtils::kHangulMinUnicodeValue &&
         cp <= KoreanDataUtils::kHangulMaxUnicodeValue;
}

bool IsAsciiLetterOrDigit(int32_t cp) {
  return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
}

}  // namespace

// Index i of every conjoining table is the index that GetJamoIndex and GetJamoIndexOfHangul
// produce, so lookups need no search; entry 0 is empty so tail index 0 appends nothing.
const char* const KoreanDataUtils::kCombinedLeadJamos[20] = {
    "", "\u1100", "\u1101", "\u1102", "\u1103", "\u1104", "\u1105", "\u1106", "\u1107", "\u1108",
    "\u1109", "\u110A", "\u110B", "\u110C", "\u110D", "\u110E", "\u110F", "\u1110", "\u1111",
    "\u1112",
};
const char* const KoreanDataUtils::kCombinedVowelJamos[22] = {
    "", "\u1161", "\u1162", "\u1163", "\u1164", "\u1165", "\u1166", "\u1167", "\u1168", "\u1169",
    "\u116A", "\u116B", "\u116C", "\u116D", "\u116E", "\u116F", "\u1170", "\u1171", "\u1172",
    "\u1173", "\u1174", "\u1175",
};
const char* const KoreanDataUtils::kCombinedTailJamos[28] = {
    "", "\u11A8", "\u11A9", "\u11AA", "\u11AB", "\u11AC", "\u11AD", "\u11AE", "\u11AF", "\u11B0",
    "\u11B1", "\u11B2", "\u11B3", "\u11B4", "\u11B5", "\u11B6", "\u11B7", "\u11B8", "\u11B9",
    "\u11BA", "\u11BB", "\u11BC", "\u11BD", "\u11BE", "\u11BF", "\u11C0", "\u11C1", "\u11C2",
};
// Same indices as the combined tables, but an entry may be spelled as two code points, one per
// part, so tokens built from these can hold more letters than the syllable shows.
const char* const KoreanDataUtils::kLeadJamos[20] = {
    "", "\u1100", "\u1100\u1100", "\u1102", "\u1103", "\u1103\u1103", "\u1105", "\u1106", "\u1107",
    "\u1107\u1107", "\u1109", "\u1109\u1109", "\u110B", "\u110C", "\u110C\u110C", "\u110E",
    "\u110F", "\u1110", "\u1111", "\u1112",
};
const char* const KoreanDataUtils::kVowelJamos[22] = {
    "", "\u1161", "\u1162", "\u1163", "\u1164", "\u1165", "\u1166", "\u1167", "\u1168", "\u1169",
    "\u1169\u1161", "\u1169\u1162", "\u1169\u1175", "\u116D", "\u116E", "\u116E\u1165",
    "\u116E\u1166", "\u116E\u1175", "\u1172", "\u1173", "\u1173\u1175", "\u1175",
};
const char* const KoreanDataUtils::kTailJamos[28] = {
    "", "\u11A8", "\u11A8\u11A8", "\u11A8\u11BA", "\u11AB", "\u11AB\u11BD", "\u11AB\u11C2",
    "\u11AE", "\u11AF", "\u11AF\u11A8", "\u11AF\u11B7", "\u11AF\u11B8", "\u11AF\u11BA",
    "\u11AF\u11C0", "\u11AF\u11C1", "\u11AF\u11C2", "\u11B7", "\u11B8", "\u11B8\u11BA", "\u11BA",
    "\u11BA\u11BA", "\u11BC", "\u11BD", "\u11BE", "\u11BF", "\u11C0", "\u11C1", "\u11C2",
};
// Compatibility counterparts with the same indexing: the Combined variants give one letter per
// index and serve GetCompatJamoString, while the others split compound vowels and tails and serve
// GetHangulToken.
const char* const KoreanDataUtils::kCompatLeadJamos[20] = {
    "", "\u3131", "\u3132", "\u3134", "\u3137", "\u3138", "\u3139", "\u3141", "\u3142", "\u3143",
    "\u3145", "\u3146", "\u3147", "\u3148", "\u3149", "\u314A", "\u314B", "\u314C", "\u314D",
    "\u314E",
};
const char* const KoreanDataUtils::kCompatCombinedVowelJamos[22] = {
    "", "\u314F", "\u3150", "\u3151", "\u3152", "\u3153", "\u3154", "\u3155", "\u3156", "\u3157",
    "\u3158", "\u3159", "\u315A", "\u315B", "\u315C", "\u315D", "\u315E", "\u315F", "\u3160",
    "\u3161", "\u3162", "\u3163",
};
const char* const KoreanDataUtils::kCompatVowelJamos[22] = {
    "", "\u314F", "\u3150", "\u3151", "\u3152", "\u3153", "\u3154", "\u3155", "\u3156", "\u3157",
    "\u3157\u314F", "\u3157\u3150", "\u3157\u3163", "\u315B", "\u315C", "\u315C\u3153",
    "\u315C\u3154", "\u315C\u3163", "\u3160", "\u3161", "\u3161\u3163", "\u3163",
};
const char* const KoreanDataUtils::kCompatCombinedTailJamos[28] = {
    "", "\u3131", "\u3132", "\u3133", "\u3134", "\u3135", "\u3136", "\u3137", "\u3139", "\u313A",
    "\u313B", "\u313C", "\u313D", "\u313E", "\u313F", "\u3140", "\u3141", "\u3142", "\u3144",
    "\u3145", "\u3146", "\u3147", "\u3148", "\u314A", "\u314B", "\u314C", "\u314D", "\u314E",
};
const char* const KoreanDataUtils::kCompatTailJamos[28] = {
    "", "\u3131", "\u3132", "\u3131\u3145", "\u3134", "\u3134\u3148", "\u3134\u314E", "\u3137",
    "\u3139", "\u3139\u3131", "\u3139\u3141", "\u3139\u3142", "\u3139\u3145", "\u3139\u314C",
    "\u3139\u314D", "\u3139\u314E", "\u3141", "\u3142", "\u3142\u3145", "\u3145", "\u3146",
    "\u3147", "\u3148", "\u314A", "\u314B", "\u314C", "\u314D", "\u314E",
};
// Read as consecutive pairs: each even slot holds a conjoining jamo and the following odd slot its
// display text; GetCompatJamoString scans them in order and takes the first match.
const char* const KoreanDataUtils::kSingleJamo[36] = {
    "\u111A", "\u3140",
    "\u113C", "\u113C",
    "\u113E", "\u113E",
    "\u1140", "\u317F",
    "\u114C", "\u3181",
    "\u114E", "\u114E",
    "\u1150", "\u1150",
    "\u1154", "\u1154",
    "\u1155", "\u1155",
    "\u1159", "\u3186",
    "\u115D", "\u3136",
    "\u1183", "\u1183",
    "\u1194", "\u318C",
    "\u119E", "\u318D",
    "\u11EB", "\u317F",
    "\u11F0", "\u3181",
    "\u11F9", "\u3186",
    "\u11CE", "\u316A",
};

// Indexed by a compatibility consonant minus U+3131, covering U+3131..U+314E; a zero means the
// letter cannot be a lead (or, in the next table, a tail), and GetJamoIndex turns that zero into
// failure, so U+3133 has tail 3 but no lead.
const int32_t KoreanDataUtils::kLetterToLeadConsonant[30] = {
    1, 2, 0, 3, 0, 0, 4, 5, 6, 0, 0, 0, 0, 0, 0, 0, 7, 8, 9, 0, 10, 11, 12, 13, 14, 15, 16, 17,
    18, 19,
};
const int32_t KoreanDataUtils::kLetterToTailConsonant[30] = {
    1, 2, 3, 4, 5, 6, 7, 0, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0, 18, 19, 20, 21, 22, 0, 23,
    24, 25, 26, 27,
};

std::string KoreanDataUtils::CodePointToString(int32_t cp) {
  // UTFmax bytes hold any single encoded rune, and runetochar reports how many it wrote, so the
  // string gets only the encoded bytes.
  char buffer[UTFmax];
  Rune rune = cp;
  int length = runetochar(buffer, &rune);
  return std::string(buffer, length);
}

bool KoreanDataUtils::GetUnicodeValue(absl::string_view text, int32_t* cp) {
  // More than UTFmax bytes cannot be a single code point, so decoding is skipped; a lone invalid
  // byte still decodes to one code point and passes, leaving range checks to callers.
  if (text.empty() || text.size() > UTFmax) return false;
  std::vector<int32_t> cps = CodePoints(text);
  if (cps.size() != 1) return false;
  *cp = cps[0];
  return true;
}

bool KoreanDataUtils::IsHangul(absl::string_view text) {
  int32_t cp;
  return GetUnicodeValue(text, &cp) && IsSyllable(cp);
}

bool KoreanDataUtils::StartWithHangul(absl::string_view text) {
  // Only the first UTFmax bytes are decoded, enough for the first code point without scanning the
  // rest; empty text gives false.
  std::vector<int32_t> cps = CodePoints(text.substr(0, UTFmax));
  return !cps.empty() && IsSyllable(cps[0]);
}

bool KoreanDataUtils::ContainHangul(absl::string_view text) {
  // Only precomposed syllables count; a lone compatibility or conjoining jamo does not.
  for (int32_t cp : CodePoints(text)) {
    if (IsSyllable(cp)) return true;
  }
  return false;
}

KoreanDataUtils::JamoType KoreanDataUtils::GetHangulJamoType(absl::string_view text,
                                                             bool extended) {
  int32_t cp;
  if (!GetUnicodeValue(text, &cp)) return kInvalid;
  // Outside the conjoining block only compatibility letters are recognised; syllables and
  // everything else are kInvalid.
  if (cp < kFirstHangulJamo || cp > kLastHangulJamo) {
    if (cp >= kFirstCompatConsonant && cp <= kLastCompatConsonant) return kCompatConsonant;
    if (cp >= kFirstCompatVowel && cp <= kLastCompatVowel) return kCompatVowel;
    return kInvalid;
  }
  // Order matters: leads with the lead filler are tested first and vowels with the vowel filler
  // next, so with `extended` every remaining conjoining jamo becomes kExtendedTail; without it
  // only U+11A8..U+11C2 are kTail and the rest, such as U+1113, are kSingle.
  if (cp <= kLastLeadJamo || cp == 0x115F) return kLead;
  if (cp == 0x1160 || (cp >= kFirstVowelJamo && cp <= kLastVowelJamo)) return kVowel;
  if (extended) return kExtendedTail;
  if (cp >= kFirstTailJamo && cp <= kLastTailJamo) return kTail;
  return kSingle;
}

bool KoreanDataUtils::GetJamoIndex(absl::string_view text, int32_t kind, int32_t* index) {
  int32_t cp;
  if (!GetUnicodeValue(text, &cp)) return false;
  int32_t result = kInvalidIndex;
  switch (kind) {
    // A table value of zero leaves result at kInvalidIndex, which fails below.
    case kCompatLead:
    case kCompatTail:
      if (cp < kFirstCompatConsonant || cp > kLastCompatConsonant) return false;
      result = kind == kCompatLead ? kLetterToLeadConsonant[cp - kFirstCompatConsonant]
                                   : kLetterToTailConsonant[cp - kFirstCompatConsonant];
      break;
    case kLead:
      // Each offset makes the first jamo of its range index 1: U+1100 - 0x10FF, U+11A8 - 0x11A7
      // and U+1161 - 0x1160 all give 1. The lead filler U+115F lies outside the lead range and
      // gets no index.
      if (cp >= kFirstLeadJamo && cp <= kLastLeadJamo) result = cp - 0x10FF;
      break;
    case kTail:
      if (cp >= kFirstTailJamo && cp <= kLastTailJamo) result = cp - 0x11A7;
      break;
    case kVowel:
      if (cp >= kFirstVowelJamo && cp <= kLastVowelJamo) result = cp - 0x1160;
      break;
    // Single and extended-tail indices reuse the lead and tail offsets but accept only code points
    // GetHangulJamoType puts in that kind: U+111A gives 27 and U+11FF gives 0x58.
    case kSingle:
      if (GetHangulJamoType(text, false) == kSingle) result = cp - 0x10FF;
      break;
    case kExtendedTail:
      if (GetHangulJamoType(text, true) == kExtendedTail) result = cp - 0x11A7;
      break;
    // kCompatConsonant, kCompatVowel and kInvalid have no index.
    default:
      return false;
  }
  if (result == kInvalidIndex) return false;
  *index = result;
  return true;
}

// Inverse of GetJamoIndex per kind: lead, tail and vowel go through the tables, with `combined`
// choosing one conjoining letter over a split spelling, while kSingle and kExtendedTail add the
// offset back and ignore `combined`.
std::string KoreanDataUtils::GetJamoString(int32_t index, int32_t kind, bool combined) {
  switch (kind) {
    case kLead:
      if (index < 0 || index >= 20) return "";
      return combined ? kCombinedLeadJamos[index] : kLeadJamos[index];
    case kTail:
      if (index < 0 || index >= 28) return "";
      return combined ? kCombinedTailJamos[index] : kTailJamos[index];
    case kVowel:
      if (index < 0 || index >= 22) return "";
      return combined ? kCombinedVowelJamos[index] : kVowelJamos[index];
    case kSingle:
      // Index 0 and indices past U+11FF give empty; any other index is accepted, so 20 gives
      // U+1113.
      if (index <= 0 || 0x10FF + index > kLastHangulJamo) return "";
      return CodePointToString(0x10FF + index);
    case kExtendedTail:
      if (index <= 0 || 0x11A7 + index > kLastHangulJamo) return "";
      return CodePointToString(0x11A7 + index);
    default:
      return "";
  }
}

std::string KoreanDataUtils::GetCompatJamoString(int32_t index, int32_t kind) {
  switch (kind) {
    case kLead:
      // Tails and vowels below come from the Combined compatibility tables, so each result is one
      // letter even for compound jamo.
      return index >= 0 && index < kCompatLeadJamosSize ? kCompatLeadJamos[index] : "";
    case kTail:
      return index >= 0 && index < kCompatTailJamosSize ? kCompatCombinedTailJamos[index] : "";
    case kVowel:
      return index >= 0 && index < kCompatVowelJamosSize ? kCompatCombinedVowelJamos[index]
                                                         : "";
    // The index is turned back into its conjoining jamo and looked up in the pair table: 27 is
    // U+111A, whose partner is U+3140, while U+1113 (index 20) has no pair and yields empty.
    case kSingle: {
      if (index <= 0 || 0x10FF + index > kLastHangulJamo) return "";
      const std::string jamo = CodePointToString(0x10FF + index);
      // Stepping by two with i + 1 < size keeps every partner read inside the table.
      for (int i = 0; i + 1 < kSingleJamoSize; i += 2) {
        if (jamo == kSingleJamo[i]) return kSingleJamo[i + 1];
      }
      return "";
    }
    default:
      return "";
  }
}

bool KoreanDataUtils::GetJamoIndexOfHangul(absl::string_view text, int32_t* lead,
                                           int32_t* vowel, int32_t* tail) {
  int32_t cp;
  return GetUnicodeValue(text, &cp) && GetJamoIndexOfHangul(cp, lead, vowel, tail);
}

bool KoreanDataUtils::GetJamoIndexOfHangul(int32_t cp, int32_t* lead, int32_t* vowel,
                                           int32_t* tail) {
  if (!IsSyllable(cp)) return false;
  // For U+D7A3 the offset is 11171: 11171 / 588 = 18 gives lead 19; 11171 / 28 = 398 and 398 % 21
  // = 20 gives vowel 21; 11171 % 28 = 27 is the tail. Lead and vowel are shifted to 1-based, while
  // the tail stays 0-based so 0 means none.
  const int32_t offset = cp - kHangulMinUnicodeValue;
  *lead = offset / kSyllablesPerLead + 1;
  *vowel = (offset / kTailsPerVowel) % kVowelCount + 1;
  *tail = offset % kTailsPerVowel;
  return true;
}

std::string KoreanDataUtils::GetHangulString(int32_t lead, int32_t vowel, int32_t tail) {
  // These checks keep the sum inside U+AC00..U+D7A3; (1, 1, 1) gives U+AC00 + 0 + 0 + 1 = U+AC01.
  if (lead < 1 || lead > kLeadCount || vowel < 1 || vowel > kVowelCount || tail < 0 ||
      tail >= kTailsPerVowel) {
    return "";
  }
  return CodePointToString(kHangulMinUnicodeValue + (lead - 1) * kSyllablesPerLead +
                           (vowel - 1) * kTailsPerVowel + tail);
}

// Appends without clearing `out`, and tail 0 adds nothing. In compat mode the lead is one letter
// while vowel and tail come from the split tables, so U+AD10 gives four letters.
bool KoreanDataUtils::GetHangulToken(int32_t cp, bool compat, std::string* out) {
  int32_t lead, vowel, tail;
  if (!GetJamoIndexOfHangul(cp, &lead, &vowel, &tail)) return false;
  if (compat) {
    out->append(kCompatLeadJamos[lead]).append(kCompatVowelJamos[vowel]);
    out->append(kCompatTailJamos[tail]);
  } else {
    out->append(kLeadJamos[lead]).append(kVowelJamos[vowel]).append(kTailJamos[tail]);
  }
  return true;
}

bool KoreanDataUtils::GetHangulWordToken(absl::string_view word,
                                         std::vector<std::string>* tokens, bool compat) {
  // Each token is pushed as soon as it is made, so existing contents stay and a failure leaves the
  // tokens before the bad code point in place; an empty word succeeds adding nothing.
  for (int32_t cp : CodePoints(word)) {
    std::string token;
    if (!GetHangulToken(cp, compat, &token)) return false;
    tokens->push_back(std::move(token));
  }
  return true;
}

bool KoreanDataUtils::GetHangulWordToken(absl::string_view word, absl::string_view separator,
                                         std::string* out, bool compat) {
  // Built in locals so `*out` is written only after every syllable succeeded.
  std::vector<std::string> tokens;
  if (!GetHangulWordToken(word, &tokens, compat)) return false;
  std::string joined;
  for (size_t i = 0; i < tokens.size(); ++i) {
    // The separator goes only between tokens, so a single syllable gives its token alone.
    if (i > 0) joined.append(separator.data(), separator.size());
    joined += tokens[i];
  }
  *out = std::move(joined);
  return true;
}

bool KoreanDataUtils::GetTokens(bool compat, absl::string_view text,
                                std::vector<std::string>* alternatives) {
  // Cleared first, but on a false return it keeps the combinations built from code points before
  // the rejected one.
  alternatives->clear();
  for (int32_t cp : CodePoints(text)) {
    std::vector<std::string> choices;
    if (IsSyllable(cp)) {
      std::string token;
      // The return value is ignored because IsSyllable, the only check GetHangulToken makes,
      // already holds.
      GetHangulToken(cp, compat, &token);
      choices.push_back(std::move(token));
    } else if (cp >= kJamoMinUnicodeValue && cp <= kJamoMaxUnicodeValue) {
      // The range covers compatibility consonants and vowels; in compat mode the letter stands for
      // itself.
      if (compat) {
        choices.push_back(CodePointToString(cp));
      } else {
        // A consonant yields its lead form, its tail form or both as separate choices, so U+3131
        // doubles the alternatives; a vowel yields none and is later skipped.
        GetConsonantJamoFromCompatConsonantJamo(CodePointToString(cp), &choices);
      }
    } else if (cp < 256 && IsAsciiLetterOrDigit(cp)) {
      // ASCII letters and digits pass through as one choice.
      choices.push_back(CodePointToString(cp));
    } else {
      // Any other code point, punctuation included, rejects the whole text.
      return false;
    }
    // A letter with no spelling (a compatibility vowel without `compat`) is skipped.
    PushToken(alternatives, choices);
  }
  return true;
}

void KoreanDataUtils::PushToken(std::vector<std::string>* alternatives,
                                const std::vector<std::string>& choices) {
  // Extends every alternative by every choice, giving n * k alternatives; empty choices change
  // nothing, and the first call copies the choices so no alternative starts with a space.
  if (choices.empty()) return;
  if (alternatives->empty()) {
    *alternatives = choices;
    return;
  }
  const size_t n = alternatives->size();
  const size_t k = choices.size();
  // Reserving the final count up front keeps the copying loop from reallocating as it grows.
  alternatives->reserve(n * k);
  // The n existing entries are repeated into k blocks of n, then block j gets choice j appended:
  // ['L', 'T'] with choices ['L', 'T'] gives 'L L', 'T L', 'L T', 'T T', so the newest code point
  // varies slowest.
  for (size_t j = 1; j < k; ++j) {
    for (size_t i = 0; i < n; ++i) alternatives->push_back((*alternatives)[i]);
  }
  for (size_t j = 0; j < k; ++j) {
    for (size_t i = 0; i < n; ++i) {
      (*alternatives)[j * n + i].append(" ").append(choices[j]);
    }
  }
}

bool KoreanDataUtils::GetConsonantJamoFromCompatConsonantJamo(absl::string_view letter,
                                                              std::vector<std::string>* forms) {
  // Cleared first; the lead form is pushed before the tail form, U+3133 gets only its tail
  // spelling split into two conjoining jamo, and a compatibility vowel gets nothing and false.
  forms->clear();
  int32_t index;
  if (GetJamoIndex(letter, kCompatLead, &index)) forms->push_back(kLeadJamos[index]);
  if (GetJamoIndex(letter, kCompatTail, &index)) forms->push_back(kTailJamos[index]);
  return !forms->empty();
}

bool KoreanDataUtils::ConvertCompatVowelJamoToVowelJamo(std::string* text) {
  int32_t cp;
  // Both vowel blocks are 21 code points long and mapped by one shift: U+314F - 0x1FEE = U+1161
  // and U+3163 - 0x1FEE = U+1175. On false `*text` is left untouched.
  if (!GetUnicodeValue(*text, &cp) || cp < kFirstCompatVowel || cp > kLastCompatVowel) {
    return false;
  }
  *text = CodePointToString(cp - 0x1FEE);
  return true;
}

}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
