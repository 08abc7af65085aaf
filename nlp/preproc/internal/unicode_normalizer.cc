/*
 * Builds the two lookup tables behind UnicodeNormalizer and runs text through them. The
 * one-character map is filled from fixed code-point tables: some runs take ICU's NFKC or NFKD form
 * of the single character, native digits become ASCII digits, removed marks map to the empty
 * string, and the rest carry explicit replacements. The two-character map holds
 * kana-plus-sound-mark pairs composed with NFKC or NFC, plus one doubled-wordspace entry.
 * NormalizeString first composes pairs greedily from left to right, then maps each resulting code
 * point once. Both maps are built lazily in function-local statics and are never freed.
 */
#include "nlp/preproc/internal/unicode_normalizer.h"

#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "i18n/icu/error_code.h"
#include "i18n/utf8/encodingutils.h"
#include "unicode/normalizer2.h"
#include "unicode/unistr.h"

namespace nlp {
namespace {

// An inclusive range of code points: each entry has first <= last, and the builders visit first
// through last.
struct Run {
  int first;
  int last;
};

// Keys replaced by their NFKC form.
constexpr Run kCompatibilityKeys[] = {
    {0x00A0, 0x00A0},   {0x00B5, 0x00B5},   {0x017F, 0x017F},   {0x037E, 0x037E},
    {0x03D0, 0x03D6},   {0x03F0, 0x03F2},   {0x03F4, 0x03F5},   {0x03F9, 0x03F9},
    {0x0587, 0x0587},   {0x0675, 0x0678},   {0x0958, 0x095F},   {0x09DC, 0x09DD},
    {0x09DF, 0x09DF},   {0x0A33, 0x0A33},   {0x0A36, 0x0A36},   {0x0A59, 0x0A5B},
    {0x0A5E, 0x0A5E},   {0x0EB3, 0x0EB3},   {0x0EDC, 0x0EDD},   {0x0F0C, 0x0F0C},
    {0x2000, 0x200A},   {0x2024, 0x2024},   {0x205F, 0x205F},   {0x2126, 0x2126},
    {0x213C, 0x213F},   {0x3000, 0x3000},   {0xFB00, 0xFB04},   {0xFB06, 0xFB06},
    {0xFB13, 0xFB17},   {0xFB1D, 0xFB1D},   {0xFB20, 0xFB36},   {0xFB38, 0xFB3C},
    {0xFB3E, 0xFB3E},   {0xFB40, 0xFB41},   {0xFB43, 0xFB44},   {0xFB46, 0xFBA3},
    {0xFBA6, 0xFBAF},   {0xFBD3, 0xFC5D},   {0xFC64, 0xFCF1},   {0xFCF5, 0xFD3D},
    {0xFD50, 0xFD8F},   {0xFD92, 0xFDC7},   {0xFDF0, 0xFDF9},   {0xFE33, 0xFE33},
    {0xFE35, 0xFE38},   {0xFE50, 0xFE50},   {0xFE52, 0xFE52},   {0xFE54, 0xFE57},
    {0xFE59, 0xFE5C},   {0xFE5F, 0xFE66},   {0xFE68, 0xFE6B},   {0xFE80, 0xFEFC},
    {0xFF01, 0xFF63},   {0xFF66, 0xFF9F},   {0xFFE0, 0xFFE2},   {0xFFE4, 0xFFE6},
    {0xFFE8, 0xFFEE},   {0x1D6A8, 0x1D6C0}, {0x1D6C2, 0x1D6DA}, {0x1D6DC, 0x1D6F2},
    {0x1D6F5, 0x1D6FA}, {0x1D6FC, 0x1D714}, {0x1D716, 0x1D734}, {0x1D736, 0x1D74E},
    {0x1D750, 0x1D76E}, {0x1D770, 0x1D788}, {0x1D78A, 0x1D798}, {0x1D79A, 0x1D7A8},
    {0x1D7AA, 0x1D7C2}, {0x1D7C4, 0x1D7CB},
};

// Keys replaced by their NFKD form: the canonical decomposition, left uncomposed.
constexpr Run kDecompositionKeys[] = {
    {0x06C0, 0x06C0}, {0x06C2, 0x06C2}, {0x06D3, 0x06D3}, {0x0929, 0x0929}, {0x0931, 0x0931},
    {0x0934, 0x0934}, {0x0B94, 0x0B94}, {0x0BCA, 0x0BCC}, {0x0C48, 0x0C48}, {0x0CC0, 0x0CC0},
    {0x0CC7, 0x0CC8}, {0x0CCA, 0x0CCB}, {0x0D4A, 0x0D4C}, {0x1026, 0x1026}, {0xFBA4, 0xFBA5},
    {0xFBB0, 0xFBB1},
};

// Native digits; `value` is the digit of `first`, the run counts up from it.
struct DigitRun {
  int first;
  int last;
  int value;
};
// Only members of a run are mapped, so 0x09E8, which lies between {0x09E6, 0x09E7} and {0x09E9,
// 0x09EF}, passes through unchanged; in the second run 0x09EB becomes '0' + 3 + 2 = '5'.
constexpr DigitRun kNativeDigits[] = {
    {0x0660, 0x0669, 0}, {0x06F0, 0x06F9, 0}, {0x0966, 0x096F, 0}, {0x09E6, 0x09E7, 0},
    {0x09E9, 0x09EF, 3}, {0x0A66, 0x0A6F, 0}, {0x0AE6, 0x0AEF, 0}, {0x0BE6, 0x0BEF, 0},
    {0x0C66, 0x0C6F, 0}, {0x0CE6, 0x0CEF, 0}, {0x0D66, 0x0D6F, 0}, {0x0E50, 0x0E59, 0},
    {0x0ED0, 0x0ED9, 0}, {0x0F20, 0x0F29, 0}, {0x1040, 0x1049, 0}, {0x1090, 0x1099, 0},
    {0x17E0, 0x17E9, 0},
};

// Diacritics, tatweel, joiners and similar marks that matching ignores.
constexpr Run kRemovedKeys[] = {
    {0x02C4, 0x02C4}, {0x02C6, 0x02C8}, {0x02CD, 0x02CD}, {0x0300, 0x0303}, {0x030E, 0x030E},
    {0x0331, 0x0332}, {0x0342, 0x0345}, {0x037A, 0x037A}, {0x0384, 0x0385}, {0x0559, 0x055B},
    {0x055E, 0x055F}, {0x0610, 0x0615}, {0x0640, 0x0640}, {0x064B, 0x065E}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E8}, {0x06EA, 0x06ED}, {0x093D, 0x093D}, {0x0950, 0x0954},
    {0x0F04, 0x0F07}, {0x0F34, 0x0F37}, {0x1FBD, 0x1FC1}, {0x1FCD, 0x1FCF}, {0x1FDD, 0x1FDF},
    {0x1FED, 0x1FEF}, {0x1FFD, 0x1FFE}, {0x200C, 0x200D},
};

// A run of keys with a fixed replacement of up to three code points (unused ones are 0), or,
// when `shift` is set, a run mapped element by element onto the run that starts at to[0].
struct Replacement {
  int first;
  int last;
  // Without shift, every member gets the same text: the non-zero targets in order. A zero target
  // is never emitted.
  int to[3];
  // With shift, only to[0] is read, and member first + k maps to to[0] + k.
  bool shift;
};

// Shifted runs keep their order: in {0x0F3A, 0x0F3B, {0x28}, true}, 0x0F3B becomes 0x28 + 1 =
// 0x29.
constexpr Replacement kAsciiLookAlikes[] = {
    {0x00A6, 0x00A6, {0x7C}, false},  {0x00AD, 0x00AD, {0x2D}, false},
    {0x00B4, 0x00B4, {0x27}, false},  {0x01C0, 0x01C0, {0x7C}, false},
    {0x01C3, 0x01C3, {0x21}, false},  {0x02B9, 0x02B9, {0x27}, false},
    {0x02BA, 0x02BA, {0x22}, false},  {0x02BB, 0x02BF, {0x27}, false},
    {0x02CA, 0x02CB, {0x27}, false},  {0x02DC, 0x02DC, {0x7E}, false},
    {0x03D7, 0x03D7, {0x26}, false},  {0x055D, 0x055D, {0x2C}, false},
    {0x0589, 0x0589, {0x2E}, false},  {0x058A, 0x058A, {0x2D}, false},
    {0x05BE, 0x05BE, {0x2D}, false},  {0x05C0, 0x05C0, {0x7C}, false},
    {0x05C3, 0x05C3, {0x3A}, false},  {0x05F3, 0x05F3, {0x27}, false},
    {0x05F4, 0x05F4, {0x22}, false},  {0x060C, 0x060C, {0x2C}, false},
    {0x060D, 0x060D, {0x2F}, false},  {0x061B, 0x061B, {0x3B}, false},
    {0x061E, 0x061E, {0x2A}, false},  {0x061F, 0x061F, {0x3F}, false},
    {0x066A, 0x066A, {0x25}, false},  {0x066B, 0x066B, {0x2E}, false},
    {0x066C, 0x066C, {0x2C}, false},  {0x066D, 0x066D, {0x2A}, false},
    {0x06D4, 0x06D4, {0x2E}, false},  {0x0964, 0x0965, {0x2E}, false},
    {0x0970, 0x0970, {0x2E}, false},  {0x09F7, 0x09F7, {0x2E}, false},
    {0x0F3A, 0x0F3B, {0x28}, true},   {0x0F3C, 0x0F3D, {0x28}, true},
    {0x104A, 0x104A, {0x2C}, false},  {0x104B, 0x104B, {0x2E}, false},
    {0x104D, 0x104D, {0x2E}, false},  {0x1360, 0x1361, {0x20}, false},
    {0x1362, 0x1362, {0x2E}, false},  {0x1363, 0x1363, {0x2C}, false},
    {0x1364, 0x1364, {0x3B}, false},  {0x1365, 0x1366, {0x3A}, false},
    {0x1367, 0x1367, {0x3F}, false},  {0x1368, 0x1368, {0x20}, false},
    {0x17D4, 0x17D5, {0x2E}, false},  {0x17D6, 0x17D6, {0x3A}, false},
    {0x200E, 0x200F, {0x20}, false},  {0x2010, 0x2015, {0x2D}, false},
    {0x2018, 0x2019, {0x27}, false},  {0x201A, 0x201A, {0x2C}, false},
    {0x201B, 0x201B, {0x27}, false},  {0x201C, 0x201F, {0x22}, false},
    {0x2032, 0x2032, {0x27}, false},  {0x2033, 0x2033, {0x22}, false},
    {0x2035, 0x2035, {0x60}, false},  {0x2036, 0x2036, {0x22}, false},
    {0x2039, 0x2039, {0x3C}, false},  {0x203A, 0x203A, {0x3E}, false},
    {0x203C, 0x203C, {0x21}, false},  {0x203E, 0x203E, {0x7E}, false},
    {0x2044, 0x2044, {0x2F}, false},  {0x2212, 0x2212, {0x2D}, false},
    {0x2215, 0x2215, {0x2F}, false},  {0x2217, 0x2217, {0x2A}, false},
    {0x2223, 0x2223, {0x7C}, false},  {0x2236, 0x2236, {0x3A}, false},
    {0x223C, 0x223C, {0x7E}, false},  {0x2303, 0x2303, {0x5E}, false},
    {0x2329, 0x2329, {0x3C}, false},  {0x232A, 0x232A, {0x3E}, false},
    {0x2758, 0x2758, {0x7C}, false},  {0x3001, 0x3001, {0x2C}, false},
    {0x3008, 0x3008, {0x3C}, false},  {0x3009, 0x3009, {0x3E}, false},
    {0x300A, 0x300B, {0x22}, false},  {0x301A, 0x301A, {0x5B}, false},
    {0x301B, 0x301B, {0x3D}, false},  {0x301C, 0x301C, {0x7E}, false},
    {0x301D, 0x301F, {0x22}, false},  {0xFB05, 0xFB05, {0x66, 0x74}, false},
    {0xFD3E, 0xFD3F, {0x28}, true},   {0xFEFF, 0xFEFF, {0x20}, false},
    {0xFF64, 0xFF64, {0x2C}, false},
};

// In {0x10A0, 0x10C5, {0x10D0}, true}, 0x10A3 maps to 0x10D3, while {0x05F1, 0x05F1, {0x05D5,
// 0x05D9}, false} expands one code point into two.
constexpr Replacement kOtherReplacements[] = {
    {0x01A9, 0x01A9, {0x03A3}, false},
    {0x0218, 0x0219, {0x015E}, true},
    {0x021A, 0x021B, {0x0162}, true},
    {0x03DB, 0x03DB, {0x03C2}, false},
    {0x05F0, 0x05F0, {0x05D5, 0x05D5}, false},
    {0x05F1, 0x05F1, {0x05D5, 0x05D9}, false},
    {0x05F2, 0x05F2, {0x05D9, 0x05D9}, false},
    {0x0F08, 0x0F08, {0x0F0B, 0x2E}, false},
    {0x0F0D, 0x0F0F, {0x0F0B, 0x2E}, false},
    {0x0F10, 0x0F10, {0x0F0B}, false},
    {0x0F11, 0x0F11, {0x0F0B, 0x2E}, false},
    {0x0F14, 0x0F14, {0x0F0B, 0x2C}, false},
    {0x10A0, 0x10C5, {0x10D0}, true},
    {0x17A3, 0x17A3, {0x17A2}, false},
    {0x17A4, 0x17A4, {0x17A2, 0x17B6}, false},
    {0x17A8, 0x17A8, {0x17A7, 0x1780}, false},
    {0x17B2, 0x17B2, {0x17B1}, false},
    {0x17D3, 0x17D3, {0x19E0}, false},
    {0x2140, 0x2140, {0x03A3}, false},
    {0x2206, 0x2206, {0x0394}, false},
    {0x220A, 0x220A, {0x03B5}, false},
    {0x220F, 0x220F, {0x03A0}, false},
    {0x2211, 0x2211, {0x03A3}, false},
    {0x221D, 0x221D, {0x03B1}, false},
    {0x226A, 0x226A, {0x00AB}, false},
    {0x226B, 0x226B, {0x00BB}, false},
    {0x27EA, 0x27EA, {0x00AB}, false},
    {0x27EB, 0x27EB, {0x00BB}, false},
    {0x2D00, 0x2D25, {0x10D0}, true},
    {0x300E, 0x300F, {0x300C}, true},
    {0x30FB, 0x30FB, {0x00B7}, false},
    {0xFB1E, 0xFB1E, {0x05BF}, false},
    {0xFB1F, 0xFB1F, {0x05D9, 0x05D9, 0x05B7}, false},
    {0xFC5E, 0xFC5E, {0x0651, 0x064C}, false},
    {0xFC5F, 0xFC5F, {0x0651, 0x064D}, false},
    {0xFC60, 0xFC60, {0x0651, 0x064E}, false},
    {0xFC61, 0xFC61, {0x0651, 0x064F}, false},
    {0xFC62, 0xFC62, {0x0651, 0x0650}, false},
    {0xFC63, 0xFC63, {0x0651, 0x0670}, false},
    {0xFCF2, 0xFCF2, {0x0651, 0x064E}, false},
    {0xFCF3, 0xFCF3, {0x0651, 0x064F}, false},
    {0xFCF4, 0xFCF4, {0x0651, 0x0650}, false},
    {0xFE70, 0xFE71, {0x064B}, false},
    {0xFE72, 0xFE72, {0x064C}, false},
    {0xFE74, 0xFE74, {0x064D}, false},
    {0xFE76, 0xFE77, {0x064E}, false},
    {0xFE78, 0xFE79, {0x064F}, false},
    {0xFE7A, 0xFE7B, {0x0650}, false},
    {0xFE7C, 0xFE7D, {0x0651}, false},
    {0xFE7E, 0xFE7F, {0x0652}, false},
    {0xFF65, 0xFF65, {0x00B7}, false},
    {0xFFA0, 0xFFA0, {0x3164}, false},
    {0xFFA1, 0xFFBE, {0x3131}, true},
    {0xFFC2, 0xFFC7, {0x314F}, true},
    {0xFFCA, 0xFFCF, {0x3155}, true},
    {0xFFD2, 0xFFD7, {0x315B}, true},
    {0xFFDA, 0xFFDC, {0x3161}, true},
    {0xFFE3, 0xFFE3, {0x00AF}, false},
    {0x1D6F3, 0x1D6F3, {0x03A3}, false},
    {0x1D6F4, 0x1D6F4, {0x0398}, false},
    {0x1D799, 0x1D799, {0x039F}, false},
};

std::string Utf8Of(int c) {
  // Four bytes hold the UTF-8 form of any code point, and the string takes exactly the byte count
  // that EncodeAsUTF8Char returns.
  char buffer[4];
  return std::string(buffer, EncodingUtils::EncodeAsUTF8Char(c, buffer));
}

std::string Utf8Of(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// The form of `text` under `normalizer`; ICU failures are internal faults, since every input
// here is a fixed, valid key of the tables.
std::string Normalized(const icu::Normalizer2& normalizer, const std::string& text) {
  zellicu::ErrorCode error;
  icu::UnicodeString result =
      normalizer.normalize(icu::UnicodeString::fromUTF8(icu::StringPiece(text)), error);
  CHECK(error.isSuccess()) << "ICU normalisation failed: " << error.errorName();
  return Utf8Of(result);
}

// Adds one key; the tables never list a key twice, which the map size (1,882) pins.
void Add(int key, std::string value, absl::flat_hash_map<int, std::string>* map) {
  // emplace keeps the first value stored for a key, so if two tables listed the same key, the
  // order of the Add calls in BuildMap would decide which value wins.
  map->emplace(key, std::move(value));
}

// Visits every code point of each inclusive run and stores the normalizer's form of that single
// character; for example, 0xFB01 from kCompatibilityKeys gives "fi" under NFKC.
void AddNormalizedRuns(const icu::Normalizer2& normalizer, const Run* runs, size_t count,
                       absl::flat_hash_map<int, std::string>* map) {
  for (size_t i = 0; i < count; ++i) {
    for (int c = runs[i].first; c <= runs[i].last; ++c) {
      Add(c, Normalized(normalizer, Utf8Of(c)), map);
    }
  }
}

// Stores one entry per code point of each run, either shifted or as the joined fixed targets; for
// example, {0x0218, 0x0219, {0x015E}, true} stores the UTF-8 of 0x015F for 0x0219.
void AddReplacements(const Replacement* runs, size_t count,
                     absl::flat_hash_map<int, std::string>* map) {
  for (size_t i = 0; i < count; ++i) {
    const Replacement& run = runs[i];
    for (int c = run.first; c <= run.last; ++c) {
      std::string value;
      if (run.shift) {
        value = Utf8Of(run.to[0] + (c - run.first));
      } else {
        for (int to : run.to) {
          if (to != 0) value += Utf8Of(to);
        }
      }
      Add(c, std::move(value), map);
    }
  }
}

// Allocates the map once and fills it in a fixed order: NFKC runs, NFKD runs, digits, removed
// keys, ASCII look-alikes, then other replacements. One error code serves both normalizer lookups
// and is checked once, after both.
absl::flat_hash_map<int, std::string>* BuildMap() {
  auto* map = new absl::flat_hash_map<int, std::string>();
  zellicu::ErrorCode error;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(error);
  const icu::Normalizer2* nfkd = icu::Normalizer2::getNFKDInstance(error);
  CHECK(error.isSuccess()) << "ICU has no NFKC/NFKD data: " << error.errorName();
  AddNormalizedRuns(*nfkc, kCompatibilityKeys, std::size(kCompatibilityKeys), map);
  AddNormalizedRuns(*nfkd, kDecompositionKeys, std::size(kDecompositionKeys), map);
  for (const DigitRun& run : kNativeDigits) {
    for (int c = run.first; c <= run.last; ++c) {
      // For each listed run, '0' + value + offset stays within '0'..'9', so every digit is a
      // single ASCII byte.
      Add(c, std::string(1, static_cast<char>('0' + run.value + (c - run.first))), map);
    }
  }
  for (const Run& run : kRemovedKeys) {
    // An empty value makes NormalizeString append nothing, so the character is dropped.
    for (int c = run.first; c <= run.last; ++c) Add(c, "", map);
  }
  AddReplacements(kAsciiLookAlikes, std::size(kAsciiLookAlikes), map);
  AddReplacements(kOtherReplacements, std::size(kOtherReplacements), map);
  return map;
}

// Half-width katakana that take the voiced sound mark U+FF9E.
constexpr Run kHalfWidthVoiced[] = {{0xFF73, 0xFF73}, {0xFF76, 0xFF84}, {0xFF8A, 0xFF8E}};
// Full-width katakana and hiragana that take the voiced sound mark.
constexpr int kVoicedKana[] = {
    0x30A6, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3, 0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD,
    0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x3046,
    0x304B, 0x304D, 0x304F, 0x3051, 0x3053, 0x3055, 0x3057, 0x3059, 0x305B, 0x305D, 0x305F,
    0x3061, 0x3064, 0x3066, 0x3068, 0x306F, 0x3072, 0x3075, 0x3078, 0x307B,
};
// Those that also take the semi-voiced sound mark.
constexpr int kSemiVoicedKana[] = {0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB,
                                   0x306F, 0x3072, 0x3075, 0x3078, 0x307B};
constexpr int kCombiningVoiced = 0x3099;
constexpr int kCombiningSemiVoiced = 0x309A;
constexpr int kSpacingVoiced = 0x309B;
constexpr int kSpacingSemiVoiced = 0x309C;
constexpr int kEthiopicWordspace = 0x1361;

// Yields 131 entries: 21 half-width voiced pairs, 5 half-width semi-voiced pairs, 42 kana times
// two voiced marks, 10 kana times two semi-voiced marks, and the doubled wordspace.
absl::flat_hash_map<std::string, std::string>* BuildTwoCharMap() {
  auto* map = new absl::flat_hash_map<std::string, std::string>();
  zellicu::ErrorCode error;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(error);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(error);
  CHECK(error.isSuccess()) << "ICU has no NFC/NFKC data: " << error.errorName();
  for (const Run& run : kHalfWidthVoiced) {
    for (int c = run.first; c <= run.last; ++c) {
      const std::string pair = Utf8Of(c) + Utf8Of(0xFF9E);
      // NFKC both widens the half-width kana and composes it with the mark; for example, 0xFF76
      // followed by 0xFF9E becomes 0x30AC.
      map->emplace(pair, Normalized(*nfkc, pair));
    }
  }
  // Only the five half-width kana 0xFF8A..0xFF8E are paired with the half-width semi-voiced mark
  // 0xFF9F.
  for (int c = 0xFF8A; c <= 0xFF8E; ++c) {
    const std::string pair = Utf8Of(c) + Utf8Of(0xFF9F);
    map->emplace(pair, Normalized(*nfkc, pair));
  }
  // A key may use either the spacing or the combining mark, but the value always composes the kana
  // with the combining mark under NFC, so 0x30AB followed by 0x309B or by 0x3099 both give 0x30AC.
  for (int mark : {kSpacingVoiced, kCombiningVoiced}) {
    for (int kana : kVoicedKana) {
      map->emplace(Utf8Of(kana) + Utf8Of(mark),
                   Normalized(*nfc, Utf8Of(kana) + Utf8Of(kCombiningVoiced)));
    }
  }
  for (int mark : {kSpacingSemiVoiced, kCombiningSemiVoiced}) {
    for (int kana : kSemiVoicedKana) {
      map->emplace(Utf8Of(kana) + Utf8Of(mark),
                   Normalized(*nfc, Utf8Of(kana) + Utf8Of(kCombiningSemiVoiced)));
    }
  }
  // Two wordspaces in a row become "." here; a single one is left to the one-character map, which
  // turns it into a space.
  map->emplace(Utf8Of(kEthiopicWordspace) + Utf8Of(kEthiopicWordspace), ".");
  return map;
}

}  // namespace

// A function-local static is initialized once, even under concurrent first calls. The map is
// heap-allocated and never deleted, so the returned reference stays valid for the life of the
// process.
const absl::flat_hash_map<int, std::string>& UnicodeNormalizer::GetMap() {
  static const absl::flat_hash_map<int, std::string>* const map = BuildMap();
  return *map;
}

const absl::flat_hash_map<std::string, std::string>& UnicodeNormalizer::GetTwoCharMap() {
  static const absl::flat_hash_map<std::string, std::string>* const map = BuildTwoCharMap();
  return *map;
}

std::string UnicodeNormalizer::NormalizeString(absl::string_view s) {
  VLOG(1) << "s: " << s;
  const absl::flat_hash_map<std::string, std::string>& two_char_map = GetTwoCharMap();
  std::vector<int> code_points;
  EncodingUtils::DecodeUTF8(s, &code_points);
  std::string composed;
  std::string pair;
  for (size_t i = 0; i < code_points.size();) {
    pair = Utf8Of(code_points[i]);
    // Byte length of the first character. On a miss, only that character is appended, and the
    // second is tried again as the start of the next pair.
    const size_t first_length = pair.size();
    if (i + 1 < code_points.size()) {
      pair += Utf8Of(code_points[i + 1]);
      auto it = two_char_map.find(pair);
      if (it != two_char_map.end()) {
        composed += it->second;
        i += 2;
        continue;
      }
    }
    composed.append(pair, 0, first_length);
    ++i;
  }
  VLOG(1) << "r: " << composed;

  // Pass two maps each code point of `composed` exactly once and never looks its output up again,
  // so 0xFF65 stops at 0x00B7.
  const absl::flat_hash_map<int, std::string>& map = GetMap();
  EncodingUtils::DecodeUTF8(composed, &code_points);
  std::string result;
  // The reserve is only a size hint: expansions such as 0xFB01 to "fi" grow the result, and
  // dropped marks shrink it.
  result.reserve(composed.size());
  for (int c : code_points) {
    auto it = map.find(c);
    if (it != map.end()) {
      result += it->second;
    } else {
      // Characters without an entry are re-encoded from their code point.
      result += Utf8Of(c);
    }
  }
  VLOG(1) << "r: " << result;
  return result;
}

}  // namespace nlp
