/*
 * Implements the property classes. The UnicodeProperty base forms decode UTF-8 one code point at a
 * time with ICU's macros and ask the virtual HoldsFor(int) that each subclass supplies.
 * UTF8StateTableProperty sends the same questions to generated state machines, choosing one-byte
 * or two-byte tables by which pointers are set, and wraps the scans so that ill-formed bytes are
 * judged as U+FFFD, as on the decoding path. EnumeratedUnicodeProperty keeps its members in a trie
 * of 256-entry tables that AddOneUtf8Char fills and HoldsForInternal walks. UnionProperty's spans
 * alternate between its two operands.
 */
#include "util/utf8/internal/unicodeproperty.h"

#include <stdint.h>

#include "absl/log/check.h"
#include "absl/strings/escaping.h"
#include "unicode/utf8.h"
#include "util/utf8/internal/rune.h"
#include "util/utf8/internal/unilib.h"

namespace {

constexpr int kReplacementCharacter = 0xFFFD;

const uint8_t* AsBytes(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// Decodes the character at `*pos` of the `len` bytes at `s` and moves `*pos` past it; an
// ill-formed sequence gives U+FFFD and covers its maximal ill-formed prefix.
int DecodeForward(const char* s, int len, int* pos) {
  UChar32 c;
  U8_NEXT_OR_FFFD(AsBytes(s), *pos, len, c);
  return c;
}

// Decodes the character that ends at `*pos` and moves `*pos` to its start.
int DecodeBackward(const char* s, int* pos) {
  // Start index 0 keeps the backward decode inside the buffer; an ill-formed tail gives U+FFFD as
  // the forward decoder does.
  UChar32 c;
  U8_PREV_OR_FFFD(AsBytes(s), 0, *pos, c);
  return c;
}

// Surrogates D800 to DFFF are code points but not scalar values, so they are excluded along with
// negatives and values above 10FFFF.
bool IsScalarValue(int c) { return c >= 0 && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Length of a character by its lead byte, as the structural validator has checked it.
int LengthFromLeadByte(uint8_t b) {
  // Lead bytes below C2 count as single bytes because C0 and C1 never start a valid sequence; for
  // example E3 gives 3 and F0 gives 4.
  if (b < 0xC2) return 1;
  if (b < 0xE0) return 2;
  if (b < 0xF0) return 3;
  return 4;
}

// Runs a scan machine over the `len` bytes at `s` and returns the accepted prefix. When the
// machine stops at ill-formed UTF-8 and `holds_for_replacement` says that U+FFFD passes, the
// ill-formed sequence is taken as U+FFFD and the scan goes on after it, so the result is the same
// as decoding one code point at a time.
template <typename Scan>
int ScanWithReplacement(const char* s, int len, const Scan& scan, bool replacement_passes) {
  // Worked case: with U+FFFD a member, for a member byte, an ill-formed byte and another member
  // byte, the machine consumes 1 and reports illegal structure, DecodeForward moves pos from 1 to
  // 2, and the next scan takes the last byte, giving 3; with U+FFFD not a member the loop stops at
  // 1. Any other kind of stop ends the scan where the machine stopped.
  int pos = 0;
  while (pos < len) {
    size_t consumed = 0;
    const int exit_code = scan(absl::string_view(s + pos, len - pos), &consumed);
    pos += static_cast<int>(consumed);
    if (exit_code != kExitIllegalStructure || pos >= len || !replacement_passes) break;
    DecodeForward(s, len, &pos);
  }
  return pos;
}

}  // namespace

// ---- UnicodeProperty: the generic, decoding forms ----

bool UnicodeProperty::HoldsFor(const UnicodeText::const_iterator& it) const {
  // The iterator already yields a decoded code point, so this only forwards it to HoldsFor(int).
  return HoldsFor(static_cast<int>(*it));
}

bool UnicodeProperty::HoldsFor(const UnicodeText::const_reverse_iterator& rit) const {
  return HoldsFor(static_cast<int>(*rit));
}

// Only the first character is decoded; the rest of `text` is ignored.
bool UnicodeProperty::HoldsFor(absl::string_view text) const {
  if (text.empty()) return false;
  int pos = 0;
  return HoldsFor(DecodeForward(text.data(), static_cast<int>(text.size()), &pos));
}

// Each character is decoded into `next`, and `pos` moves only past members, so the result is a
// character boundary: the start of the first non-member, or `len`.
int UnicodeProperty::Span(const char* s, int len) const {
  int pos = 0;
  while (pos < len) {
    int next = pos;
    if (!HoldsFor(DecodeForward(s, len, &next))) break;
    pos = next;
  }
  return pos;
}

UnicodeText::const_iterator UnicodeProperty::Span(const UnicodeText::const_iterator& begin,
                                                  const UnicodeText::const_iterator& end) const {
  // Stepping one character at a time keeps the result on a boundary of the text; `begin` comes
  // back when the range is empty.
  UnicodeText::const_iterator it = begin;
  while (it < end && HoldsFor(it)) ++it;
  return it;
}

// Walks back from `len`, moving `pos` to the start of each member character, and returns the bytes
// from there to the end; 0 when the last character is not a member.
int UnicodeProperty::BackSpan(const char* s, int len) const {
  int pos = len;
  while (pos > 0) {
    int previous = pos;
    if (!HoldsFor(DecodeBackward(s, &previous))) break;
    pos = previous;
  }
  return len - (pos > 0 ? pos : 0);
}

int UnicodeProperty::SpanNot(const char* s, int len) const {
  int pos = 0;
  while (pos < len) {
    int next = pos;
    if (HoldsFor(DecodeForward(s, len, &next))) break;
    pos = next;
  }
  return pos;
}

UnicodeText::const_iterator UnicodeProperty::SpanNot(const UnicodeText::const_iterator& begin,
                                                     const UnicodeText::const_iterator& end) const {
  UnicodeText::const_iterator it = begin;
  while (it < end && !HoldsFor(it)) ++it;
  return it;
}

// Each decode moves `pos` past exactly one character or ill-formed sequence, so the loop ends at
// `len` and counts each of them once.
int UnicodeProperty::Count(absl::string_view text) const {
  const int len = static_cast<int>(text.size());
  int count = 0;
  for (int pos = 0; pos < len;) {
    if (HoldsFor(DecodeForward(text.data(), len, &pos))) ++count;
  }
  return count;
}

// ---- UTF8StateTableProperty ----

UTF8StateTableProperty::UTF8StateTableProperty(const UTF8StateMachineObj* prop_table,
                                               const UTF8StateMachineObj* scan_table,
                                               const UTF8StateMachineObj* scan_not_table)
    : prop_table_(prop_table), scan_table_(scan_table), scan_not_table_(scan_not_table) {}

// Each constructor sets only its own family of pointers; the other three keep their nullptr
// initialisers, which is how every method picks the one-byte tables when those are set and the
// two-byte ones otherwise.
UTF8StateTableProperty::UTF8StateTableProperty(const UTF8StateMachineObj_2* prop_table,
                                               const UTF8StateMachineObj_2* scan_table,
                                               const UTF8StateMachineObj_2* scan_not_table)
    : prop_table2_(prop_table), scan_table2_(scan_table), scan_not_table2_(scan_not_table) {}

bool UTF8StateTableProperty::HasGenericProperty(const char* p) const {
  return prop_table_ != nullptr ? UTF8HasGenericProperty(*prop_table_, p)
                                : UTF8HasGenericPropertyTwoByte(*prop_table2_, p);
}

// The machine's exit code is discarded; only the count of accepted bytes is returned.
int UTF8StateTableProperty::GenericScan(absl::string_view text) const {
  size_t consumed = 0;
  if (scan_table_ != nullptr) {
    UTF8GenericScan(scan_table_, text, &consumed);
  } else {
    UTF8GenericScanTwoByte(scan_table2_, text, &consumed);
  }
  return static_cast<int>(consumed);
}

int UTF8StateTableProperty::GenericScanNot(absl::string_view text) const {
  size_t consumed = 0;
  if (scan_not_table_ != nullptr) {
    UTF8GenericScan(scan_not_table_, text, &consumed);
  } else {
    UTF8GenericScanTwoByte(scan_not_table2_, text, &consumed);
  }
  return static_cast<int>(consumed);
}

// Encodes `c` with runetochar into a buffer of UTFmax bytes and gives that encoding to the
// property machine.
bool UTF8StateTableProperty::HoldsFor(int c) const {
  char bytes[UTFmax];
  const Rune rune = c;
  runetochar(bytes, &rune);
  return HasGenericProperty(bytes);
}

// Passes the bytes under the iterator straight to the machine without decoding them.
bool UTF8StateTableProperty::HoldsFor(const UnicodeText::const_iterator& it) const {
  return HasGenericProperty(it.utf8_data());
}

bool UTF8StateTableProperty::HoldsFor(absl::string_view text) const {
  if (text.empty()) return false;
  // The property machines trust their input, so only a well-formed character reaches them.
  int end = 0;
  const int c = DecodeForward(text.data(), static_cast<int>(text.size()), &end);
  // DecodeForward returns U+FFFD both for ill-formed bytes and for a real U+FFFD; only the real
  // one consumes exactly its three-byte encoding, which is what this tells apart.
  const bool well_formed =
      c != kReplacementCharacter || (end == 3 && text.substr(0, 3) == "\xEF\xBF\xBD");
  // Ill-formed input is judged as U+FFFD, matching the decoding forms of the base class.
  if (!well_formed) return HoldsFor(kReplacementCharacter);
  return HasGenericProperty(text.data());
}

// The lambda hides the choice between one-byte and two-byte scan machines; ill-formed bytes extend
// the span only when U+FFFD is itself a member.
int UTF8StateTableProperty::Span(const char* s, int len) const {
  // A length of 0 or less returns before any string_view is built from it.
  if (len <= 0) return 0;
  const auto scan = [this](absl::string_view text, size_t* consumed) {
    return scan_table_ != nullptr ? UTF8GenericScan(scan_table_, text, consumed)
                                  : UTF8GenericScanTwoByte(scan_table2_, text, consumed);
  };
  return ScanWithReplacement(s, len, scan, HoldsFor(kReplacementCharacter));
}

UnicodeText::const_iterator UTF8StateTableProperty::Span(
    const UnicodeText::const_iterator& begin, const UnicodeText::const_iterator& end) const {
  // An empty or reversed range spans nothing.
  if (!(begin < end)) return begin;
  const int length = static_cast<int>(end.utf8_data() - begin.utf8_data());
  const int bytes = Span(begin.utf8_data(), length);
  // The scan stops at a character boundary of the text; step there.
  UnicodeText::const_iterator it = begin;
  while (it.utf8_data() < begin.utf8_data() + bytes) ++it;
  return it;
}

// Without a scan-not machine the decoding base form is used; with one, ill-formed bytes extend the
// span only when U+FFFD is not a member, the reverse of Span.
int UTF8StateTableProperty::SpanNot(const char* s, int len) const {
  if (!has_scan_not()) return UnicodeProperty::SpanNot(s, len);
  if (len <= 0) return 0;
  const auto scan = [this](absl::string_view text, size_t* consumed) {
    return scan_not_table_ != nullptr ? UTF8GenericScan(scan_not_table_, text, consumed)
                                      : UTF8GenericScanTwoByte(scan_not_table2_, text, consumed);
  };
  return ScanWithReplacement(s, len, scan, !HoldsFor(kReplacementCharacter));
}

UnicodeText::const_iterator UTF8StateTableProperty::SpanNot(
    const UnicodeText::const_iterator& begin, const UnicodeText::const_iterator& end) const {
  // Same fallback as the byte form when no scan-not machine exists.
  if (!has_scan_not()) return UnicodeProperty::SpanNot(begin, end);
  if (!(begin < end)) return begin;
  const int length = static_cast<int>(end.utf8_data() - begin.utf8_data());
  const int bytes = SpanNot(begin.utf8_data(), length);
  // Steps forward to the boundary where the byte scan stopped.
  UnicodeText::const_iterator it = begin;
  while (it.utf8_data() < begin.utf8_data() + bytes) ++it;
  return it;
}

// ---- EnumeratedUnicodeProperty ----

EnumeratedUnicodeProperty::EnumeratedUnicodeProperty() {
  // Table 0 is the root; filled with zeros it matches nothing, so a default-built property is
  // empty.
  tables_.reserve(10);
  tables_.emplace_back();
  tables_[0].fill(0);
}

EnumeratedUnicodeProperty::EnumeratedUnicodeProperty(const int* codepoints, int n)
    : EnumeratedUnicodeProperty() {
  for (int i = 0; i < n; ++i) AddOneChar(codepoints[i]);
}

EnumeratedUnicodeProperty::EnumeratedUnicodeProperty(absl::string_view codepoints)
    : EnumeratedUnicodeProperty() {
  // Validity is checked first because the loop below takes each character's length from its lead
  // byte alone.
  CHECK(UniLib::IsStructurallyValid(codepoints));
  for (size_t i = 0; i < codepoints.size();) {
    const int length = LengthFromLeadByte(static_cast<uint8_t>(codepoints[i]));
    AddOneUtf8Char(codepoints.data() + i, length);
    i += length;
  }
}

void EnumeratedUnicodeProperty::AddOneChar(int c) {
  const bool is_error = !IsScalarValue(c);
  CHECK(!is_error) << " : code point " << c;
  char bytes[UTFmax];
  const Rune rune = c;
  // runetochar returns the encoded length, which becomes `len` for the trie insertion.
  AddOneUtf8Char(bytes, runetochar(bytes, &rune));
}

// Worked case: adding a two-byte character to an empty trie finds root entry 0 at the first byte,
// so table 1 is created and the entry set to 1; the second byte is the last, so table 1's entry
// becomes -1. Adding the same character again reaches that -1 at the last byte and rewrites it, so
// duplicates are accepted.
void EnumeratedUnicodeProperty::AddOneUtf8Char(const char* bytes, int len) {
  size_t t = 0;
  for (int i = 0; i < len; ++i) {
    int16_t& entry = tables_[t][static_cast<uint8_t>(bytes[i])];
    // A child table exists: allowed only before the last byte, since otherwise the new sequence
    // would be a prefix of members already added.
    if (entry > 0) {
      CHECK(i < len - 1) << " : " << i + 1 << "-byte UTF-8 sequence "
                         << "(" << absl::CEscape(absl::string_view(bytes, i + 1)) << ")"
                         << " is prefix of previously-seen UTF-8 sequence(s)";
      t = entry;
    } else if (i == len - 1) {
      entry = -1;
    } else {
      const int m = entry;
      // A -1 here means a shorter member ends at this byte, so the new sequence would extend it.
      CHECK(m == 0) << " : UTF-8 sequence is extension of previously-seen " << i + 1
                    << "-byte UTF-8 sequence "
                    << "(" << absl::CEscape(absl::string_view(bytes, i + 1)) << ")";
      // Indices must fit in int16_t, whose largest value is 32767.
      CHECK(tables_.size() < 32768) << " : too many trie tables";
      // The new table's index is the size before emplace_back; it is stored through `entry` first
      // because emplace_back may reallocate and leave that reference dangling.
      const int16_t next = static_cast<int16_t>(tables_.size());
      entry = next;  // `entry` is dead once tables_ grows
      tables_.emplace_back();
      tables_.back().fill(0);
      t = next;
    }
  }
}

bool EnumeratedUnicodeProperty::HoldsFor(int c) const {
  // Values that are not scalar values are rejected before runetochar can encode them.
  if (!IsScalarValue(c)) return false;
  char bytes[UTFmax];
  const Rune rune = c;
  runetochar(bytes, &rune);
  return HoldsForInternal(bytes);
}

bool EnumeratedUnicodeProperty::HoldsFor(absl::string_view text) const {
  // The whole of `text` must be valid, not only its first character, before the trie is walked.
  if (text.empty() || !UniLib::IsStructurallyValid(text)) return false;
  return HoldsForInternal(text.data());
}

bool EnumeratedUnicodeProperty::HoldsForInternal(const char* p) const {
  // The walk never reads past the character the lead byte announces, so a trie holding a
  // sequence longer than that cannot lead it beyond the caller's bytes.
  const int length = LengthFromLeadByte(static_cast<uint8_t>(p[0]));
  // A 0 entry means no member, -1 is a member only if it falls on the character's last byte, and a
  // positive entry moves to the next table; ending the last byte on a positive entry means only
  // longer sequences are members.
  size_t t = 0;
  for (int i = 0; i < length; ++i) {
    const int entry = tables_[t][static_cast<uint8_t>(p[i])];
    if (entry == 0) return false;
    if (entry < 0) return i == length - 1;
    t = entry;
  }
  return false;
}

// ---- UnionProperty ----

int UnionProperty::Span(const char* s, int len) const {
  // A run of union members may switch between the two properties, so each round spans `first_` and
  // then `second_` from where the other stopped, ending when neither advances. With letters as
  // `first_` and digits as `second_`, "ab12c!" gives 2+2, then 1+0, then 0+0: 5 bytes.
  int pos = 0;
  while (pos < len) {
    const int a = first_.Span(s + pos, len - pos);
    const int b = second_.Span(s + pos + a, len - pos - a);
    if (a == 0 && b == 0) break;
    pos += a + b;
  }
  return pos;
}

int UnionProperty::SpanNot(const char* s, int len) const {
  // A byte is outside the union only if it is outside both, so the prefix outside `first_` is cut
  // to its own prefix outside `second_`: if those are 4 and then 2 bytes, the result is 2.
  return second_.SpanNot(s, first_.SpanNot(s, len));
}

int UnionProperty::BackSpan(const char* s, int len) const {
  // Mirror of Span from the end: each round backs over trailing members of `first_`, then over
  // members of `second_` before them, until neither moves; `len - end` is the run length.
  int end = len;
  while (end > 0) {
    const int a = first_.BackSpan(s, end);
    const int b = second_.BackSpan(s, end - a);
    if (a == 0 && b == 0) break;
    end -= a + b;
  }
  return len - end;
}
