// Unicode property objects: immutable sets of code points, tested on one code point, on the
// character under a UnicodeText iterator or at the start of UTF-8 text, and measuring runs of
// member (or non-member) characters in UTF-8 buffers.
//
//   const UnicodeProperty& space = *UnicodeProps::Whitespace();
//   int n = space.Span(text.data(), text.size());   // leading bytes of white space
//   if (space.HoldsFor(0x3000)) ...
//
// Implementations: UTF8StateTableProperty (generated state machines; the fixed classes of
// unicodeprops.h), EnumeratedUnicodeProperty (an explicit list of code points in a byte trie),
// NegatedProperty and UnionProperty (views over other properties, which they do not own).
//
// Bad UTF-8 never fails: wherever bytes are decoded, an ill-formed sequence counts as one
// U+FFFD covering its maximal ill-formed prefix (ICU's U8_NEXT_OR_FFFD rules), and the property
// is asked about U+FFFD. Lengths are ints; a length <= 0 is an empty buffer.
//
// Thread-safety: properties are built once and never change afterwards; every test and span is
// const and may run on any number of threads at once.
#ifndef UTIL_UTF8_INTERNAL_UNICODEPROPERTY_H_
#define UTIL_UTF8_INTERNAL_UNICODEPROPERTY_H_

#include <stdint.h>

#include <array>
#include <vector>

#include "absl/strings/string_view.h"
#include "util/utf8/internal/unicode_text.h"
#include "util/utf8/internal/utf8_state_machine.h"

class UnicodeProperty {
 public:
  UnicodeProperty() = default;
  UnicodeProperty(const UnicodeProperty&) = delete;
  UnicodeProperty& operator=(const UnicodeProperty&) = delete;
  virtual ~UnicodeProperty() = default;

  // Whether the code point `c` is a member. Values that are not code points are never members
  // of the library's sets.
  virtual bool HoldsFor(int c) const = 0;
  // The code point under `it`, and the one just before `rit`'s base position.
  virtual bool HoldsFor(const UnicodeText::const_iterator& it) const;
  virtual bool HoldsFor(const UnicodeText::const_reverse_iterator& rit) const;
  // The first character of `text`; false for an empty text.
  virtual bool HoldsFor(absl::string_view text) const;

  // Number of leading bytes of `s` whose characters are members (0 to `len`).
  virtual int Span(const char* s, int len) const;
  // The first position in [begin, end) whose character is not a member, or `end`.
  virtual UnicodeText::const_iterator Span(const UnicodeText::const_iterator& begin,
                                           const UnicodeText::const_iterator& end) const;
  // Number of trailing bytes of `s` whose characters are members.
  virtual int BackSpan(const char* s, int len) const;
  // Number of leading bytes whose characters are not members.
  virtual int SpanNot(const char* s, int len) const;
  // The first position in [begin, end) whose character is a member, or `end`.
  virtual UnicodeText::const_iterator SpanNot(const UnicodeText::const_iterator& begin,
                                              const UnicodeText::const_iterator& end) const;

  // Number of characters of `text` that are members (an ill-formed sequence counts once).
  int Count(absl::string_view text) const;
};

// A property over generated UTF-8 state machines (format: utf8_state_machine.h): a property
// machine, a scan machine and an optional scan-not machine, all with one-byte or all with
// two-byte entries. The machines are constant tables that outlive the object.
class UTF8StateTableProperty : public UnicodeProperty {
 public:
  UTF8StateTableProperty(const UTF8StateMachineObj* prop_table, const UTF8StateMachineObj* scan_table,
                         const UTF8StateMachineObj* scan_not_table);
  UTF8StateTableProperty(const UTF8StateMachineObj_2* prop_table,
                         const UTF8StateMachineObj_2* scan_table,
                         const UTF8StateMachineObj_2* scan_not_table);

  // The property machine's verdict on the whole character starting at `p`.
  bool HasGenericProperty(const char* p) const;
  // Bytes the scan (scan-not) machine accepts from the start of `text`.
  int GenericScan(absl::string_view text) const;
  int GenericScanNot(absl::string_view text) const;

  using UnicodeProperty::HoldsFor;
  using UnicodeProperty::Span;
  using UnicodeProperty::SpanNot;
  bool HoldsFor(int c) const override;
  bool HoldsFor(const UnicodeText::const_iterator& it) const override;
  bool HoldsFor(absl::string_view text) const override;
  int Span(const char* s, int len) const override;
  UnicodeText::const_iterator Span(const UnicodeText::const_iterator& begin,
                                   const UnicodeText::const_iterator& end) const override;
  int SpanNot(const char* s, int len) const override;
  UnicodeText::const_iterator SpanNot(const UnicodeText::const_iterator& begin,
                                      const UnicodeText::const_iterator& end) const override;

 private:
  bool has_scan_not() const {
    return scan_not_table_ != nullptr || scan_not_table2_ != nullptr;
  }

  const UTF8StateMachineObj* prop_table_ = nullptr;
  const UTF8StateMachineObj* scan_table_ = nullptr;
  const UTF8StateMachineObj* scan_not_table_ = nullptr;
  const UTF8StateMachineObj_2* prop_table2_ = nullptr;
  const UTF8StateMachineObj_2* scan_table2_ = nullptr;
  const UTF8StateMachineObj_2* scan_not_table2_ = nullptr;
};

// A set of code points listed one by one, kept as a trie over their UTF-8 bytes. Filled by the
// constructors (and by subclasses' constructors); read-only afterwards. Adding a value that is
// not a Unicode scalar value stops the process: sets are built from the library's own tables.
class EnumeratedUnicodeProperty : public UnicodeProperty {
 public:
  EnumeratedUnicodeProperty();
  // Adds the `n` code points in order.
  EnumeratedUnicodeProperty(const int* codepoints, int n);
  // Adds every character of `codepoints`, which must be structurally valid UTF-8 (fatal).
  explicit EnumeratedUnicodeProperty(absl::string_view codepoints);

  // Adds `c`; a surrogate, negative value or value above U+10FFFF stops the process.
  void AddOneChar(int c);
  // Adds the character of `len` bytes at `bytes`; `len` <= 0 adds nothing. A sequence that is a
  // prefix or an extension of one already added stops the process.
  void AddOneUtf8Char(const char* bytes, int len);

  using UnicodeProperty::HoldsFor;
  bool HoldsFor(int c) const override;
  // False for an empty text or one that is not structurally valid UTF-8 as a whole.
  bool HoldsFor(absl::string_view text) const override;

 protected:
  // The trie walk for the complete character starting at `p`.
  bool HoldsForInternal(const char* p) const;

 private:
  // Each table maps one byte to 0 (no member continues so), -1 (a member ends here) or the
  // index of the table for the next byte. Table 0 is the root; indices fit 16 bits.
  std::vector<std::array<int16_t, 256>> tables_;
};

// The complement of another property, which must outlive it.
class NegatedProperty : public UnicodeProperty {
 public:
  explicit NegatedProperty(const UnicodeProperty& property) : property_(property) {}

  using UnicodeProperty::HoldsFor;
  using UnicodeProperty::Span;
  using UnicodeProperty::SpanNot;
  bool HoldsFor(int c) const override { return !property_.HoldsFor(c); }
  int Span(const char* s, int len) const override { return property_.SpanNot(s, len); }
  int SpanNot(const char* s, int len) const override { return property_.Span(s, len); }

 private:
  const UnicodeProperty& property_;
};

// The union of two properties, which must outlive it.
class UnionProperty : public UnicodeProperty {
 public:
  UnionProperty(const UnicodeProperty& first, const UnicodeProperty& second)
      : first_(first), second_(second) {}

  using UnicodeProperty::HoldsFor;
  using UnicodeProperty::Span;
  using UnicodeProperty::SpanNot;
  bool HoldsFor(int c) const override { return first_.HoldsFor(c) || second_.HoldsFor(c); }
  int Span(const char* s, int len) const override;
  int SpanNot(const char* s, int len) const override;
  int BackSpan(const char* s, int len) const override;

 private:
  const UnicodeProperty& first_;
  const UnicodeProperty& second_;
};

#endif  // UTIL_UTF8_INTERNAL_UNICODEPROPERTY_H_
