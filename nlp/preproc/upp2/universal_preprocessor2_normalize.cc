// Character normalisation of UniversalPreprocessor2: the per-character map, the offset table
// back to the input, and display normalisation of whole texts.
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "i18n/utf8/encodingutils.h"
#include "i18n/utf8/letters_and_case.h"
#include "nlp/preproc/internal/normalize_utf8.h"
#include "nlp/preproc/upp2/text_rewrites.h"
#include "nlp/preproc/upp2/universal_preprocessor2.h"
#include "util/utf8/internal/unicodeprops.h"
#include "util/utf8/internal/unilib.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

using i18n::languages::Language;

constexpr int32_t kEthiopicWordspace = 0x1361;
constexpr int32_t kGraveAccent = '`';
// A grave accent right after an Armenian letter is read as an Armenian comma by
// NormalizeCharacters.
constexpr int32_t kArmenianComma = 0x055D;

// The range includes the two sound marks at its end, so a lone sound mark also takes the
// half-width branch.
bool IsHalfWidthKatakana(int32_t c) { return c >= 0xFF65 && c <= 0xFF9F; }
bool IsHalfWidthSoundMark(int32_t c) { return c == 0xFF9E || c == 0xFF9F; }
bool IsArmenian(int32_t c) { return c >= 0x0530 && c <= 0x058F; }
// Only the basic ideograph block; extension blocks go through the general path.
bool IsCjkUnifiedIdeograph(int32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }

// Besides white space, a fixed set of space, zero-width and direction-mark code points becomes a
// blank, as does every code point that is not interchange-valid.
bool BecomesBlank(int32_t c) {
  return UnicodeProps::IsWhitespace(c) || (c >= 0x2000 && c <= 0x200B) || c == 0x200E ||
         c == 0x200F || c == 0x205F || c == 0xFEFF || !UniLib::IsInterchangeValid(c);
}

// Decodes the character at `p` (before `end`); returns its byte length, at least 1.
int DecodeAt(const char* p, const char* end, int32_t* c) {
  int code_point = 0;
  const int length = EncodingUtils::DecodeUTF8Char(p, static_cast<int>(end - p), &code_point);
  *c = code_point;
  // Reporting at least one byte keeps the callers' loops moving past bytes that do not decode.
  return length > 0 ? length : 1;
}

int32_t FirstCodePoint(const std::string& text) {
  int32_t c = 0;
  DecodeAt(text.data(), text.data() + text.size(), &c);
  return c;
}

int32_t OffsetAt(const UniversalPreprocessor2::OffsetTable& offsets, int32_t index) {
  // An index off the table gives -1, the same value as a position inside a character, so callers
  // treat both as not mappable.
  if (index < 0 || static_cast<size_t>(index) >= offsets.size()) return -1;
  return offsets[index];
}

}  // namespace

std::pair<std::string, UniversalPreprocessor2::OffsetTable>
UniversalPreprocessor2::NormalizeCharacters(Language /*language*/, absl::string_view text) const {
  std::string output;
  output.reserve(text.size());
  // Each input byte yields at most four output bytes, plus one slot for the end position, so "a"
  // gets five entries. Slots past the output stay -1.
  OffsetTable offsets(4 * text.size() + 1, -1);
  const char* const begin = text.data();
  const char* const end = text.data() + text.size();
  const char* p = begin;
  int32_t previous = -1;
  while (p < end) {
    // Set only at the start of each output character; bytes inside a multi-byte output character
    // keep -1, so a token edge that falls there cannot be mapped back.
    offsets[output.size()] = static_cast<int32_t>(p - begin);
    const unsigned char byte = static_cast<unsigned char>(*p);
    // ASCII takes the precomputed table, except a grave accent after an Armenian letter, which
    // needs the slow path.
    if (byte < 0x80 && !(byte == kGraveAccent && IsArmenian(previous))) {
      const EncodedAscii& encoded = ascii_normalized_[byte];
      output.append(encoded.bytes, encoded.length);
      previous = byte;
      ++p;
      continue;
    }
    int32_t c = 0;
    const int length = DecodeAt(p, end, &c);
    int consumed = length;
    int32_t result = c;
    if (IsHalfWidthKatakana(c)) {
      // A base letter and a following sound mark are converted together. When they merge into one
      // 3-byte character, the mark is consumed too; otherwise it is handled on the next round.
      // Each code point in the half-width range is three UTF-8 bytes, so the text is always 3 or 6
      // bytes.
      std::string half_width_text(p, length);
      int32_t next = -1;
      const int next_length = p + length < end ? DecodeAt(p + length, end, &next) : 0;
      if (IsHalfWidthSoundMark(next)) half_width_text.append(p + length, next_length);
      CHECK(half_width_text.size() == 3 || half_width_text.size() == 6);
      std::string full_width;
      UTF8HalfWidthKatakanaToFullWidth(half_width_text, &full_width);
      if (half_width_text.size() == 6 && full_width.size() == 3) consumed += next_length;
      // Only the first converted code point is kept.
      result = FirstCodePoint(full_width);
    } else if (c == kEthiopicWordspace) {
      int32_t next = -1;
      const int next_length = p + length < end ? DecodeAt(p + length, end, &next) : 0;
      // Two wordspaces in a row become one '.'; a lone wordspace is kept as it is, neither blanked
      // nor mapped.
      if (next == kEthiopicWordspace) {
        result = '.';
        consumed += next_length;
      }
    } else if (c == kGraveAccent && IsArmenian(previous)) {
      // at() relies on FillNormalizationMap having mapped the Armenian comma.
      result = normalization_map_.at(kArmenianComma);
    } else if (IsCjkUnifiedIdeograph(c)) {
      // Neither blank nor mapped: the common case of Chinese and Japanese text.
    } else if (BecomesBlank(c)) {
      result = ' ';
    } else {
      // Blank is tested before the map, so a code point that is in both becomes a blank.
      const auto found = normalization_map_.find(c);
      if (found != normalization_map_.end()) result = found->second;
    }
    char encoded[4];
    output.append(encoded, EncodingUtils::EncodeAsUTF8Char(result, encoded));
    // previous holds the input character, not its replacement, so the Armenian test sees the
    // original letter.
    previous = c;
    p += consumed;
  }
  // The end entry lets a token that ends at the normalised length map to the input length.
  offsets[output.size()] = static_cast<int32_t>(text.size());
  VLOG(1) << "Normalized text: " << output;
  return {std::move(output), std::move(offsets)};
}

std::list<Token> UniversalPreprocessor2::UnNormalizeCharacters(
    absl::string_view original_text, const OffsetTable& offsets, int base_offset,
    const std::list<Token>& tokens) const {
  std::list<Token> result = tokens;
  UnNormalizeInPlace(original_text, offsets, base_offset, &result);
  return result;
}

void UniversalPreprocessor2::UnNormalizeInPlace(absl::string_view original_text,
                                                const OffsetTable& offsets, int base_offset,
                                                std::list<Token>* tokens) const {
  const int32_t length = static_cast<int32_t>(original_text.size());
  for (Token& token : *tokens) {
    // Example: full-width "ａ" (3 input bytes) normalises to "a"; offsets[0] = 0 and offsets[1] =
    // 3, so the token 0..1 becomes 0..3 with text "ａ".
    const int32_t begin = OffsetAt(offsets, token.GetBegin());
    const int32_t end = OffsetAt(offsets, token.GetEnd());
    // The looked-up values are stored before they are validated, so a failed token keeps -1 or an
    // unshifted position, along with its normalised text.
    token.SetBegin(begin);
    token.SetEnd(end);
    if (begin == -1 || end == -1 || end < begin || end > length) {
      LOG(ERROR) << "Bad token: begin=" << begin << " end=" << end
                 << " orig_text.length()=" << length << " orig_text: " << original_text;
      continue;
    }
    token.set_text(original_text.substr(begin, end - begin));
    // base_offset is added only after a successful cut, so -1 markers stay -1.
    token.SetBegin(begin + base_offset);
    token.SetEnd(end + base_offset);
  }
}

void UniversalPreprocessor2::Normalize(Language language, std::string* text,
                                       OffsetMap* offset_map, bool force_chillu) {
  CHECK(text != nullptr);
  // Invalid UTF-8 is blanked before display normalisation, which then works on structurally valid
  // text; offset_map is not given to this step.
  UniLib::CoerceToStructurallyValid(text, ' ');
  std::string normalized;
  NormalizeUTF8::NormalizeForDisplay(*text, /*plain_text=*/true, &normalized, offset_map);
  // The chillu rewrite runs on the display-normalised text and receives the same offset_map.
  if (language == i18n::languages::MALAYALAM || force_chillu) {
    NormalizeMalayalamChilluEncoding(&normalized, offset_map);
  }
  CHECK(language != i18n::languages::BURMESE) << "Normalize not implemented for BURMESE on mobile";
  CHECK(language != i18n::languages::HAWAIIAN)
      << "Normalize not implemented for HAWAIIAN on mobile";
  *text = std::move(normalized);
}

void UniversalPreprocessor2::Normalize(std::string* text) {
  Normalize(i18n::languages::UNKNOWN_LANGUAGE, text, nullptr, false);
}

void UniversalPreprocessor2::FillNormalizationMap() {
  auto& map = normalization_map_;
  // range maps consecutive sources onto consecutive targets: range(0x0660, 0x0669, '0') sends
  // 0x0663 to '3'.
  auto range = [&map](int32_t first, int32_t last, int32_t target) {
    for (int32_t c = first; c <= last; ++c) map[c] = target + (c - first);
  };
  auto same = [&map](std::initializer_list<int32_t> sources, int32_t target) {
    for (int32_t c : sources) map[c] = target;
  };
  // Decimal digits of other scripts.
  for (int32_t zero : {0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0BE6, 0x0C66, 0x0CE6,
                       0x0D66, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x1090, 0x17E0}) {
    range(zero, zero + 9, '0');
  }
  // Full-width and half-width forms.
  range(0xFF01, 0xFF3B, 0x0021);
  // 0xFF3D..0xFF3F map onto ']'..'_'.
  range(0xFF3D, 0xFF3F, 0x005D);
  map[0xFF40] = '\'';
  // 0xFF41..0xFF5E map onto 'a'..'~'.
  range(0xFF41, 0xFF5E, 0x0061);
  map[0xFF5F] = '(';
  map[0xFF60] = ')';
  map[0xFF61] = '.';
  same({0xFF62, 0xFF63}, '"');
  map[0xFF64] = ',';
  map[0xFFE0] = 0x00A2;
  map[0xFFE1] = 0x00A3;
  map[0xFFE5] = 0x00A5;
  map[0xFFE6] = 0x20A9;
  // Small forms.
  same({0xFE50, 0xFE51}, ',');
  map[0xFE52] = '.';
  map[0xFE54] = ';';
  map[0xFE55] = ':';
  map[0xFE56] = '?';
  map[0xFE57] = '!';
  map[0xFE58] = '-';
  map[0xFE59] = '(';
  map[0xFE5A] = ')';
  map[0xFE5B] = '{';
  map[0xFE5C] = '}';
  map[0xFE5D] = '[';
  map[0xFE5E] = ']';
  map[0xFE5F] = '#';
  map[0xFE60] = '&';
  map[0xFE61] = '*';
  map[0xFE62] = '+';
  map[0xFE63] = '-';
  map[0xFE64] = '<';
  map[0xFE65] = '>';
  map[0xFE66] = '=';
  map[0xFE68] = '\\';
  map[0xFE69] = '$';
  map[0xFE6A] = '%';
  map[0xFE6B] = '@';
  // General punctuation and operators.
  same({0x2010, 0x2011, 0x2012, 0x2013, 0x2014, 0x2015}, '-');
  same({0x2018, 0x2019, 0x201A, 0x201B}, '\'');
  same({0x201C, 0x201D, 0x201E, 0x201F}, '"');
  map[0x2024] = '.';
  same({0x2030, 0x2031}, '%');
  map[0x2032] = '\'';
  same({0x2033, 0x2034}, '"');
  map[0x2035] = '\'';
  same({0x2036, 0x2037}, '"');
  map[0x2039] = '<';
  map[0x203A] = '>';
  map[0x203C] = '!';
  map[0x2047] = '?';
  map[0x2057] = '"';
  map[0x2212] = '-';
  map[0x2215] = '/';
  map[0x2216] = '\\';
  map[0x2217] = '*';
  // CJK punctuation.
  map[0x3001] = ',';
  map[0x3002] = '.';
  map[0x3008] = '<';
  map[0x3009] = '>';
  for (int32_t c = 0x300A; c <= 0x3011; ++c) map[c] = '"';
  for (int32_t c = 0x3014; c <= 0x3017; ++c) map[c] = '"';
  for (int32_t c = 0x301D; c <= 0x301F; ++c) map[c] = '"';
  // Latin-1.
  same({0x00AB, 0x00BB}, '"');
  map[0x00AD] = '-';
  // Armenian.
  map[0x055D] = ',';
  map[0x0589] = '.';
  // Arabic.
  map[0x060C] = ',';
  map[0x061B] = ';';
  map[0x061F] = '?';
  map[0x066A] = '%';
  map[0x06D4] = '.';
  // Indic.
  same({0x0964, 0x0965, 0x0970, 0x09F7}, '.');
  // Tibetan.
  same({0x0F08, 0x0F0D, 0x0F0E, 0x0F0F, 0x0F11}, '.');
  map[0x0F14] = ',';
  same({0x0F3A, 0x0F3C}, '(');
  same({0x0F3B, 0x0F3D}, ')');
  // Myanmar.
  same({0x104A, 0x104B}, '.');
  // Ethiopic.
  map[0x1362] = '.';
  map[0x1363] = ',';
  map[0x1364] = ';';
  same({0x1365, 0x1366}, ':');
  map[0x1367] = '?';
  // Khmer.
  same({0x17D4, 0x17D5}, '.');
  map[0x17D6] = ':';

  // What the general rules make of each ASCII character, for the fast path of
  // NormalizeCharacters; the grave accent after an Armenian letter is the one exception.
  for (int32_t c = 0; c < 0x80; ++c) {
    int32_t result = c;
    if (BecomesBlank(c)) {
      result = ' ';
    } else {
      const auto found = map.find(c);
      if (found != map.end()) result = found->second;
    }
    EncodedAscii& encoded = ascii_normalized_[c];
    encoded.length = static_cast<uint8_t>(EncodingUtils::EncodeAsUTF8Char(result, encoded.bytes));
  }
  // The ideographs skip the map (and are neither blank nor invalid).
  for (const auto& [c, target] : map) {
    // Keeps the ideograph shortcut in NormalizeCharacters equivalent to a map lookup.
    CHECK(!IsCjkUnifiedIdeograph(c)) << "an ideograph is mapped: " << c;
  }
}

}  // namespace universal_preprocessor
}  // namespace nlp
