// Writes the gennorm2 source rules of the "n4m" matching normalisation from the Unicode data of
// the ICU on this machine:
//
//   generate_n4m_rules > n4m.txt
//
// The rules: full case folding (but U+00DF stays, U+1E9E folds to U+00DF and U+0130 to a plain
// i); compatibility decompositions only for a fixed list of characters; a few mappings of our own
// (Yiddish ligatures, Malayalam chillu, kana sound marks, bare Arabic harakat, halfwidth Hangul,
// squared forms); a set of characters removed entirely; canonical decomposition and composition
// for everything else. Unassigned code points get no rule.
#include <cstdio>
#include <string>
#include <vector>

#include "unicode/normalizer2.h"
#include "unicode/uchar.h"
#include "unicode/unistr.h"
#include "unicode/utypes.h"

namespace {

struct Range {
  UChar32 first;
  UChar32 last;
};

// Characters whose compatibility decomposition is applied.
constexpr Range kCompat[] = {
    {0x0132, 0x0133},   {0x013F, 0x0140},   {0x01C4, 0x01CC},   {0x01F1, 0x01F3},
    {0x03D2, 0x03D4},   {0x03F2, 0x03F2},   {0x03F9, 0x03F9},   {0x0675, 0x0678},
    {0x0EB3, 0x0EB3},   {0x0EDC, 0x0EDD},   {0x0F77, 0x0F77},   {0x0F79, 0x0F79},
    {0x2102, 0x2102},   {0x2107, 0x2107},   {0x210A, 0x2113},   {0x2115, 0x2115},
    {0x2119, 0x211D},   {0x2124, 0x2124},   {0x2128, 0x2128},   {0x212C, 0x212D},
    {0x212F, 0x2131},   {0x2133, 0x2139},   {0x213C, 0x213F},   {0x2145, 0x2149},
    {0x3000, 0x3000},   {0x3038, 0x303A},   {0x32FF, 0x32FF},   {0xFB20, 0xFB28},
    {0xFB4F, 0xFBB1},   {0xFBD3, 0xFC5D},   {0xFC64, 0xFCF1},   {0xFCF5, 0xFD3D},
    {0xFD50, 0xFD8F},   {0xFD92, 0xFDC7},   {0xFDF0, 0xFDF9},   {0xFE80, 0xFEFC},
    {0xFF01, 0xFF60},   {0xFF66, 0xFF9F},   {0xFFE0, 0xFFE2},   {0xFFE4, 0xFFE6},
    {0x1D400, 0x1D7FF}, {0x1F23B, 0x1F23B}, {0x1FBF0, 0x1FBF9},
};

// Characters removed entirely.
constexpr Range kRemoved[] = {
    {0x0640, 0x0640}, {0x180B, 0x180D}, {0x180F, 0x180F},   {0x200C, 0x200F},
    {0x202A, 0x202E}, {0x2066, 0x206F}, {0xFE00, 0xFE0F},   {0xFE73, 0xFE73},
    {0xE0100, 0xE01EF},
};

// Arabic harakat forms that become their bare combining marks.
constexpr Range kHarakat[] = {
    {0xFC5E, 0xFC63}, {0xFCF2, 0xFCF4}, {0xFE70, 0xFE72}, {0xFE74, 0xFE74}, {0xFE76, 0xFE7F},
};

struct Fixed {
  UChar32 code_point;
  const char* text;  // UTF-8
};

constexpr Fixed kFixed[] = {
    {0x05F0, "\u05D5\u05D5"},
    {0x05F1, "\u05D5\u05D9"},
    {0x05F2, "\u05D9\u05D9"},
    {0xFB1F, "\u05D9\u05D9\u05B7"},
    {0x0D7A, "\u0D23\u0D4D"},
    {0x0D7B, "\u0D28\u0D4D"},
    {0x0D7C, "\u0D30\u0D4D"},
    {0x0D7D, "\u0D32\u0D4D"},
    {0x0D7E, "\u0D33\u0D4D"},
    {0x0D7F, "\u0D15\u0D4D"},
    {0x309B, "\u3099"},
    {0x309C, "\u309A"},
    {0xFFE3, "\u00AF"},
    {0x1E9E, "\u00DF"},
    {0x0130, "i"},
    {0x00DF, "\u00DF"},
    {0x1F19B, "3d"},
    {0x1F19C, "2nd scr"},
    {0x1F19D, " 2k"},
    {0x1F19E, "4k"},
    {0x1F19F, "8k"},
    {0x1F1A0, " 5.1 "},
    {0x1F1A1, " 7.1 "},
    {0x1F1A2, " 22.2 "},
    {0x1F1A3, " 60p "},
    {0x1F1A4, " 120p "},
    {0x1F1A5, "d"},
    {0x1F1A6, " hc "},
    {0x1F1A7, " hdr "},
    {0x1F1A8, " hi-res "},
    {0x1F1A9, " lossless "},
    {0x1F1AA, " shv "},
    {0x1F1AB, " uhd "},
    {0x1F1AC, " vod "},
};

bool InRanges(const Range* ranges, size_t n, UChar32 c) {
  for (size_t i = 0; i < n; ++i) {
    if (c >= ranges[i].first && c <= ranges[i].last) return true;
  }
  return false;
}

template <size_t N>
bool In(const Range (&ranges)[N], UChar32 c) {
  return InRanges(ranges, N, c);
}

const icu::Normalizer2* Nfd() {
  UErrorCode status = U_ZERO_ERROR;
  return icu::Normalizer2::getNFDInstance(status);
}
const icu::Normalizer2* Nfkd() {
  UErrorCode status = U_ZERO_ERROR;
  return icu::Normalizer2::getNFKDInstance(status);
}

// One step of the mapping of a single code point.
icu::UnicodeString MapOnce(UChar32 c) {
  if (In(kRemoved, c)) return icu::UnicodeString();
  for (const Fixed& f : kFixed) {
    if (f.code_point == c) return icu::UnicodeString::fromUTF8(f.text);
  }
  icu::UnicodeString s(c);
  UErrorCode status = U_ZERO_ERROR;
  if (In(kHarakat, c)) {
    icu::UnicodeString d = Nfkd()->normalize(s, status);
    icu::UnicodeString bare;
    for (int32_t i = 0; i < d.length(); i = d.moveIndex32(i, 1)) {
      UChar32 m = d.char32At(i);
      if (m != 0x20 && m != 0x640) bare.append(m);
    }
    return bare;
  }
  if (c >= 0xFFA0 && c <= 0xFFDC) {
    // Halfwidth Hangul letters become the compatibility jamo of the same name.
    char name[128];
    u_charName(c, U_UNICODE_CHAR_NAME, name, sizeof(name), &status);
    std::string n(name);
    const std::string prefix = "HALFWIDTH ";
    if (U_SUCCESS(status) && n.compare(0, prefix.size(), prefix) == 0) {
      UChar32 full = u_charFromName(U_UNICODE_CHAR_NAME, n.substr(prefix.size()).c_str(), &status);
      if (U_SUCCESS(status)) return icu::UnicodeString(full);
    }
    return s;
  }
  if (In(kCompat, c)) s = Nfkd()->normalize(s, status);
  return s.foldCase(U_FOLD_CASE_DEFAULT);
}

// The full mapping: the one-step mapping applied until nothing changes, in canonical
// decomposition.
icu::UnicodeString Map(UChar32 c) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString current = Nfd()->normalize(MapOnce(c), status);
  for (int round = 0; round < 8; ++round) {
    icu::UnicodeString d = Nfd()->normalize(current, status);
    icu::UnicodeString next;
    for (int32_t i = 0; i < d.length(); i = d.moveIndex32(i, 1)) {
      UChar32 m = d.char32At(i);
      // ß maps to itself; every other character goes through its one-step mapping.
      next.append(m == 0xDF ? icu::UnicodeString(m) : MapOnce(m));
    }
    next = Nfd()->normalize(next, status);
    if (next == current) break;
    current = next;
  }
  return current;
}

void PrintCodePoints(const icu::UnicodeString& s) {
  const char* sep = "";
  for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) {
    std::printf("%s%04X", sep, s.char32At(i));
    sep = " ";
  }
}

}  // namespace

int main() {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "no NFC data: %s\n", u_errorName(status));
    return 1;
  }
  UVersionInfo version;
  u_getUnicodeVersion(version);
  std::printf("* Unicode %d.%d.%d\n", version[0], version[1], version[2]);
  std::printf("# Generated by tools/n4m/generate_n4m_rules; do not edit.\n");
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    int ccc = u_getCombiningClass(c);
    if (ccc != 0) std::printf("%04X:%d\n", c, ccc);
  }
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (u_charType(c) == U_UNASSIGNED || u_charType(c) == U_SURROGATE) continue;
    if (c >= 0xAC00 && c <= 0xD7A3) continue;  // Hangul syllables are algorithmic.
    icu::UnicodeString canonical = Nfd()->normalize(icu::UnicodeString(c), status);
    icu::UnicodeString mapped = Map(c);
    if (mapped == canonical) {
      icu::UnicodeString raw;
      if (!nfc->getRawDecomposition(c, raw)) continue;
      bool round_trip = raw.countChar32() == 2 && nfc->composePair(raw.char32At(0),
                            raw.char32At(raw.moveIndex32(0, 1))) == c;
      std::printf("%04X%c", c, round_trip ? '=' : '>');
      PrintCodePoints(raw);
      std::printf("\n");
      continue;
    }
    std::printf("%04X>", c);
    PrintCodePoints(mapped);
    std::printf("\n");
  }
  return U_FAILURE(status) ? 1 : 0;
}
