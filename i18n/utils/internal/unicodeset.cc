/*
 * Wraps icu::UnicodeSet as a read-only property built from an ICU pattern, another set, a UTF-8
 * state table or a union of properties, and answers membership and UTF-8 span queries.
 * Table-backed sets are built by testing each non-surrogate code point up to 0x10FFFF and adding
 * maximal runs. UnionOf handles each property according to its dynamic type. The named accessors
 * at the end build their set on first call and return the same pointer after that.
 */
#include "i18n/utils/internal/unicodeset.h"

#include <utility>

#include "absl/base/call_once.h"
#include "absl/status/status.h"
#include "i18n/icu/error_code.h"
#include "i18n/utf8/char_properties.h"
#include "i18n/utils/internal/icu_util.h"
#include "unicode/utf8.h"
#include "util/utf8/internal/unicodeprops_tables.h"

namespace i18n_utils {
namespace {

// Adds every code point for which `holds` is true, gathered into maximal ranges. Surrogates are
// never members of a UTF-8 table.
template <typename Holds>
void AddMembers(Holds holds, icu::UnicodeSet* set) {
  // A value of -1 means no run is open. A run opens at the first member and closes at the next
  // non-member as [run_start, c - 1]. For members 0x41 to 0x5A, add(0x41, 0x5A) happens when c
  // reaches 0x5B.
  UChar32 run_start = -1;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    const bool member = (c < 0xD800 || c > 0xDFFF) && holds(c);
    if (member && run_start < 0) run_start = c;
    if (!member && run_start >= 0) {
      set->add(run_start, c - 1);
      run_start = -1;
    }
  }
  // A run still open when the loop ends runs up to the top code point.
  if (run_start >= 0) set->add(run_start, 0x10FFFF);
}

// Members of a state table: each code point's UTF-8 encoding walked through the table.
template <typename Table, typename Test>
void AddStateTableMembers(const Table& table, Test test, icu::UnicodeSet* set) {
  AddMembers(
      [&](UChar32 c) {
        // The buffer is zeroed and one byte longer than the largest encoding. The test gets only
        // the pointer, so a zero byte always follows the character.
        char bytes[U8_MAX_LENGTH + 1] = {};
        int32_t length = 0;
        // The unchecked append is enough here: surrogates were filtered out before `holds` runs,
        // and the buffer fits any encoding.
        U8_APPEND_UNSAFE(bytes, length, c);
        return test(table, bytes);
      },
      set);
}

void AddTableMembers(const UTF8StateMachineObj& table, icu::UnicodeSet* set) {
  // The two table kinds need different lookup functions; overloading on the table type picks the
  // right one.
  AddStateTableMembers(table, UTF8HasGenericProperty, set);
}

void AddTableMembers(const UTF8StateMachineObj_2& table, icu::UnicodeSet* set) {
  AddStateTableMembers(table, UTF8HasGenericPropertyTwoByte, set);
}

}  // namespace

// A pattern ICU rejects gives an empty set, not an error. Only a set that parsed is frozen.
icu::UnicodeSet UnicodeSet::InitSet(const icu::UnicodeString& pattern) {
  zellicu::ErrorCode error;
  icu::UnicodeSet set(pattern, error);
  if (error.isFailure()) {
    set.clear();
  } else {
    set.freeze();
  }
  return set;
}

UnicodeSet::UnicodeSet(const char16_t* pattern) : set_(InitSet(icu::UnicodeString(pattern))) {}

UnicodeSet::UnicodeSet(absl::string_view pattern)
    : set_(InitSet(UnicodeStringFromStringPiece(pattern))) {}

// The copy is frozen; the caller's set is left as it was.
UnicodeSet::UnicodeSet(const icu::UnicodeSet& set) : set_(set) { set_.freeze(); }

UnicodeSet::UnicodeSet(const UTF8StateMachineObj& table) {
  AddTableMembers(table, &set_);
  set_.freeze();
}

UnicodeSet::UnicodeSet(const UTF8StateMachineObj_2& table) {
  AddTableMembers(table, &set_);
  set_.freeze();
}

// A null pointer or an unknown subclass fails the whole call. CharProperty members are walked with
// NextElementAfter from -1 until it returns a negative value, and other table properties are
// tested over every code point.
absl::StatusOr<UnicodeSet> UnicodeSet::UnionOf(
    std::initializer_list<const UnicodeProperty*> properties) {
  icu::UnicodeSet result;
  for (const UnicodeProperty* property : properties) {
    if (property == nullptr) return absl::InvalidArgumentError("null property not allowed");
    if (const auto* set = dynamic_cast<const UnicodeSet*>(property)) {
      result.addAll(set->set_);
    } else if (const auto* chars = dynamic_cast<const CharProperty*>(property)) {
      for (int c = chars->NextElementAfter(-1); c >= 0; c = chars->NextElementAfter(c)) {
        result.add(c);
      }
    } else if (const auto* table = dynamic_cast<const UTF8StateTableProperty*>(property)) {
      AddMembers([table](UChar32 c) { return table->HoldsFor(static_cast<int>(c)); }, &result);
    } else {
      return absl::InvalidArgumentError("unsupported UnicodeProperty subclass");
    }
  }
  return UnicodeSet(result);
}

bool UnicodeSet::HoldsFor(int code_point) const { return set_.contains(code_point); }

int UnicodeSet::Span(const char* utf8, int length) const {
  // A length of zero or below gives 0 without calling ICU.
  if (length <= 0) return 0;
  // The result is the byte length of the longest prefix whose code points all lie in the set.
  return set_.spanUTF8(utf8, length, USET_SPAN_SIMPLE);
}

int UnicodeSet::BackSpan(const char* utf8, int length) const {
  if (length <= 0) return 0;
  // spanBackUTF8 returns where the trailing run of members starts. For "ab  " and Whitespace it
  // returns 2, so BackSpan gives 2, the bytes in that run.
  return length - set_.spanBackUTF8(utf8, length, USET_SPAN_SIMPLE);
}

int UnicodeSet::SpanNot(const char* utf8, int length) const {
  if (length <= 0) return 0;
  // The result is the byte count before the first member.
  return set_.spanUTF8(utf8, length, USET_SPAN_NOT_CONTAINED);
}

namespace {

// A process-wide set made by `make` on first use, never freed.
template <typename Make>
const UnicodeSet* Named(absl::once_flag* once, const UnicodeSet** slot, Make make) {
  // call_once runs `make` exactly once, even when the first calls come from several threads at
  // once; later calls only read the slot.
  absl::call_once(*once, [&] { *slot = make(); });
  return *slot;
}

}  // namespace

// Each expansion has its own function-local flag and pointer. The argument chooses the
// constructor: a state table builds by scanning, while a u"" literal is parsed as a pattern and
// gives an empty set if ICU rejects it.
#define NVO_NAMED_UNICODE_SET(Name, ...)                                   \
  const UnicodeSet* Name() {                                               \
    static absl::once_flag once;                                           \
    static const UnicodeSet* set = nullptr;                                \
    return Named(&once, &set, [] { return new UnicodeSet(__VA_ARGS__); }); \
  }

// The first call to a table-backed accessor pays for a scan over all 0x110000 code points.
NVO_NAMED_UNICODE_SET(Whitespace, utf8prop_whitespace)
NVO_NAMED_UNICODE_SET(HorizWhitespace, utf8prop_horiz_whitespace)
NVO_NAMED_UNICODE_SET(ChineseLetter, utf8prop_chinese_letter)
NVO_NAMED_UNICODE_SET(JapaneseLetter, utf8prop_japanese_letter)
NVO_NAMED_UNICODE_SET(KoreanLetter, utf8prop_korean_letter)
NVO_NAMED_UNICODE_SET(CJKLetter, utf8prop_cjk_letter)
NVO_NAMED_UNICODE_SET(KoreanSyllable, utf8prop_korean_syllable)
NVO_NAMED_UNICODE_SET(ThaiLetter, utf8prop_thai_letter)
NVO_NAMED_UNICODE_SET(Letter, utf8prop_letter)
NVO_NAMED_UNICODE_SET(Upper, utf8prop_upper)
NVO_NAMED_UNICODE_SET(Lower, utf8prop_lower)
NVO_NAMED_UNICODE_SET(Title, utf8prop_title)
NVO_NAMED_UNICODE_SET(
    InterchangeValid,
    u"[[^\\x00-\\x1F\\x7F\\x80-\\x9F\\uD800-\\uDFFF\\uFDD0-\\uFDEF\\uFFFE-\\uFFFF"
    u"\\U0001FFFE-\\U0001FFFF\\U0002FFFE-\\U0002FFFF\\U0003FFFE-\\U0003FFFF"
    u"\\U0004FFFE-\\U0004FFFF\\U0005FFFE-\\U0005FFFF\\U0006FFFE-\\U0006FFFF"
    u"\\U0007FFFE-\\U0007FFFF\\U0008FFFE-\\U0008FFFF\\U0009FFFE-\\U0009FFFF"
    u"\\U000AFFFE-\\U000AFFFF\\U000BFFFE-\\U000BFFFF\\U000CFFFE-\\U000CFFFF"
    u"\\U000DFFFE-\\U000DFFFF\\U000EFFFE-\\U000EFFFF\\U000FFFFE-\\U000FFFFF"
    u"\\U0010FFFE-\\U0010FFFF][\\t\\f\\n\\r]]")
NVO_NAMED_UNICODE_SET(Digit, u"[:Nd:]")
NVO_NAMED_UNICODE_SET(CyrillicLetter, u"[[:Cyrl:]&[[:L:][:M:][:N:]]]")
NVO_NAMED_UNICODE_SET(KhmerLetter, u"[[:Khmer:]&[[:L:][:M:][:N:]]]")
NVO_NAMED_UNICODE_SET(LaoLetter, u"[[:Lao:]&[[:L:][:M:][:N:]]]")
NVO_NAMED_UNICODE_SET(MyanmarLetter, u"[[:Myanmar:]&[[:L:][:M:][:N:]]]")
NVO_NAMED_UNICODE_SET(ArabicLetter, u"[[:scx=arab:]&[[:L:][:M:][:N:]]]")
NVO_NAMED_UNICODE_SET(TibetanLetter, u"[[:Tibetan:]&[[:L:][:M:][:N:]][\u0F0B\u0F0C]]")

#undef NVO_NAMED_UNICODE_SET

}  // namespace i18n_utils
