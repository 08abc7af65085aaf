/*
 * Helpers over Segment protos. They read the raw USER_INPUT text and each token's
 * BEGIN_AND_END_BYTES offsets, and build joined raw, tokenized and surface strings for one segment
 * or for vectors of segments. They check that token offsets fit the raw text, turn plain text into
 * segments and merge segments into one. They also sanitise text and map between scripts and
 * languages. Annotation lookups scan linearly and use the first annotation of the wanted type.
 * Malformed annotations are mostly logged at ERROR and answered with an empty string or (0, 0),
 * not with an error status.
 */
#include "nlp/preproc/internal/preproc_utilities.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/status/status.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "absl/strings/str_replace.h"
#include "absl/strings/str_split.h"
#include "i18n/utf8/encodingutils.h"
#include "i18n/utf8/strutil.h"
#include "nlp/preproc/internal/normalize_utf8.h"
#include "nlp/varok/nlp/languages.h"
#include "util/utf8/internal/unilib.h"

namespace nlp {

using i18n::languages::Language;
using TokenType = TokenAnnotation_AnnotationTypes;
using SegmentType = SegmentAnnotation_AnnotationTypes;

// Out-of-line definitions of the static constexpr arrays, so they can be odr-used, for example
// bound to a string_view or passed by reference.
constexpr char PreprocUtilities::kTokenSplitChars[];
constexpr char PreprocUtilities::kTokenSeparator[];
constexpr char PreprocUtilities::kSegmentSeparator[];
constexpr char PreprocUtilities::kSurfaceAnnotationSeparator[];

// Four code points beyond the control range that HoldsFor also reports.
ProblematicCharacters::ProblematicCharacters() : extra_{0x00AD, 0x2028, 0x2029, 0x202F} {}

// True for C0 control codes except tab (9) and line feed (10), for DEL (127), and for the extra
// set. For example, 13 gives true and 9 gives false. A negative c becomes a large unsigned value,
// so only the set lookup can match it.
bool ProblematicCharacters::HoldsFor(int c) const {
  const unsigned value = static_cast<unsigned>(c);
  if ((value < 32 && value != 9 && value != 10) || value == 127) return true;
  return extra_.count(c) > 0;
}

namespace {

// The language and script pairs of the lookups below.
struct ScriptLanguages {
  UnicodeScript script;
  std::vector<Language> languages;
};

// Built once and never destroyed, which avoids destruction-order issues at exit. A language may
// appear under several scripts, for example SERBIAN under Latin and Cyrillic.
// GetLanguagesFromScript and GetScriptsFromLanguage build their indexes from this table.
const std::vector<ScriptLanguages>& LanguageScriptPairs() {
  using namespace i18n::languages;  // NOLINT: the table reads as the language names.
  static const auto* const pairs = new std::vector<ScriptLanguages>{
      {UScript_Latin,
       {AFAR, AFRIKAANS, ALBANIAN, AYMARA, AZERBAIJANI, BASQUE, BISLAMA, BOSNIAN, BRETON, CATALAN,
        CORSICAN, CREOLES_AND_PIDGINS_ENGLISH_BASED, CREOLES_AND_PIDGINS_FRENCH_BASED,
        CREOLES_AND_PIDGINS_OTHER, CREOLES_AND_PIDGINS_PORTUGUESE_BASED, CROATIAN, CZECH, DANISH,
        DUTCH, ENGLISH, ESPERANTO, ESTONIAN, FAROESE, FIJIAN, FINNISH, FRENCH, FRISIAN, GALICIAN,
        GANDA, GERMAN, GREENLANDIC, GUARANI, HAITIAN_CREOLE, HAUSA, HUNGARIAN, ICELANDIC,
        INDONESIAN, INTERLINGUA, INTERLINGUE, INUPIAK, IRISH, ITALIAN, JAVANESE, KHASI,
        KINYARWANDA, KURDISH, LATIN, LATVIAN, LINGALA, LITHUANIAN, LUXEMBOURGISH, MALAGASY, MALAY,
        MALTESE, MANX, MAORI, MOLDAVIAN, NAURU, NORWEGIAN, NORWEGIAN_N, OCCITAN, OROMO, POLISH,
        PORTUGUESE, PORTUGUESE_B, PORTUGUESE_P, QUECHUA, RHAETO_ROMANCE, ROMANIAN, RUNDI, SAMOAN,
        SANGO, SCOTS, SCOTS_GAELIC, SERBIAN, SERBO_CROATIAN, SESOTHO, SHONA, SISWANT, SLOVAK,
        SLOVENIAN, SOMALI, SPANISH, SUNDANESE, SWAHILI, SWEDISH, TAGALOG, TATAR, TONGA, TSONGA,
        TSWANA, TURKISH, TURKMEN, TWI, UIGHUR, UZBEK, VIETNAMESE, VOLAPUK, WELSH, WOLOF, XHOSA,
        YORUBA, ZULU}},
      {UScript_Greek, {GREEK}},
      {UScript_Cyrillic,
       {ABKHAZIAN, AZERBAIJANI, BASHKIR, BELARUSIAN, BULGARIAN, KAZAKH, KURDISH, KYRGYZ,
        MACEDONIAN, MONGOLIAN, RUSSIAN, SERBIAN, TAJIK, TATAR, TURKMEN, UIGHUR, UKRAINIAN, UZBEK}},
      {UScript_Armenian, {ARMENIAN}},
      {UScript_Hebrew, {HEBREW, YIDDISH}},
      {UScript_Arabic,
       {ARABIC, AZERBAIJANI, KASHMIRI, KURDISH, PASHTO, PERSIAN, SINDHI, TAJIK, UIGHUR, URDU,
        UZBEK}},
      {UScript_Syriac, {SYRIAC}},
      {UScript_Thaana, {DHIVEHI}},
      {UScript_Devanagari, {BIHARI, HINDI, LIMBU, MARATHI, NEPALI, SANSKRIT}},
      {UScript_Bengali, {ASSAMESE, BENGALI}},
      {UScript_Gurmukhi, {PUNJABI}},
      {UScript_Gujarati, {GUJARATI}},
      {UScript_Oriya, {ORIYA}},
      {UScript_Tamil, {TAMIL}},
      {UScript_Telugu, {TELUGU}},
      {UScript_Kannada, {KANNADA}},
      {UScript_Malayalam, {MALAYALAM}},
      {UScript_Sinhala, {SINHALESE}},
      {UScript_Thai, {THAI}},
      {UScript_Lao, {LAOTHIAN}},
      {UScript_Tibetan, {DZONGKHA, TIBETAN}},
      {UScript_Myanmar, {BURMESE}},
      {UScript_Georgian, {GEORGIAN}},
      {UScript_Hangul, {KOREAN}},
      {UScript_Ethiopic, {AMHARIC, TIGRINYA}},
      {UScript_Cherokee, {CHEROKEE}},
      {UScript_Canadian_Aboriginal, {INUKTITUT}},
      {UScript_Khmer, {KHMER}},
      {UScript_Mongolian, {MONGOLIAN}},
      {UScript_Hiragana, {JAPANESE}},
      {UScript_Katakana, {JAPANESE}},
      {UScript_Bopomofo, {CHINESE_T}},
      {UScript_Han, {CHINESE, CHINESE_T, JAPANESE, KOREAN, ZHUANG}},
      {UScript_Tagalog, {TAGALOG}},
      {UScript_Limbu, {LIMBU}},
  };
  return *pairs;
}

// Joins the segment texts with the segment separator. It then drops spaces touching a tab and
// collapses runs of spaces, so empty pieces do not leave doubled token separators.
std::string TabJoin(const std::vector<std::string>& texts) {
  return PreprocUtilities::RemoveExtraTokenSeparators(PreprocUtilities::RemoveTokenSegmentSeparator(
      absl::StrJoin(texts, PreprocUtilities::kSegmentSeparator)));
}

template <typename Container, typename Getter>
std::string TabJoinOf(const Container& segments, Getter getter) {
  std::vector<std::string> texts;
  texts.reserve(segments.size());
  for (const auto& segment : segments) texts.push_back(getter(segment));
  return TabJoin(texts);
}

template <typename Container, typename Getter>
std::string ConcatenationOf(const Container& segments, Getter getter) {
  std::string result;
  for (const auto& segment : segments) result += getter(segment);
  return result;
}

// These overloads let the macro's lambdas treat Segment values and segment-view pointers the same
// way. The pointer forms dereference without a null check.
const Segment& SegmentOf(const Segment& segment) { return segment; }
const Segment& SegmentOf(const TokenizableSegment* segment) { return *segment->segment(); }
const Segment& SegmentOf(const AnnotatableSegment* segment) { return *segment->segment(); }

std::string Cleaned(absl::string_view text) {
  return PreprocUtilities::RemoveExtraTokenSeparators(
      PreprocUtilities::RemoveTokenSegmentSeparator(text));
}

}  // namespace

// Generates the vector overloads of each per-segment getter. Raw-text getters concatenate, and
// token or surface getters tab-join through TabJoinOf.
#define NVO_VECTOR_FORMS(Name, Combine)                                                  \
  std::string PreprocUtilities::Name(const std::vector<Segment>& segments) {             \
    return Combine(segments, [](const Segment& s) { return Name(SegmentOf(s)); });       \
  }                                                                                      \
  std::string PreprocUtilities::Name(const std::vector<TokenizableSegment*>& segments) { \
    return Combine(segments, [](const TokenizableSegment* s) { return Name(SegmentOf(s)); }); \
  }                                                                                      \
  std::string PreprocUtilities::Name(const std::vector<AnnotatableSegment*>& segments) { \
    return Combine(segments, [](const AnnotatableSegment* s) { return Name(SegmentOf(s)); }); \
  }

NVO_VECTOR_FORMS(GetRawText, ConcatenationOf)
NVO_VECTOR_FORMS(GetTrimmedRawText, ConcatenationOf)
NVO_VECTOR_FORMS(GetTokenizedText, TabJoinOf)
NVO_VECTOR_FORMS(GetSurfaceText, TabJoinOf)
NVO_VECTOR_FORMS(GetTrimmedSurfaceText, TabJoinOf)
#undef NVO_VECTOR_FORMS

int PreprocUtilities::NumTokens(const std::vector<Segment>& segments) {
  int n = 0;
  for (const Segment& s : segments) n += s.token_size();
  return n;
}
int PreprocUtilities::NumTokens(const std::vector<TokenizableSegment*>& segments) {
  int n = 0;
  for (const TokenizableSegment* s : segments) n += s->tokens_size();
  return n;
}
int PreprocUtilities::NumTokens(const std::vector<AnnotatableSegment*>& segments) {
  int n = 0;
  for (const AnnotatableSegment* s : segments) n += s->tokens_size();
  return n;
}

// A missing USER_INPUT annotation silently gives an empty string. Otherwise the annotation must
// hold exactly one label with one span that has text, or the error is logged and the result is
// empty.
std::string PreprocUtilities::GetRawText(const Segment& segment) {
  const SegmentAnnotation* annotation = GetSegmentAnnotation(segment, SegmentAnnotation::USER_INPUT);
  if (annotation == nullptr) return "";
  if (annotation->label_size() == 1 && annotation->label(0).span_size() == 1 &&
      annotation->label(0).span(0).has_text()) {
    return annotation->label(0).span(0).text();
  }
  LOG(ERROR) << "Malformed USER_INPUT annotation";
  return "";
}

// Accepts only offsets with 0 <= b <= e <= size and b strictly below the size. For "abc", a token
// at (1, 3) gives "bc", while (3, 3) is rejected and logged. A token without offsets reads as (0,
// 0).
std::string PreprocUtilities::GetRawText(absl::string_view text, const Token& token) {
  const auto [b, e] = GetByteOffsets(token);
  const int n = static_cast<int>(text.size());
  if (b >= 0 && e >= 0 && b <= e && b < n && e <= n) return std::string(text.substr(b, e - b));
  LOG(ERROR) << "Invalid byte span: (" << b << ", " << e << ")";
  return "";
}

// The token range is half-open: [first, last). The result runs from the begin of the first token
// to the end of the last one, so it includes any gaps between them. With "It"(0,2) and
// "costs"(3,8), the range [0, 2) gives "It costs". The token indices are not bounds-checked.
std::string PreprocUtilities::GetRawTextForTokenRange(const Segment& segment, int first,
                                                      int last) {
  const std::string raw = GetRawText(segment);
  if (raw.empty() || first >= last) return "";
  const int b = GetByteOffsets(segment.token(first)).first;
  const int e = GetByteOffsets(segment.token(last - 1)).second;
  const int n = static_cast<int>(raw.size());
  if (e >= b && b >= 0 && b <= n && e <= n) return raw.substr(b, e - b);
  LOG(ERROR) << "Invalid byte span: (" << b << ", " << e << ")";
  return "";
}

// Removes the bytes of every SKIP token from the raw text. Ranges go into a set, so duplicate
// ranges are removed once and the ranges are sorted. One out-of-range SKIP token makes the whole
// result empty.
std::string PreprocUtilities::GetTrimmedRawText(const Segment& segment) {
  std::string raw = GetRawText(segment);
  std::set<std::pair<int, int>> ranges;
  const int n = static_cast<int>(raw.size());
  for (const Token& token : segment.token()) {
    if (!HasAnnotation(token, TokenAnnotation::SKIP)) continue;
    const std::pair<int, int> range = GetByteOffsets(token);
    if (range.first >= 0 && range.first < n && range.second <= n) {
      ranges.insert(range);
    } else {
      LOG(ERROR) << "Invalid span: (" << range.first << ", " << range.second << ")";
      return "";
    }
  }
  // Erasing from the highest range down keeps the offsets of the ranges not yet erased valid. For
  // "a <x> b" with SKIP (2,5), the result is "a  b".
  for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
    // A range whose end lies before its begin removes nothing.
    if (it->second > it->first) raw.erase(it->first, it->second - it->first);
  }
  return raw;
}

// Uses raw forms, not surfaces, joined by the token separator and then cleaned.
std::string PreprocUtilities::GetTokenizedText(const Segment& segment) {
  std::string text;
  for (const Token& token : segment.token()) {
    if (!text.empty()) text += kTokenSeparator;
    text += token.raw();
  }
  return Cleaned(text);
}

// With reorder set, token i goes to the slot named by its REORDERING position. A position outside
// [0, n) is logged and the token keeps slot i. If two tokens claim one slot, the later one
// overwrites it, and any slot left unfilled yields no words. Each slot is then split on spaces
// with empty parts dropped: "a b" and "c" give "a", "b", "c". The views point into the segment,
// which must outlive them.
std::vector<absl::string_view> PreprocUtilities::GetSurfaceVector(const Segment& segment,
                                                                  bool reorder) {
  const int n = segment.token_size();
  std::vector<absl::string_view> slots(n);
  for (int i = 0; i < n; ++i) {
    const Token& token = segment.token(i);
    int p = reorder ? GetPosition(i, token, TokenAnnotation::REORDERING) : i;
    if (p < 0 || p >= n) {
      LOG(ERROR) << "Invalid REORDERING annotation found, skipping reordering: "
                 << token.ShortDebugString();
      p = i;
    }
    slots[p] = token.surface();
  }
  std::vector<absl::string_view> words;
  for (absl::string_view slot : slots) {
    for (absl::string_view word : absl::StrSplit(slot, ' ', absl::SkipEmpty())) {
      words.push_back(word);
    }
  }
  return words;
}

std::string PreprocUtilities::GetSurfaceText(const Segment& segment) {
  return Cleaned(absl::StrJoin(GetSurfaceVector(segment, true), kTokenSeparator));
}

// Same joining as GetSurfaceText, but it skips SKIP tokens and applies no reordering.
std::string PreprocUtilities::GetTrimmedSurfaceText(const Segment& segment) {
  std::vector<absl::string_view> surfaces;
  for (const Token& token : segment.token()) {
    if (!HasAnnotation(token, TokenAnnotation::SKIP)) surfaces.push_back(token.surface());
  }
  return Cleaned(absl::StrJoin(surfaces, kTokenSeparator));
}

std::string PreprocUtilities::GetTrimmedSurfaceText(const Token& token) {
  return HasAnnotation(token, TokenAnnotation::SKIP) ? "" : token.surface();
}

std::vector<absl::string_view> PreprocUtilities::GetTokenVector(const Segment& segment) {
  std::vector<absl::string_view> tokens;
  tokens.reserve(segment.token_size());
  for (const Token& token : segment.token()) tokens.push_back(token.raw());
  return tokens;
}

// A segment is empty only when it has no tokens and also no raw text.
bool PreprocUtilities::IsEmpty(const Segment& segment) {
  return segment.token_size() == 0 && GetRawText(segment).empty();
}

bool PreprocUtilities::IsEmpty(const std::vector<Segment>& segments) {
  return std::all_of(segments.begin(), segments.end(),
                     [](const Segment& s) { return IsEmpty(s); });
}

// Meta and context tokens are skipped. Every other token needs a non-empty span inside the raw
// text that starts no earlier than the previous token's end. For raw "ab cd", (0,2) then (3,5)
// passes and (0,2) then (1,3) fails. A token without offsets reads as (0,0) and fails. A segment
// that has tokens must also carry USER_INPUT.
bool PreprocUtilities::IsUserInputConsistent(const Segment& segment) {
  const std::string raw = GetRawText(segment);
  const bool header = segment.token_size() == 0 ||
                      HasAnnotation(segment, SegmentAnnotation::USER_INPUT);
  const int n = static_cast<int>(raw.size());
  int prev = 0;
  bool ok = true;
  for (const Token& token : segment.token()) {
    if (IsMetaToken(token) || IsContextToken(token)) continue;
    const auto [b, e] = GetByteOffsets(token);
    ok = ok && b >= 0 && e >= 0 && b < e && b < n && e <= n && b >= prev;
    prev = e;
  }
  return ok && header;
}

// Consistent when the texts of the pieces, concatenated in order, reproduce the whole text
// exactly.
bool PreprocUtilities::IsUserInputConsistent(const SplittableSegment& segment) {
  std::string joined;
  for (auto it = segment.begin(); it != segment.end(); ++it) joined += segment.GetText(it);
  return joined == segment.GetText();
}

bool PreprocUtilities::IsUserInputConsistent(const std::vector<Segment>& segments) {
  return std::all_of(segments.begin(), segments.end(),
                     [](const Segment& s) { return IsUserInputConsistent(s); });
}

bool PreprocUtilities::IsUserInputConsistent(const std::vector<TokenizableSegment*>& segments) {
  return std::all_of(segments.begin(), segments.end(), [](const TokenizableSegment* s) {
    return IsUserInputConsistent(*s->segment());
  });
}

// Tokens [first, last) are joined by the token separator with no bounds check and no cleanup.
std::string PreprocUtilities::GetSurfaceTextForTokenRange(const Segment& segment, int first,
                                                          int last) {
  std::vector<absl::string_view> surfaces;
  for (int i = first; i < last; ++i) surfaces.push_back(segment.token(i).surface());
  return absl::StrJoin(surfaces, kTokenSeparator);
}

// A missing annotation silently gives (0, 0). A label count other than two is logged and also
// gives (0, 0).
std::pair<int, int> PreprocUtilities::GetByteOffsets(const Token& token) {
  const TokenAnnotation* annotation = GetTokenAnnotation(token, TokenAnnotation::BEGIN_AND_END_BYTES);
  if (annotation == nullptr) return {0, 0};
  if (annotation->label_size() == 2) {
    return {annotation->label(0).int_value(), annotation->label(1).int_value()};
  }
  LOG(ERROR) << "Token contains malformed BEGIN_AND_END_BYTES annotation: "
             << token.ShortDebugString();
  return {0, 0};
}

// The span runs from the first token's begin to the last token's end, whichever tokens those are,
// meta tokens included.
std::pair<int, int> PreprocUtilities::GetByteOffsets(const Segment& segment) {
  if (segment.token_size() == 0) return {0, 0};
  return {GetByteOffsets(segment.token(0)).first,
          GetByteOffsets(segment.token(segment.token_size() - 1)).second};
}

int PreprocUtilities::GetSegmentAnnotationIndex(const Segment& segment, int type) {
  for (int i = 0; i < segment.annotation_size(); ++i) {
    if (segment.annotation(i).type() == type) return i;
  }
  return -1;
}

const SegmentAnnotation* PreprocUtilities::GetSegmentAnnotation(const Segment& segment,
                                                                const SegmentType& type) {
  const int i = GetSegmentAnnotationIndex(segment, type);
  return i < 0 ? nullptr : &segment.annotation(i);
}

bool PreprocUtilities::HasAnnotation(const Segment& segment, SegmentType type) {
  return GetSegmentAnnotationIndex(segment, type) >= 0;
}

bool PreprocUtilities::HasAnnotation(const Token& token, TokenType type) {
  return GetTokenAnnotationIndex(token, type) >= 0;
}

int PreprocUtilities::GetTokenAnnotationIndex(const Token& token, const TokenType& type) {
  for (int i = 0; i < token.annotation_size(); ++i) {
    if (token.annotation(i).type() == type) return i;
  }
  return -1;
}

const TokenAnnotation* PreprocUtilities::GetTokenAnnotation(const Token& token,
                                                            const TokenType& type) {
  const int i = GetTokenAnnotationIndex(token, type);
  return i < 0 ? nullptr : &token.annotation(i);
}

bool PreprocUtilities::IsMetaToken(const Token& token) {
  return HasAnnotation(token, TokenAnnotation::META_TOKEN);
}

bool PreprocUtilities::IsContextToken(const Token& token) {
  return HasAnnotation(token, TokenAnnotation::CONTEXT_TOKEN);
}

// Falls back to default_value when the annotation, its first label or that label's int value is
// missing.
int PreprocUtilities::GetPosition(int default_value, const Token& token, const TokenType& type) {
  const TokenAnnotation* annotation = GetTokenAnnotation(token, type);
  if (annotation == nullptr || annotation->label_size() == 0 ||
      !annotation->label(0).has_int_value()) {
    return default_value;
  }
  return annotation->label(0).int_value();
}

// Starts from the raw form, or from the surface for meta and context tokens. The last
// SURFACE_REPLACEMENT label wins. Surface annotations are appended only to a non-empty result.
// Each left insertion is prepended in turn, so the labels end up reversed: L1 and L2 on "x" give
// "L2 L1 x". Right insertions keep their order.
std::string PreprocUtilities::GetRearrangedSurface(const Token& token) {
  std::string s = token.raw();
  if (IsMetaToken(token) || IsContextToken(token)) s = token.surface();
  const TokenAnnotation* replacement = GetTokenAnnotation(token, TokenAnnotation::SURFACE_REPLACEMENT);
  if (replacement != nullptr && replacement->label_size() > 0) {
    s = replacement->label(replacement->label_size() - 1).text();
  }
  const TokenAnnotation* annotation = GetTokenAnnotation(token, TokenAnnotation::SURFACE_ANNOTATION);
  if (!s.empty() && annotation != nullptr) {
    for (const auto& label : annotation->label()) {
      absl::StrAppend(&s, kSurfaceAnnotationSeparator, label.text());
    }
  }
  if (const TokenAnnotation* left = GetTokenAnnotation(token, TokenAnnotation::SURFACE_INSERTION_LEFT)) {
    for (const auto& label : left->label()) {
      if (!s.empty()) s.insert(0, kTokenSeparator);
      s.insert(0, label.text());
    }
  }
  if (const TokenAnnotation* right = GetTokenAnnotation(token, TokenAnnotation::SURFACE_INSERTION_RIGHT)) {
    for (const auto& label : right->label()) {
      if (!s.empty()) s += kTokenSeparator;
      s += label.text();
    }
  }
  return s;
}

// Pads the shorter of raw and surface with spaces to the same code point count, so the two
// bracketed lines line up column by column. Raw "can't" (5) against surface "can not" (7) gives
// "[can't  ]" over "[can not]".
std::pair<std::string, std::string> PreprocUtilities::GetBracketView(const Segment& segment) {
  std::vector<std::string> first;
  std::vector<std::string> second;
  for (const Token& token : segment.token()) {
    std::string r = token.raw();
    std::string f = token.surface();
    const int r_length = EncodingUtils::UTF8StrLen(r);
    const int f_length = EncodingUtils::UTF8StrLen(f);
    if (r_length < f_length) r.append(f_length - r_length, ' ');
    if (f_length < r_length) f.append(r_length - f_length, ' ');
    first.push_back(absl::StrCat("[", r, "]"));
    second.push_back(absl::StrCat("[", f, "]"));
  }
  return {absl::StrJoin(first, " "), absl::StrJoin(second, " ")};
}

// Invalid UTF-8 becomes spaces first. Problematic characters are then removed by splitting on them
// and rejoining with nothing, and the rest is normalised for display. The delimiter is built from
// the problematic set and kept alive with it for the whole process.
std::string PreprocUtilities::Sanitize(absl::string_view text) {
  static const auto* const problematic = new ProblematicCharacters();
  static const auto* const delimiter = new UTF8StringUtils::UnicodePropertyDelimiter(*problematic);
  std::string valid(text);
  UniLib::CoerceToStructurallyValid(&valid, ' ');
  const std::string removed = absl::StrJoin(absl::StrSplit(valid, *delimiter), "");
  std::string normalized;
  NormalizeUTF8::NormalizeForDisplay(removed, true, &normalized, nullptr);
  // Runs after normalisation, turning each pair of U+1361 into one U+1362.
  return absl::StrReplaceAll(normalized, {{"\u1361\u1361", "\u1362"}});
}

// Empty input gives a segment with no tokens and no USER_INPUT. Otherwise the text is split on any
// delimiter character, with empty pieces dropped. For tokenized input an empty view is passed in
// place of the text.
Segment PreprocUtilities::ConvertTextToSegment(absl::string_view text, bool tokenized_input,
                                               bool sanitize, absl::string_view token_delimiters) {
  Segment segment;
  if (text.empty()) return segment;
  const std::string s = sanitize ? Sanitize(text) : std::string(text);
  const std::vector<absl::string_view> pieces =
      absl::StrSplit(s, absl::ByAnyChar(token_delimiters), absl::SkipEmpty());
  TokenizableSegment view(&segment);
  view.SetText(pieces, tokenized_input ? absl::string_view() : absl::string_view(s));
  return segment;
}

void PreprocUtilities::ConvertTextToSegment(absl::string_view text, Segment* segment,
                                            bool tokenized_input, bool sanitize,
                                            absl::string_view token_delimiters) {
  CHECK(segment != nullptr);
  *segment = ConvertTextToSegment(text, tokenized_input, sanitize, token_delimiters);
}

// Empty segment_delimiters keep the whole text as one piece. Otherwise empty pieces are kept and
// become empty segments: "a|b||" split on "|" gives four segments, the last two empty.
std::vector<Segment> PreprocUtilities::ConvertTextToSegments(
    absl::string_view text, bool tokenized_input, bool sanitize,
    absl::string_view token_delimiters, absl::string_view segment_delimiters) {
  std::vector<absl::string_view> pieces;
  if (segment_delimiters.empty()) {
    pieces.push_back(text);
  } else {
    pieces = absl::StrSplit(text, absl::ByAnyChar(segment_delimiters));
  }
  return ConvertTextToSegments(pieces, tokenized_input, sanitize, token_delimiters);
}

void PreprocUtilities::ConvertTextToSegments(absl::string_view text,
                                             std::vector<Segment>* segments,
                                             bool tokenized_input, bool sanitize,
                                             absl::string_view token_delimiters,
                                             absl::string_view segment_delimiters) {
  CHECK(segments != nullptr);
  *segments = ConvertTextToSegments(text, tokenized_input, sanitize, token_delimiters,
                                    segment_delimiters);
}

std::vector<Segment> PreprocUtilities::ConvertTextToSegments(
    const std::vector<absl::string_view>& texts, bool tokenized_input, bool sanitize,
    absl::string_view token_delimiters) {
  std::vector<Segment> segments;
  segments.reserve(texts.size());
  for (absl::string_view text : texts) {
    segments.push_back(ConvertTextToSegment(text, tokenized_input, sanitize, token_delimiters));
  }
  return segments;
}

// Appends a new USER_INPUT annotation without removing any existing one. Its span ends at the
// token count at the time of the call, so tokens should already be in place.
void PreprocUtilities::SetUserInput(absl::string_view text, Segment* segment) {
  SegmentAnnotation* annotation = segment->add_annotation();
  annotation->set_type(SegmentAnnotation::USER_INPUT);
  SegmentAnnotation::Label::Span* span = annotation->add_label()->add_span();
  span->set_begin(0);
  span->set_end(segment->token_size());
  span->set_text(std::string(text));
}

// With two or more segments, tokens are copied and their byte offsets shifted by the total raw
// length of the earlier segments. For raw "ab " then "cd", the second segment's (0,2) becomes
// (3,5). PIECE_IDS are concatenated only when the first segment has them. HAS_PERIOD_TRICK comes
// from the last segment, and other segment annotations are not carried over.
absl::StatusOr<Segment> PreprocUtilities::MergeSegments(const std::vector<Segment>& segments) {
  if (segments.empty()) return Segment();
  if (segments.size() == 1) return segments[0];
  Segment result;
  int offset = 0;
  std::string user_input;
  for (const Segment& segment : segments) {
    for (const Token& token : segment.token()) {
      Token* copy = result.add_token();
      *copy = token;
      const int i = GetTokenAnnotationIndex(*copy, TokenAnnotation::BEGIN_AND_END_BYTES);
      if (offset > 0 && i >= 0) {
        for (auto& label : *copy->mutable_annotation(i)->mutable_label()) {
          label.set_int_value(label.int_value() + offset);
        }
      }
    }
    const std::string raw = GetRawText(segment);
    offset += static_cast<int>(raw.size());
    user_input += raw;
  }
  SetUserInput(user_input, &result);
  if (HasAnnotation(segments.front(), SegmentAnnotation::PIECE_IDS)) {
    SegmentAnnotation* ids = result.add_annotation();
    ids->set_type(SegmentAnnotation::PIECE_IDS);
    for (const Segment& segment : segments) {
      if (const SegmentAnnotation* a = GetSegmentAnnotation(segment, SegmentAnnotation::PIECE_IDS)) {
        ids->mutable_int_value()->Add(a->int_value().begin(), a->int_value().end());
      }
    }
  }
  if (HasAnnotation(segments.back(), SegmentAnnotation::HAS_PERIOD_TRICK)) {
    result.add_annotation()->set_type(SegmentAnnotation::HAS_PERIOD_TRICK);
  }
  return result;
}

// Each pass removes one space next to a tab per occurrence: " \t" and "\t " both become "\t".
std::string PreprocUtilities::RemoveTokenSegmentSeparator(absl::string_view text) {
  const std::string first = absl::StrReplaceAll(text, {{" \t", "\t"}});
  return absl::StrReplaceAll(first, {{"\t ", "\t"}});
}

// Splitting on ' ' with empty parts dropped also trims leading and trailing spaces. Inputs of at
// most one byte are returned as they are.
std::string PreprocUtilities::RemoveExtraTokenSeparators(absl::string_view text) {
  if (text.size() <= 1) return std::string(text);
  return absl::StrJoin(absl::StrSplit(text, ' ', absl::SkipEmpty()), kTokenSeparator);
}

// Pieces are comma-separated, trimmed and skipped when empty, and added to the caller's set
// without clearing it. On the first unknown piece the call returns an error, and languages
// inserted before it stay in the set.
absl::Status PreprocUtilities::GetLanguagesFromString(absl::string_view list,
                                                      std::set<Language>* languages) {
  for (absl::string_view piece : absl::StrSplit(list, ',')) {
    piece = absl::StripAsciiWhitespace(piece);
    if (piece.empty()) continue;
    Language language;
    if (!varok_nlp::Languages::LanguageFromCodeOrName(piece, &language)) {
      return absl::InvalidArgumentError(absl::StrCat("Unknown language '", piece, "'"));
    }
    languages->insert(language);
  }
  return absl::OkStatus();
}

// Built once from the table, merging all languages listed under one script. An unknown script gets
// a reference to a shared empty set, and both references stay valid for the whole process.
const std::set<Language>& PreprocUtilities::GetLanguagesFromScript(UnicodeScript script) {
  static const auto* const by_script = [] {
    auto* map = new std::map<UnicodeScript, std::set<Language>>();
    for (const ScriptLanguages& entry : LanguageScriptPairs()) {
      (*map)[entry.script].insert(entry.languages.begin(), entry.languages.end());
    }
    return map;
  }();
  static const auto* const empty = new std::set<Language>();
  const auto it = by_script->find(script);
  return it == by_script->end() ? *empty : it->second;
}

// Reverse index of the same table: KURDISH maps to Latin, Cyrillic and Arabic.
const std::set<UnicodeScript>& PreprocUtilities::GetScriptsFromLanguage(Language language) {
  static const auto* const by_language = [] {
    auto* map = new std::map<Language, std::set<UnicodeScript>>();
    for (const ScriptLanguages& entry : LanguageScriptPairs()) {
      for (Language language : entry.languages) (*map)[language].insert(entry.script);
    }
    return map;
  }();
  static const auto* const empty = new std::set<UnicodeScript>();
  const auto it = by_language->find(language);
  return it == by_language->end() ? *empty : it->second;
}

}  // namespace nlp
