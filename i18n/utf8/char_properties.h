// Named character classes for tokenisation and preprocessing: "punctuation", "digit",
// "open_quote", "currency_symbol" and 26 more. Each is a CharProperty, an enumerated code-point
// set with a name that can also list its members in order, built on first use and shared for
// the life of the process.
//
//   if (is_punctuation(c)) ...                              // one code point
//   if (is_punctuation_or_symbol(text.data(), text.size())) // the first character of a text
//   const CharProperty* digits = CharProperty::Lookup("digit");  // by name; null if unknown
//
// Every class is also registered by name at load time (a wrapper class per name, with the name
// itself as alias), so names from configuration resolve through `CharProperty::Lookup`, which
// logs and returns null for a name it does not know. The building functions stop the process on
// values that are not Unicode scalar values: they are meant for the library's own tables.
//
// Thread-safety: accessors build their set once, however many threads call them first; all tests
// are read-only.
#ifndef I18N_UTF8_CHAR_PROPERTIES_H_
#define I18N_UTF8_CHAR_PROPERTIES_H_

#include <stdint.h>

#include <set>
#include <string>

#include "util/registration/registerer.h"
#include "util/utf8/internal/unicodeproperty.h"

class CharProperty : public EnumeratedUnicodeProperty {
 public:
  // An empty set named `name` (a string that outlives the object), then the items of `table`
  // (see AddCharSpec).
  CharProperty(const char* name, const int* table, int n);
  // An empty set named `name`, then `init(this)`.
  CharProperty(const char* name, void (*init)(CharProperty*));

  // Adds the `n` integers of `table`: single code points, or the four integers -1, lo, hi, -2
  // standing for lo..hi. A range with lo > hi stops the process.
  void AddCharSpec(const int* table, int n);
  // Adds one code point; a value that is not a Unicode scalar value stops the process.
  void AddChar(int c);
  // Stops the process when `c` is not a Unicode scalar value.
  void CheckUnicodeVal(int c) const;
  // Adds lo..hi; nothing when hi < lo.
  void AddCharRange(int lo, int hi);
  // Adds every value 0-255 for which `pred` is nonzero.
  void AddAsciiPredicate(int (*pred)(int));
  // Adds every member of the property named `name`; an unknown name stops the process.
  void AddCharProperty(const char* name);

  // The shared property named `name`, or null (logged at ERROR) when no such property exists.
  // The caller does not own the result.
  static CharProperty* Lookup(const char* name);

  // For `c` < 0 the smallest member; for a member the next larger one; otherwise, and after the
  // largest member, -1. Starting at -1 and feeding results back lists the members in order.
  int NextElementAfter(int c) const;

  // How values appear in messages: "%d" below 0, "'%c'" for ASCII, "0x%04X" up to U+FFFF and
  // "0x%X" above.
  static std::string UnicodeToString(int c);

  const char* name() const { return name_; }

 private:
  std::set<int32_t> chars_;
  const char* name_;
};

// What the registry creates per name; `GetCharProperty` returns the shared property.
class CharPropertyWrapper {
 public:
  virtual ~CharPropertyWrapper() = default;
  virtual CharProperty* GetCharProperty() = 0;
};
using CharPropertyWrapperRegisterer = util_registration::FactoryRegisterer<CharPropertyWrapper*>;

// For each name: `NAME_char_property()`, the shared property; `is_NAME(int)`, the test of a code
// point; `is_NAME(const char*, int)`, the test of the first character of a text (false when it is
// empty or not structurally valid UTF-8 as a whole).
#define DECLARE_CHAR_PROPERTY(name)         \
  CharProperty* name##_char_property();     \
  bool is_##name(int c);                    \
  bool is_##name(const char* text, int length);

DECLARE_CHAR_PROPERTY(start_sentence_punc)
DECLARE_CHAR_PROPERTY(end_sentence_punc)
DECLARE_CHAR_PROPERTY(open_expr_punc)
DECLARE_CHAR_PROPERTY(close_expr_punc)
DECLARE_CHAR_PROPERTY(open_quote)
DECLARE_CHAR_PROPERTY(close_quote)
DECLARE_CHAR_PROPERTY(open_punc)
DECLARE_CHAR_PROPERTY(close_punc)
DECLARE_CHAR_PROPERTY(leading_sentence_punc)
DECLARE_CHAR_PROPERTY(trailing_sentence_punc)
DECLARE_CHAR_PROPERTY(currency_symbol)
DECLARE_CHAR_PROPERTY(open_bookquote)
DECLARE_CHAR_PROPERTY(close_bookquote)
DECLARE_CHAR_PROPERTY(noncurrency_token_prefix_symbol)
DECLARE_CHAR_PROPERTY(token_prefix_symbol)
DECLARE_CHAR_PROPERTY(token_suffix_symbol)
DECLARE_CHAR_PROPERTY(subscript_symbol)
DECLARE_CHAR_PROPERTY(superscript_symbol)
DECLARE_CHAR_PROPERTY(connector_punc)
DECLARE_CHAR_PROPERTY(dash_punc)
DECLARE_CHAR_PROPERTY(other_punc)
DECLARE_CHAR_PROPERTY(punctuation)
DECLARE_CHAR_PROPERTY(line_separator)
DECLARE_CHAR_PROPERTY(paragraph_separator)
DECLARE_CHAR_PROPERTY(space_separator)
DECLARE_CHAR_PROPERTY(separator)
DECLARE_CHAR_PROPERTY(digit)
DECLARE_CHAR_PROPERTY(katakana)
DECLARE_CHAR_PROPERTY(directional_formatting_code)
DECLARE_CHAR_PROPERTY(punctuation_or_symbol)

#undef DECLARE_CHAR_PROPERTY

#endif  // I18N_UTF8_CHAR_PROPERTIES_H_
