// i18n_utils::UnicodeSet: a character property answered by a frozen ICU set, built from an ICU
// set pattern, an ICU set, or one of the library's UTF-8 state tables; and the named sets
// (white space, CJK, Thai and other letters), each built once per process.
//
//   const i18n_utils::UnicodeSet& space = *i18n_utils::Whitespace();
//   int n = space.Span(text.data(), text.size());   // leading bytes of white space
//   i18n_utils::UnicodeSet digits(u"[:Nd:]");
//
// Errors: a pattern that ICU rejects gives an empty set (ICU's error name is logged at ERROR);
// UnionOf reports a null or unsupported property as INVALID_ARGUMENT.
//
// Thread-safety: sets are frozen after construction and may be queried from any thread; the
// named sets are created under one-time initialisation and never freed.
#ifndef I18N_UTILS_INTERNAL_UNICODESET_H_
#define I18N_UTILS_INTERNAL_UNICODESET_H_

#include <initializer_list>

#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "unicode/uniset.h"
#include "unicode/unistr.h"
#include "util/utf8/internal/unicodeproperty.h"
#include "util/utf8/internal/utf8_state_machine.h"

namespace i18n_utils {

class UnicodeSet : public UnicodeProperty {
 public:
  explicit UnicodeSet(const char16_t* pattern);
  explicit UnicodeSet(absl::string_view pattern);
  explicit UnicodeSet(const icu::UnicodeSet& set);
  explicit UnicodeSet(const UTF8StateMachineObj& table);
  explicit UnicodeSet(const UTF8StateMachineObj_2& table);
  UnicodeSet(UnicodeSet&& other) noexcept : set_(std::move(other.set_)) {}
  ~UnicodeSet() override = default;

  // The set of `pattern`, frozen; empty (and not frozen) when ICU cannot parse it.
  static icu::UnicodeSet InitSet(const icu::UnicodeString& pattern);

  // The union of the members of `properties`, in order: UnicodeSets, CharProperties and state
  // table properties. A null element, or any other kind of property, is INVALID_ARGUMENT.
  static absl::StatusOr<UnicodeSet> UnionOf(
      std::initializer_list<const UnicodeProperty*> properties);

  const icu::UnicodeSet& icu_set() const { return set_; }

  using UnicodeProperty::HoldsFor;
  using UnicodeProperty::Span;
  using UnicodeProperty::SpanNot;
  bool HoldsFor(int code_point) const override;
  int Span(const char* utf8, int length) const override;
  int BackSpan(const char* utf8, int length) const override;
  int SpanNot(const char* utf8, int length) const override;

 private:
  icu::UnicodeSet set_;
};

// Named sets, each a process-wide constant created on first use.
const UnicodeSet* Whitespace();
const UnicodeSet* HorizWhitespace();
const UnicodeSet* ChineseLetter();
const UnicodeSet* JapaneseLetter();
const UnicodeSet* KoreanLetter();
const UnicodeSet* CJKLetter();
const UnicodeSet* KoreanSyllable();
const UnicodeSet* ThaiLetter();
const UnicodeSet* Letter();
const UnicodeSet* Upper();
const UnicodeSet* Lower();
const UnicodeSet* Title();
const UnicodeSet* InterchangeValid();
const UnicodeSet* Digit();
const UnicodeSet* CyrillicLetter();
const UnicodeSet* KhmerLetter();
const UnicodeSet* LaoLetter();
const UnicodeSet* MyanmarLetter();
const UnicodeSet* ArabicLetter();
const UnicodeSet* TibetanLetter();

}  // namespace i18n_utils

#endif  // I18N_UTILS_INTERNAL_UNICODESET_H_
