/*
 * Walks UTF-8 text in two ways. By the step, StepLength reads only a lead byte's high four bits,
 * and StepWithin and ForEachStep move through the bytes, clipped to the end of the text. Decoded,
 * PointTo hands the bytes to UnicodeText and code points are read back from it. Stepping,
 * splitting and substrings use the step helpers, while the length, reversal, conversion and first-
 * or last-character functions use decoded text, and the byte-class tests go byte by byte through
 * AllBytes. GetUTF8Substring mixes both: it counts decoded characters for its range check but cuts
 * the original bytes by the step.
 */
#include "i18n/input/engine/lib/internal/string_utils.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_replace.h"
#include "platform/string_replace.h"
#include "util/utf8/internal/unicode_text.h"
#include "util/utf8/internal/unicodeprops.h"
#include "util/utf8/internal/unilib.h"

namespace i18n_input {
namespace engine {
namespace string_utils {
namespace {

// The byte length of the character whose lead byte is `lead`, by its high four bits alone.
int StepLength(char lead) {
  // The cast comes first so that a signed char such as 0xE4 shifts to the nibble 0xE, and so a
  // step of 3, rather than to a negative value.
  switch (static_cast<unsigned char>(lead) >> 4) {
    case 0xC:
    case 0xD:
      return 2;
    case 0xE:
      return 3;
    case 0xF:
      return 4;
    default:
      // Nibbles 0x0-0xB cover ASCII and stray continuation bytes (0x8-0xB), so every byte gives a
      // step of at least one and each walk moves forward.
      return 1;
  }
}

// `p` after `n` steps, never beyond `end`, and stopping at a zero byte when `stop_at_nul`.
const char* StepWithin(const char* p, int n, const char* end, bool stop_at_nul) {
  // A zero or negative `n` takes no step and returns `p` unchanged; otherwise the walk ends after
  // `n` steps or on reaching `end`, whichever comes first.
  for (int i = 0; i < n && p < end; ++i) {
    if (stop_at_nul && *p == '\0') break;
    // The min clips a step that would overrun the text: with 'a', 0xE4 and `end` two bytes on, the
    // second step announces 3 bytes but moves 1, landing exactly on `end`.
    p += std::min<ptrdiff_t>(StepLength(*p), end - p);
  }
  return p;
}

int ClampedLength(absl::string_view s) {
  // The decoding calls take an int length, so a text longer than INT_MAX bytes is decoded only up
  // to INT_MAX bytes.
  return static_cast<int>(std::min<size_t>(s.size(), INT_MAX));
}

// Decoded text aliasing `s` when it is interchange-valid, a repaired copy otherwise.
UnicodeText PointTo(absl::string_view s) {
  // Since PointToUTF8 can alias `s`, the returned text must not be used after the bytes of `s` are
  // gone.
  UnicodeText text;
  text.PointToUTF8(s.data(), ClampedLength(s));
  return text;
}

// Calls `visit` with each character of `s` by the step, the last one cut at the end.
template <typename Visit>
void ForEachStep(absl::string_view s, Visit visit) {
  const char* p = s.data();
  const char* const end = s.data() + s.size();
  while (p < end) {
    // The length is at least 1, because p < end and StepLength never returns 0, so the loop always
    // ends.
    const size_t length = std::min<size_t>(StepLength(*p), end - p);
    // A visitor that returns false ends the walk early; HasChineseChar and ContainsAlphaNum use
    // this to stop at the first match.
    if (!visit(absl::string_view(p, length))) return;
    p += length;
  }
}

template <typename Predicate>
bool AllBytes(absl::string_view s, Predicate predicate) {
  // The cast keeps bytes of 0x80 and above non-negative for the Abseil ASCII tests, which put them
  // in no class.
  return std::all_of(s.begin(), s.end(),
                     [&](char c) { return predicate(static_cast<unsigned char>(c)); });
}

// Whether the character `c` (one step, possibly cut at the end of the text) is a variation
// selector: U+180B-U+180F, U+FE00-U+FE0F or U+E0100-U+E01EF. A cut character is none.
bool IsVariationSelector(absl::string_view c) {
  const auto byte = [&c](size_t i) { return static_cast<unsigned char>(c[i]); };
  if (c.size() == 3) {
    // Three-byte form: four bits from the lead byte and six from each continuation byte. EF B8 8F
    // gives 0xF<<12 | 0x38<<6 | 0x0F = 0xFE0F, a selector.
    const int code = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    return (code >= 0x180B && code <= 0x180F) || (code >= 0xFE00 && code <= 0xFE0F);
  }
  if (c.size() == 4) {
    // Four-byte form: three bits from the lead byte. F3 A0 84 80 gives 3<<18 | 0x20<<12 | 4<<6 | 0
    // = 0xE0100, the first selector of this range.
    const int code = ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) |
                     ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
    return code >= 0xE0100 && code <= 0xE01EF;
  }
  return false;
}

}  // namespace

const char* AdvanceOneUTF8Character(const char* p) { return p + StepLength(*p); }

const char* AdvanceUTF8Characters(const char* p, int n) {
  // Here the bound is the terminator, checked before each step and before each byte, so the result
  // never lies past the NUL.
  for (int i = 0; i < n && *p != '\0'; ++i) {
    // Stops at a NUL inside a cut-off character instead of stepping over the terminator.
    const int length = StepLength(*p);
    // For 'a', 0xE4, NUL and n = 5, the second step announces 3 bytes, moves one, then meets the
    // NUL and returns a pointer to it.
    for (int j = 0; j < length && *p != '\0'; ++j) ++p;
  }
  return p;
}

const char* SafeAdvanceUTF8Characters(const char* p, int n, const char* end) {
  return StepWithin(p, n, end, /*stop_at_nul=*/false);
}

absl::string_view UTF8Substring(absl::string_view s, int start, int count) {
  const char* const end = s.data() + s.size();
  // A `start` past the last character leaves `first` at the end, so "abc" with start 5 gives an
  // empty view at the end of `s`, not an error.
  const char* first = SafeAdvanceUTF8Characters(s.data(), start, end);
  const char* last = count < 0 ? end : SafeAdvanceUTF8Characters(first, count, end);
  return absl::string_view(first, last - first);
}

absl::string_view UTF8Prefix(absl::string_view s, int n) { return UTF8Substring(s, 0, n); }

absl::string_view UTF8Suffix(absl::string_view s, int start) {
  return UTF8Substring(s, start, -1);
}

// The pieces join back to `s` exactly, stray and cut bytes included, because ForEachStep covers
// every byte once.
int SplitToUTF8Chars(absl::string_view s, std::vector<std::string>* out) {
  int count = 0;
  ForEachStep(s, [&](absl::string_view c) {
    out->emplace_back(c);
    ++count;
    return true;
  });
  return count;
}

int SplitToUTF8Chars(absl::string_view s, std::vector<absl::string_view>* out) {
  int count = 0;
  ForEachStep(s, [&](absl::string_view c) {
    out->push_back(c);
    ++count;
    return true;
  });
  return count;
}

// Counted by the step, so for invalid text it can differ from UTF8StrLen, whose count follows the
// decoder's repair.
int UTF8StrLenIgnoreVS(absl::string_view s) {
  int count = 0;
  ForEachStep(s, [&count](absl::string_view character) {
    if (!IsVariationSelector(character)) ++count;
    return true;
  });
  return count;
}

// Decoded count, so variation selectors count here, unlike UTF8StrLenIgnoreVS.
int UTF8StrLen(absl::string_view s) { return PointTo(s).size(); }

std::string ReverseUTF8String(absl::string_view s) {
  const UnicodeText text = PointTo(s);
  std::string reversed;
  // The output holds the same decoded bytes in a new order, so its final size is known in advance.
  reversed.reserve(text.utf8_length());
  // The loop starts at end(), one past the last character, so it decrements before reading; for
  // empty text it never runs.
  for (auto it = text.end(); it != text.begin();) {
    --it;
    reversed.append(it.utf8_data(), it.utf8_length());
  }
  return reversed;
}

int SplitToUnicodePoints(absl::string_view s, std::vector<int>* out) {
  // Cleared first, so unlike SplitToUTF8Chars this replaces the contents of `*out`.
  out->clear();
  UnicodeText text;
  text.CopyUTF8(s.data(), ClampedLength(s));
  for (const char32_t c : text) out->push_back(static_cast<int>(c));
  return static_cast<int>(out->size());
}

bool GetUTF8Substring(absl::string_view s, int start, int end, std::string* out) {
  if (start < 0 || start >= end) return false;
  // For "abcd" with end 5, the decoded size 4 is below 5, so the call returns false before
  // touching `*out`.
  if (PointTo(s).size() < end) return false;
  // Walks the original bytes; the walks stop at the end of `s`, so text that the decoder
  // repaired (and counted differently) never takes them out of bounds.
  const char* const limit = s.data() + s.size();
  const char* first = StepWithin(s.data(), start, limit, /*stop_at_nul=*/true);
  // For bytes E4 'a' with range [1, 2), the decoded count is 2, so the call is accepted; the first
  // walk's step of 3 is clipped to the limit, and the second walk starts there, so nothing is
  // appended.
  const char* last = StepWithin(first, end - start, limit, /*stop_at_nul=*/true);
  out->append(first, last - first);
  return true;
}

std::string GetUTF8Substring(absl::string_view s, int start, int end) {
  std::string out;
  if (!GetUTF8Substring(s, start, end, &out)) out.clear();
  return out;
}

bool ContainNonBmpUnicodes(absl::string_view s) {
  const UnicodeText text = PointTo(s);
  // This tests the decoded code points, so what the repair puts in place of an invalid byte is
  // what gets tested.
  return std::any_of(text.begin(), text.end(), [](char32_t c) { return c > 0xFFFF; });
}

std::string Char32ToUtf8String(int c) {
  UnicodeText text;
  text.push_back(static_cast<char32_t>(c));
  return std::string(text.utf8_data(), text.utf8_length());
}

int Utf8StringToChar32(absl::string_view s) {
  // This check comes first because begin() of empty decoded text must not be dereferenced.
  if (s.empty()) return 0;
  return static_cast<int>(*PointTo(s).begin());
}

std::string UnicodeStringToUtf8String(absl::string_view s) {
  // Only the first "U+" is removed, then the first "u+"; text with neither prefix is parsed as it
  // is, so "4E2D" also works.
  std::string hex = NUVIOx_StringReplace(s, "U+", "", /*replace_all=*/false);
  hex = NUVIOx_StringReplace(hex, "u+", "", /*replace_all=*/false);
  uint32_t code_point = 0;
  // Whatever the parser leaves is used, also after a failed parse.
  (void)absl::SimpleHexAtoi(hex, &code_point);
  return Char32ToUtf8String(static_cast<int>(code_point));
}

std::string GetFirstUTF8Char(std::string s) {
  if (s.empty()) return "";
  UnicodeText text;
  text.CopyUTF8(s.data(), ClampedLength(s));
  return text.begin().get_utf8_string();
}

std::string GetLastUTF8Char(std::string s) {
  if (s.empty()) return "";
  const UnicodeText text = PointTo(s);
  auto last = text.end();
  // Stepping back from end() reaches the last decoded character; this relies on the empty case
  // having returned above.
  --last;
  return last.get_utf8_string();
}

bool HasChineseChar(absl::string_view s) {
  bool found = false;
  ForEachStep(s, [&](absl::string_view c) {
    // `found` is overwritten on each step, but the walk stops as soon as it is true, so it ends
    // true exactly when some character matched.
    found = UnicodeProps::IsUTF8ChineseLetter(c);
    return !found;
  });
  return found;
}

bool ContainRepeatedUtf8Characters(absl::string_view s, int n) {
  std::vector<absl::string_view> characters;
  SplitToUTF8Chars(s, &characters);
  // Empty text has a run of length 0, so only n <= 0 succeeds.
  if (characters.empty()) return n <= 0;
  int run = 0;
  for (size_t i = 0; i < characters.size(); ++i) {
    // `run` counts the byte-equal characters ending at i: for "abbb" it goes 1, 1, 2, 3, so n = 3
    // succeeds and n = 4 fails; any n <= 1 succeeds at i = 0.
    run = (i > 0 && characters[i] == characters[i - 1]) ? run + 1 : 1;
    if (run >= n) return true;
  }
  return false;
}

bool IsAllAsciiChar(absl::string_view s) {
  return AllBytes(s, [](unsigned char c) { return c < 0x80; });
}

bool IsAllDigit(absl::string_view s) { return AllBytes(s, absl::ascii_isdigit); }

bool HasDigit(absl::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return absl::ascii_isdigit(static_cast<unsigned char>(c)); });
}

bool IsAllAlpha(absl::string_view s) { return AllBytes(s, absl::ascii_isalpha); }

bool IsAllAlphaNum(absl::string_view s) { return AllBytes(s, absl::ascii_isalnum); }

bool IsAllPunct(absl::string_view s) { return AllBytes(s, absl::ascii_ispunct); }

bool ContainsAlphaNum(absl::string_view s) {
  // After the validity check, only each character's first byte is tested; in valid text a
  // multi-byte lead byte is not ASCII, so only ASCII characters can match.
  if (s.empty() || !UniLib::IsStructurallyValid(s)) return false;
  bool found = false;
  ForEachStep(s, [&](absl::string_view c) {
    found = absl::ascii_isalnum(static_cast<unsigned char>(c[0]));
    return !found;
  });
  return found;
}

bool ContainsOnlyAlphaNumOrSpace(absl::string_view s) {
  // The empty text is excluded here because AllBytes returns true for it.
  return !s.empty() &&
         AllBytes(s, [](unsigned char c) { return absl::ascii_isalnum(c) || absl::ascii_isspace(c); });
}

void StripWordSeparatorTags(absl::string_view remove_tag, absl::string_view space_tag,
                            std::string* text) {
  // Removal runs before the space replacement, so a space tag formed by joining text around a
  // removed tag is also replaced: "<<r>s>" becomes "<s>", then " ".
  absl::StrReplaceAll({{remove_tag, ""}}, text);
  absl::StrReplaceAll({{space_tag, " "}}, text);
  // Stripping comes after the replacements, so spaces made from tags at either end are removed, as
  // in "<s><s>a<s><s>" becoming "a".
  absl::StripTrailingAsciiWhitespace(text);
  absl::StripLeadingAsciiWhitespace(text);
}

}  // namespace string_utils
}  // namespace engine
}  // namespace i18n_input
