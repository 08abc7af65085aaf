/*
 * Steps through UTF-8 text one character at a time, supplies Abseil-style delimiters, and strips,
 * trims, squeezes, compares and replaces runs of characters. Anonymous helpers get a character's
 * byte length from its lead byte: ClippedLengthByLeadByte for plain scanning, and BoundedStep when
 * ill-formed sequences must be cut to their valid prefix. The public functions build on those
 * helpers or on UnicodeProperty span calls. The cleaning functions check structural validity
 * first, log once, and turn invalid bytes into spaces before spanning. No mutable state is shared;
 * each delimiter holds only what its constructor was given.
 */
#include "i18n/utf8/strutil.h"

#include <string.h>

#include <algorithm>
#include <climits>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "util/utf8/internal/unicodeprops.h"
#include "util/utf8/internal/unilib.h"

namespace UTF8StringUtils {
namespace {

// Sequence length announced by a lead byte, indexed by its high four bits.
constexpr int kLengthByHighNibble[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 3, 4};

// High nibble C or D gives 2, E gives 3, F gives 4, and every other value gives 1, stray trail
// bytes included. For example, 0xE3 >> 4 is 14, which gives 3. The unsigned cast keeps the index
// in 0 to 15 where char is signed.
int LengthByLeadByte(char lead) {
  return kLengthByHighNibble[static_cast<unsigned char>(lead) >> 4];
}

// The lead-byte length, or 1 when fewer than that many bytes remain, so that a character cut
// short by the end of the text is never read past the end.
size_t ClippedLengthByLeadByte(const char* p, size_t remaining) {
  const size_t length = LengthByLeadByte(*p);
  // For "a\xE3" at byte 1, the lead asks for 3 bytes but only 1 remains, so the result is 1.
  return length <= remaining ? length : 1;
}

bool IsTrail(unsigned char c) { return (c & 0xC0) == 0x80; }

// Valid second bytes after a three-byte lead: indexed by the lead's low four bits, bit number
// the second byte shifted right by 5 (E0: A0-BF, ED: 80-9F, the others 80-BF).
constexpr unsigned char kLead3SecondByteBits[16] = {0x20, 0x30, 0x30, 0x30, 0x30, 0x30,
                                                    0x30, 0x30, 0x30, 0x30, 0x30, 0x30,
                                                    0x30, 0x10, 0x30, 0x30};
// Valid second bytes after a four-byte lead: indexed by the second byte's high four bits, bit
// number the lead's low three bits (F0: 90-BF, F4: 80-8F, F1-F3: 80-BF).
constexpr unsigned char kLead4SecondByteBits[16] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                    0x00, 0x00, 0x1E, 0x0F, 0x0F, 0x0F,
                                                    0x00, 0x00, 0x00, 0x00};

// Bytes of one forward step over the `remaining` (> 0) bytes at `p`: a whole character, or the
// longest valid prefix of an ill-formed sequence, at least one byte.
size_t BoundedStep(const char* text, size_t remaining) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char lead = p[0];
  // Overlong leads C0 and C1, trail bytes, ASCII and leads above F4 all stand alone, as does any
  // lead that is the last byte.
  if (remaining == 1 || lead < 0xC2 || lead > 0xF4) return 1;
  // A two-byte lead takes its next byte only when that byte is a trail byte.
  if (lead < 0xE0) return IsTrail(p[1]) ? 2 : 1;
  if (lead < 0xF0) {
    // The second byte must fall in the lead's allowed range from the table. For ED A0 80, ED
    // allows only 80 to 9F, so the step is 1 and A0 and 80 follow as single bytes.
    if (!((kLead3SecondByteBits[lead & 0x0F] >> (p[1] >> 5)) & 1)) return 1;
    // The second byte was accepted above, so a three-byte sequence cut after it is a two-byte
    // step.
    if (remaining == 2) return 2;
    return IsTrail(p[2]) ? 3 : 2;
  }
  // For F4 90, F4 allows only 80 to 8F, so F4 stands alone.
  if (!((kLead4SecondByteBits[p[1] >> 4] >> (lead & 0x07)) & 1)) return 1;
  size_t length = 2;
  while (length < 4 && length < remaining && IsTrail(p[length])) ++length;
  return length;
}

// UniLib and UnicodeProperty take int lengths, so longer texts are passed as INT_MAX bytes.
int ClampToInt(size_t n) { return n > INT_MAX ? INT_MAX : static_cast<int>(n); }

absl::string_view NoDelimiter(absl::string_view text) {
  // An empty view at the end of the text is how Abseil's splitter learns that no delimiter is
  // left, so the rest becomes the last piece.
  return absl::string_view(text.data() + text.size(), 0);
}

void LogNotStructurallyValid(absl::string_view text) {
  LOG(ERROR) << " Not Structurally Valid: " << text;
}

bool FirstCharHolds(const char* text, int len, bool (*test)(absl::string_view)) {
  if (len <= 0) return false;
  // A character cut short by `len` reaches `test` as a shorter view.
  const int length = std::min(LengthByLeadByte(*text), len);
  return test(absl::string_view(text, length));
}

}  // namespace

FixedUTF8Length::FixedUTF8Length(int length) : length_(length) { CHECK(0 < length); }

absl::string_view FixedUTF8Length::Find(absl::string_view text, size_t pos) const {
  // Positions past the end are clamped, so the subtraction below cannot wrap.
  pos = std::min(pos, text.size());
  // A byte count compared with a character count: fewer bytes than characters cannot hold them.
  if (text.size() - pos < static_cast<size_t>(length_)) return NoDelimiter(text);
  // The loop moves `pos` over `length_` characters with the same stepping as AdvanceOneChar. For
  // "a\xC3\xB1b" with length 2, it steps 1 and then 2, reaching byte 3.
  for (int i = 0; i < length_ && pos < text.size(); ++i) {
    pos += BoundedStep(text.data() + pos, text.size() - pos);
  }
  // When the steps reach the end, the remainder is the last piece instead of being followed by an
  // empty one.
  if (pos >= text.size()) return NoDelimiter(text);
  // A zero-length delimiter cuts without dropping bytes, so the next search starts right here.
  return absl::string_view(text.data() + pos, 0);
}

AnyOfUTF8Delimiter::AnyOfUTF8Delimiter(absl::string_view delimiters)
    : delimiters_(delimiters.data(), delimiters.size()) {}

absl::string_view AnyOfUTF8Delimiter::Find(absl::string_view text, size_t pos) const {
  // A view over the owned copy allows matching a byte substring.
  const absl::string_view delimiters(delimiters_);
  while (pos < text.size()) {
    // The clipped length keeps `substr` and the search inside the text when the final character is
    // cut short.
    const size_t length = ClippedLengthByLeadByte(text.data() + pos, text.size() - pos);
    const absl::string_view character = text.substr(pos, length);
    // A character matches when its bytes occur anywhere in `delimiters_`. The whole character is
    // returned, so the split drops it.
    if (delimiters.find(character) != absl::string_view::npos) return character;
    pos += length;
  }
  return NoDelimiter(text);
}

UnicodePropertyDelimiter::UnicodePropertyDelimiter(const UnicodeProperty& property)
    : property_(&property) {}

absl::string_view UnicodePropertyDelimiter::Find(absl::string_view text, size_t pos) const {
  const absl::string_view rest = text.substr(std::min(pos, text.size()));
  const int rest_length = ClampToInt(rest.size());
  // `plain` counts the bytes before the next run, and `run` counts the run itself.
  const int plain = property_->SpanNot(rest.data(), rest_length);
  if (static_cast<size_t>(plain) >= rest.size()) return NoDelimiter(text);
  const int run = property_->Span(rest.data() + plain, rest_length - plain);
  // When `plain` > 0 but `run` is 0, the view is empty at a character neither span accepts. The
  // split cuts there, and the next call starts at that character.
  if (plain > 0 || run > 0) return rest.substr(plain, run);

  // Neither span moved, so the text cannot be classified here. The logs record whether the text is
  // valid, and the empty end view ends the split.
  if (UniLib::IsStructurallyValid(text)) {
    LOG(ERROR) << "Structurally Valid: '" << text << "'";
    LOG(ERROR) << "But we can find neither matching nor non-matching text at position " << pos
               << ", which should never happen.";
  } else {
    LOG(ERROR) << "Not Structurally Valid: '" << text << "' Failure at position " << pos;
  }
  return NoDelimiter(text);
}

UTF8WhitespaceDelimiter::UTF8WhitespaceDelimiter()
    : UnicodePropertyDelimiter(*UnicodeProps::Whitespace()) {}

void AdvanceOneChar(const char** text, size_t* remaining) {
  if (*remaining == 0) return;
  // BoundedStep always returns at least 1 and at most `*remaining`, so the pointer stays inside
  // the text.
  const size_t step = BoundedStep(*text, *remaining);
  *text += step;
  *remaining -= step;
}

bool IsFirstCharChinese(const char* text, int len) {
  return FirstCharHolds(text, len, [](absl::string_view c) {
    return UnicodeProps::IsUTF8ChineseLetter(c);
  });
}

bool IsFirstCharJapanese(const char* text, int len) {
  return FirstCharHolds(text, len, [](absl::string_view c) {
    return UnicodeProps::IsUTF8JapaneseLetter(c);
  });
}

bool IsFirstCharKorean(const char* text, int len) {
  return FirstCharHolds(text, len, [](absl::string_view c) {
    return UnicodeProps::IsUTF8KoreanLetter(c);
  });
}

void StripUTF8Whitespace(absl::string_view src_text, char* dest) {
  const char* src = src_text.data();
  CHECK(src != dest);
  // Invalid text is coerced into `dest` with spaces, and reading then continues from `dest`. That
  // is why the copy below uses memmove: `written` never exceeds `read`, so each word moves left or
  // stays put.
  const int length = ClampToInt(src_text.size());
  if (!UniLib::IsStructurallyValid(src, length)) {
    LogNotStructurallyValid(src_text);
    UniLib::CoerceToStructurallyValid(src, length, ' ', dest, length);
    src = dest;
  }
  int read = 0;
  int written = 0;
  while (read < length) {
    const int word = UnicodeProps::SpanUTF8NotWhitespace(src + read, length - read);
    if (word > 0) memmove(dest + written, src + read, word);
    written += word;
    read += word;
    read += UnicodeProps::SpanUTF8Whitespace(src + read, length - read);
  }
  // This NUL is why `dest` needs src.size() + 1 bytes.
  dest[written] = '\0';
}

std::string StripUTF8Whitespace(absl::string_view src) {
  // The extra byte holds the NUL that the pointer form writes.
  std::string buffer(src.size() + 1, '\0');
  StripUTF8Whitespace(src, &buffer[0]);
  // Cutting at the first NUL drops the terminator. It also drops everything after a NUL in `src`,
  // so "a b\0c" gives "ab".
  buffer.resize(strlen(buffer.c_str()));
  return buffer;
}

std::string TrimUTF8Whitespace(const char* text, int len) {
  // A negative `len` is treated as empty text.
  return TrimPropertySequences(absl::string_view(text, len > 0 ? len : 0),
                               *UnicodeProps::Whitespace());
}

std::string TrimUTF8Whitespace(absl::string_view text) {
  return TrimPropertySequences(text, *UnicodeProps::Whitespace());
}

std::string TrimPropertySequences(absl::string_view text, const UnicodeProperty& property) {
  if (UniLib::IsStructurallyValid(text)) {
    const absl::string_view trimmed = TrimPropertySequencesFast(text, property);
    // The copy is made here because `trimmed` points into `text`.
    return std::string(trimmed.data(), trimmed.size());
  }
  LogNotStructurallyValid(text);
  std::string copy(text.data(), text.size());
  // Coercion turns invalid bytes into spaces, which are then trimmed as white space. For example,
  // "\xFF a\xFE" "b \xC3" becomes "  a b  " and then "a b".
  UniLib::CoerceToStructurallyValid(&copy, ' ');
  const absl::string_view trimmed = TrimPropertySequencesFast(copy, property);
  return std::string(trimmed.data(), trimmed.size());
}

absl::string_view TrimPropertySequencesFast(absl::string_view text,
                                            const UnicodeProperty& property) {
  const int length = ClampToInt(text.size());
  const int leading = property.Span(text.data(), length);
  // When every byte is leading white space, a default view is returned, with null data rather than
  // a pointer into `text`.
  if (leading >= length) return absl::string_view();
  const int trailing = property.BackSpan(text.data() + leading, length - leading);
  // For " ab ", `leading` is 1 and `trailing` is 1, giving substr(1, 2), which is "ab".
  return text.substr(leading, length - leading - trailing);
}

void RemoveExtraUTF8Whitespace(std::string* s) {
  CHECK(s);
  if (s->empty()) return;
  if (!UniLib::IsStructurallyValid(*s)) {
    LogNotStructurallyValid(*s);
    UniLib::CoerceToStructurallyValid(s, ' ');
  }
  char* text = &(*s)[0];
  const int length = ClampToInt(s->size());
  // Starting `read` past the leading white space drops it.
  int read = UnicodeProps::SpanUTF8Whitespace(text, length);
  int written = 0;
  while (read < length) {
    const int word = UnicodeProps::SpanUTF8NotWhitespace(text + read, length - read);
    // While `read` equals `written`, nothing has been skipped yet and the bytes are already in
    // place.
    if (read != written) {
      // Every word after the first had white space before it.
      if (written > 0) text[written++] = ' ';
      // The space was written at `written`, which stays below `read` because at least one white
      // space byte was skipped. So the word still lies ahead of the write point. For "a b c", the
      // second word gets a space at byte 1 and then moves from byte 2 to byte 2.
      memmove(text + written, text + read, word);
    }
    written += word;
    read += word;
    read += UnicodeProps::SpanUTF8Whitespace(text + read, length - read);
  }
  // Trailing white space was read but never written, so shrinking to `written` removes it.
  s->resize(written);
}

int CommonUTF8PrefixLength(absl::string_view a, absl::string_view b) {
  int count = 0;
  size_t pos = 0;
  // Both texts share every byte up to `pos`, so the same offset marks a character start in each.
  while (pos < a.size() && pos < b.size()) {
    const size_t length_a = ClippedLengthByLeadByte(a.data() + pos, a.size() - pos);
    const size_t length_b = ClippedLengthByLeadByte(b.data() + pos, b.size() - pos);
    // For "a\xE3" against "a\xE3\x80\x81", at byte 1 the first text's length is clipped to 1 while
    // the second's is 3, so the count stays at 1.
    if (length_a != length_b || memcmp(a.data() + pos, b.data() + pos, length_a) != 0) break;
    ++count;
    pos += length_a;
  }
  return count;
}

std::string ReplacePropertySequences(absl::string_view text, const UnicodeProperty& property,
                                     absl::string_view replacement) {
  // Invalid text is returned as given, without logging.
  if (!UniLib::IsStructurallyValid(text)) return std::string(text.data(), text.size());
  std::string result;
  result.reserve(text.size());
  const int length = ClampToInt(text.size());
  int pos = 0;
  while (pos < length) {
    const int run = property.Span(text.data() + pos, length - pos);
    // Each maximal run is replaced exactly once, because a run is always followed by non-property
    // bytes or the end. For example, "a  b" with "_" gives "a_b".
    if (run > 0) result.append(replacement.data(), replacement.size());
    pos += run;
    const int plain = property.SpanNot(text.data() + pos, length - pos);
    result.append(text.data() + pos, plain);
    pos += plain;
    // Without this check, a byte that neither span accepts would make the loop spin forever.
    if (run == 0 && plain == 0) break;  // a property that classifies nothing here
  }
  return result;
}

}  // namespace UTF8StringUtils
