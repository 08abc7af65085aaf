/*
 * Builds named sets of Unicode code points and makes each one findable by its name. Each property
 * is created on the first call of its accessor and kept for the life of the process. Table
 * properties list code points and inclusive ranges. Composite properties are filled by init
 * functions that copy other properties found through Lookup. Lookup maps a name to a wrapper class
 * through an alias registry, creates that wrapper and returns its property, and the registrations
 * run in the static initialisers the macros define. Every value added is checked as a valid code
 * point, and a bad table entry or an unknown component name stops the process.
 */
#include "i18n/utf8/char_properties.h"

#include <iterator>

#include "absl/base/macros.h"
#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_format.h"
#include "util/utf8/internal/unilib.h"

// Fills the set from `table` at once. A malformed range or an invalid code point stops the
// process.
CharProperty::CharProperty(const char* name, const int* table, int n) : name_(name) {
  AddCharSpec(table, n);
}

// `init` receives the partly built object and adds to it, as init_open_punc_char_property does
// with two other properties.
CharProperty::CharProperty(const char* name, void (*init)(CharProperty*)) : name_(name) {
  init(this);
}

void CharProperty::AddCharSpec(const int* table, int n) {
  int i = 0;
  while (i < n) {
    // A range is the four entries -1, lo, hi, -2. The i + 3 < n test keeps the whole run inside
    // the table, and any other value, including a lone -1, goes to AddChar as a single code point.
    if (table[i] == -1 && i + 3 < n && table[i + 3] == -2) {
      const int lower = table[i + 1];
      const int upper = table[i + 2];
      // A reversed range stops the process, with both ends formatted by UnicodeToString.
      CHECK(lower <= upper) << ": invalid char range in " << name_ << ": ["
                            << UnicodeToString(lower) << ", " << UnicodeToString(upper) << "]";
      AddCharRange(lower, upper);
      i += 4;
    } else {
      AddChar(table[i]);
      i += 1;
    }
  }
}

void CharProperty::AddChar(int c) {
  // Every value, single or from a range, passes the validity check before it is stored.
  CheckUnicodeVal(c);
  chars_.insert(c);
  AddOneChar(c);
}

void CharProperty::CheckUnicodeVal(int c) const {
  CHECK(UniLib::IsValidCodepoint(c))
      << "Unicode in " << name_ << " out of range: " << UnicodeToString(c);
}

// Includes both ends: lo 0x2010 and hi 0x2015 add six code points.
void CharProperty::AddCharRange(int lo, int hi) {
  for (int c = lo; c <= hi; ++c) AddChar(c);
}

// Tries all 256 byte values, though both predicates in this file accept only values below 0x80.
void CharProperty::AddAsciiPredicate(int (*pred)(int)) {
  for (int c = 0; c < 256; ++c) {
    if (pred(c) != 0) AddChar(c);
  }
}

void CharProperty::AddCharProperty(const char* name) {
  const CharProperty* prop = Lookup(name);
  CHECK(prop != nullptr) << ": unknown char property \"" << name << "\" in " << name_;
  // Walks the other property's members, starting from -1 to get the first and ending when -1 comes
  // back.
  for (int c = prop->NextElementAfter(-1); c >= 0; c = prop->NextElementAfter(c)) AddChar(c);
}

CharProperty* CharProperty::Lookup(const char* name) {
  // A null name becomes an empty view, so no string_view is built from a null pointer.
  const absl::string_view alias = name == nullptr ? absl::string_view() : absl::string_view(name);
  const auto& aliases = util_registration::internal::GetAliasRegistry<CharPropertyWrapper>();
  // Two steps: the alias registry maps the property name to a wrapper class name, and the class
  // registry then creates that class.
  if (name == nullptr || !aliases.Contains(alias)) {
    LOG(ERROR) << "Unknown CharProperty name: \"" << alias << "\"";
    return nullptr;
  }
  const std::string& class_name = aliases.Lookup(alias);
  if (!CharPropertyWrapperRegisterer::Contains(class_name)) {
    LOG(ERROR) << "Unknown CharPropertyWrapper subclass: \"" << class_name << "\"";
    return nullptr;
  }
  CharPropertyWrapper* wrapper = CharPropertyWrapperRegisterer::CreateByNameOrDie(class_name);
  if (wrapper == nullptr) {
    LOG(ERROR) << "CharPropertyWrapper not found for subclass: \"" << class_name << "\"";
    return nullptr;
  }
  CharProperty* property = wrapper->GetCharProperty();
  // Only the wrapper is deleted. The property it returned is the accessor's static object and
  // stays alive.
  delete wrapper;
  return property;
}

int CharProperty::NextElementAfter(int c) const {
  // Any negative argument asks for the first member, and an empty set answers -1.
  if (c < 0) return chars_.empty() ? -1 : *chars_.begin();
  auto it = chars_.find(c);
  // A value that is not a member gives -1, so the walk can only continue from members.
  if (it == chars_.end()) return -1;
  ++it;
  return it == chars_.end() ? -1 : *it;
}

// Negative values print in decimal, below 0x80 as a quoted character, up to 0xFFFF as four hex
// digits, and above that with as many digits as needed: 0x41 gives "'A'" and 0x10000 gives
// "0x10000".
std::string CharProperty::UnicodeToString(int c) {
  if (c < 0) return absl::StrFormat("%d", c);
  if (c < 0x80) return absl::StrFormat("'%c'", c);
  if (c <= 0xFFFF) return absl::StrFormat("0x%04X", c);
  return absl::StrFormat("0x%X", c);
}

namespace {

// The C library's punctuation and white-space tests as they answer in the C locale, whatever
// locale the process has set: only ASCII values qualify.
int IsPunctuationInCLocale(int c) { return c < 0x80 && absl::ascii_ispunct(static_cast<unsigned char>(c)); }
int IsSpaceInCLocale(int c) { return c < 0x80 && absl::ascii_isspace(static_cast<unsigned char>(c)); }

// Registers the wrapper's creator under its class name and maps the property name to that class.
// The token is kept in a namespace-scope static, so both registrations happen during static
// initialisation.
util_registration::internal::StaticRegistrationToken RegisterCharPropertyWrapper(
    const char* property_name, const char* class_name,
    CharPropertyWrapperRegisterer::CreatorFunction creator) {
  const auto token = util_registration::internal::RegisterStatically<CharPropertyWrapperRegisterer>(
      class_name, __FILE__, std::move(creator));
  util_registration::internal::GetAliasRegistry<CharPropertyWrapper>().Insert(
      property_name, class_name, __FILE__);
  return token;
}

}  // namespace

// Defines the accessor, the two tests, the wrapper class and its registration of one property;
// `make` creates the property on the accessor's first call.
#define DEFINE_CHAR_PROPERTY_WITH_MAKER(name, make)                                              \
  CharProperty* name##_char_property() {                                                         \
    static CharProperty* const property = make;                                                  \
    return property;                                                                             \
  }                                                                                              \
  bool is_##name(int c) { return name##_char_property()->HoldsFor(c); }                          \
  bool is_##name(const char* text, int length) {                                                 \
    return length > 0 && name##_char_property()->HoldsFor(absl::string_view(text, length));      \
  }                                                                                              \
  class name##CharPropertyWrapper : public CharPropertyWrapper {                                 \
   public:                                                                                       \
    CharProperty* GetCharProperty() override { return name##_char_property(); }                 \
  };                                                                                             \
  static const util_registration::internal::StaticRegistrationToken name##_registration =        \
      RegisterCharPropertyWrapper(                                                               \
          #name, #name "CharPropertyWrapper",                                                    \
          util_registration::ClassRegisterer<CharPropertyWrapper>::Create<name##CharPropertyWrapper>);

// A property filled from the table k_<name>_unicodes.
#define DEFINE_CHAR_PROPERTY_AS_TABLE(name)                                      \
  DEFINE_CHAR_PROPERTY_WITH_MAKER(                                               \
      name, new CharProperty(#name, k_##name##_unicodes,                         \
                             static_cast<int>(ABSL_ARRAYSIZE(k_##name##_unicodes))))

// A property filled by an init function.
#define DEFINE_CHAR_PROPERTY(name, init) \
  DEFINE_CHAR_PROPERTY_WITH_MAKER(name, new CharProperty(#name, init))

// The 30 properties, in registration order. Composite sets name the sets they unite.

const int k_start_sentence_punc_unicodes[] = {
    0x00A1, 0x00BF,
};
// Expands into start_sentence_punc_char_property, both is_start_sentence_punc overloads and a
// wrapper registered as "start_sentence_puncCharPropertyWrapper" under the alias
// "start_sentence_punc". The text overload returns false for a length of 0.
DEFINE_CHAR_PROPERTY_AS_TABLE(start_sentence_punc)

const int k_end_sentence_punc_unicodes[] = {
    0x002E, 0x0021, 0x003F, 0x055C, 0x055E, 0x0589, 0x061F, 0x06D4,
    0x0700, 0x0701, 0x0702, -1, 0x0964, 0x0965, -2, 0x1362, 0x1367, 0x1368, 0x104A,
    0x104B, 0x166E, 0x17D4, 0x1803, 0x1809, 0x1944, 0x1945, 0x203C,
    0x203D, 0x2047, 0x2048, 0x2049, 0x3002, 0x037E, 0xFE52, 0xFE56,
    0xFE57, 0xFF01, 0xFF0E, 0xFF1F, 0xFF61, 0x2026,
};
// The entries -1, 0x0964, 0x0965, -2 form a range of two code points. Every other entry is a
// single code point.
DEFINE_CHAR_PROPERTY_AS_TABLE(end_sentence_punc)

const int k_open_expr_punc_unicodes[] = {
    0x0028, 0x005B, 0x003C, 0x007B, 0x207D, 0x208D, 0x27E6, 0x27E8,
    0x27EA, 0x2983, 0x2985, 0x2987, 0x2989, 0x298B, 0x298D, 0x298F,
    0x2991, 0x2993, 0x2995, 0x2997, 0x29D8, 0x29DA, 0x29FC, 0x3008,
    0x300A, 0x3010, 0x3014, 0x3016, 0x3018, 0x301A, 0xFD3E, 0xFE59,
    0xFE5B, 0xFF08, 0xFF3B, 0xFF5B,
};
DEFINE_CHAR_PROPERTY_AS_TABLE(open_expr_punc)

const int k_close_expr_punc_unicodes[] = {
    0x0029, 0x005D, 0x003E, 0x007D, 0x207E, 0x208E, 0x27E7, 0x27E9,
    0x27EB, 0x2984, 0x2986, 0x2988, 0x298A, 0x298C, 0x298E, 0x2990,
    0x2992, 0x2994, 0x2996, 0x2998, 0x29D9, 0x29DB, 0x29FD, 0x3009,
    0x300B, 0x3011, 0x3015, 0x3017, 0x3019, 0x301B, 0xFD3F, 0xFE5A,
    0xFE5C, 0xFF09, 0xFF3D, 0xFF5D,
};
DEFINE_CHAR_PROPERTY_AS_TABLE(close_expr_punc)

const int k_open_quote_unicodes[] = {
    0x0022, 0x0027, 0x0060, 0xFF07, 0xFF02, 0x2018, 0x201C, 0x201B,
    0x201A, 0x201E, 0x201F, 0x2019, 0x201D, 0x2039, 0x00AB, 0x203A,
    0x00BB, 0x300C, 0xFE41, 0xFF62, 0x300E, 0xFE43, 0x301D,
};
DEFINE_CHAR_PROPERTY_AS_TABLE(open_quote)

const int k_close_quote_unicodes[] = {
    0x0027, 0x0022, 0x0060, 0xFF07, 0xFF02, 0x2019, 0x201D, 0x2018,
    0x201C, 0x203A, 0x00BB, 0x2039, 0x00AB, 0x300D, 0xFE42, 0xFF63,
    0x300F, 0xFE44, 0x301F, 0x301E,
};
DEFINE_CHAR_PROPERTY_AS_TABLE(close_quote)

void init_open_punc_char_property(CharProperty* property) {
  property->AddCharProperty("open_expr_punc");
  property->AddCharProperty("open_quote");
}
// Building open_punc first builds open_expr_punc and open_quote through Lookup, inside open_punc's
// own static initialisation. A component must never name the property that includes it.
DEFINE_CHAR_PROPERTY(open_punc, init_open_punc_char_property)

void init_close_punc_char_property(CharProperty* property) {
  property->AddCharProperty("close_expr_punc");
  property->AddCharProperty("close_quote");
}
DEFINE_CHAR_PROPERTY(close_punc, init_close_punc_char_property)

void init_leading_sentence_punc_char_property(CharProperty* property) {
  property->AddCharProperty("open_punc");
  property->AddCharProperty("start_sentence_punc");
}
// The first call of is_leading_sentence_punc can create four more properties: open_punc, its two
// tables and start_sentence_punc.
DEFINE_CHAR_PROPERTY(leading_sentence_punc, init_leading_sentence_punc_char_property)

void init_trailing_sentence_punc_char_property(CharProperty* property) {
  property->AddCharProperty("close_punc");
  property->AddCharProperty("end_sentence_punc");
}
DEFINE_CHAR_PROPERTY(trailing_sentence_punc, init_trailing_sentence_punc_char_property)

const int k_currency_symbol_unicodes[] = {
    0x0024, 0x00A3, 0x00A4, 0x00A5, 0x0192, 0x09F2, 0x09F3, 0x0AF1,
    0x0BF9, 0x0E3F, 0x17DB, 0x20A0, 0x20A1, 0x20A2, 0x20A3, 0x20A4,
    0x20A5, 0x20A6, 0x20A7, 0x20A8, 0x20A9, 0x20AA, 0x20AB, 0x20AC,
    0x20AD, 0x20AE, 0x20AF, 0x20B0, 0x20B1, 0x2133, 0xFDFC, 0xFFE0,
    0xFFE1, 0xFFE5, 0xFFE6,
};
DEFINE_CHAR_PROPERTY_AS_TABLE(currency_symbol)

const int k_open_bookquote_unicodes[] = {
    0x300A,
};
// Its single entry also appears in the open_expr_punc table, so that code point belongs to both
// properties.
DEFINE_CHAR_PROPERTY_AS_TABLE(open_bookquote)

const int k_close_bookquote_unicodes[] = {
    0x300B,
};
DEFINE_CHAR_PROPERTY_AS_TABLE(close_bookquote)

const int k_noncurrency_token_prefix_symbol_unicodes[] = {
    0x0023, 0x2116,
};
DEFINE_CHAR_PROPERTY_AS_TABLE(noncurrency_token_prefix_symbol)

void init_token_prefix_symbol_char_property(CharProperty* property) {
  property->AddCharProperty("currency_symbol");
  property->AddCharProperty("noncurrency_token_prefix_symbol");
}
// Unites currency_symbol and noncurrency_token_prefix_symbol, building each on first use.
DEFINE_CHAR_PROPERTY(token_prefix_symbol, init_token_prefix_symbol_char_property)

const int k_token_suffix_symbol_unicodes[] = {
    0x0025, 0x066A, 0x2030, 0x2031, 0x00A2, 0x2125, 0x00AA, 0x00BA,
    0x00B0, 0x2109, 0x2103, 0x2126, 0x212A, 0x212B, 0x00A9, 0x2117,
    0x2122, 0x00AE, 0x2120, 0x2106, 0x2020, 0x2021,
};
DEFINE_CHAR_PROPERTY_AS_TABLE(token_suffix_symbol)

const int k_subscript_symbol_unicodes[] = {
    0x2080, 0x2081, 0x2082, 0x2083, 0x2084, 0x2085, 0x2086, 0x2087,
    0x2088, 0x2089, 0x208A, 0x208B, 0x208C, 0x208D, 0x208E,
};
DEFINE_CHAR_PROPERTY_AS_TABLE(subscript_symbol)

const int k_superscript_symbol_unicodes[] = {
    0x2070, 0x00B9, 0x00B2, 0x00B3, 0x2074, 0x2075, 0x2076, 0x2077,
    0x2078, 0x2079, 0x2071, 0x207A, 0x207B, 0x207C, 0x207D, 0x207E,
    0x207F,
};
DEFINE_CHAR_PROPERTY_AS_TABLE(superscript_symbol)

const int k_connector_punc_unicodes[] = {
    0x30FB, 0xFF65, 0x2040,
};
DEFINE_CHAR_PROPERTY_AS_TABLE(connector_punc)

const int k_dash_punc_unicodes[] = {
    0x002D, 0x007E, 0x058A, 0x05BE, 0x1806, -1, 0x2010, 0x2015, -2, 0x2053, 0x207B,
    0x208B, 0x2212, 0x301C, 0x3030, -1, 0xFE31, 0xFE32, -2, 0xFE58, 0xFE63, 0xFF0D,
};
// Two ranges: 0x2010 to 0x2015 adds six code points and 0xFE31 to 0xFE32 adds two. The other
// entries are single code points.
DEFINE_CHAR_PROPERTY_AS_TABLE(dash_punc)

const int k_other_punc_unicodes[] = {
    0x002C, 0x003A, 0x003B, 0x00B7, 0x0387, 0x05C3, 0x060C, 0x061B,
    0x066B, 0x066C, -1, 0x0703, 0x070A, -2, 0x070C, 0x0E5A, 0x0E5B, 0x0F08, -1, 0x0F0D, 0x0F12, -2,
    0x1361, -1, 0x1363, 0x1366, -2, 0x166D, -1, 0x16EB, 0x16ED, -2, -1, 0x17D5, 0x17D6, -2, 0x17DA, 0x1802, -1, 0x1804, 0x1805, -2,
    0x1808, 0x3001, -1, 0xFE50, 0xFE51, -2, -1, 0xFE54, 0xFE55, -2, 0xFF0C, -1, 0xFF0E, 0xFF0F, -2, -1, 0xFF1A, 0xFF1B, -2, 0xFF64,
    0x2016, -1, 0x2032, 0x2034, -2, 0xFE61, 0xFE68, 0xFF3C,
};
// Mixes single entries with many two- and three-value ranges, each marked by -1 and -2.
DEFINE_CHAR_PROPERTY_AS_TABLE(other_punc)

void init_punctuation_char_property(CharProperty* property) {
  property->AddCharProperty("open_punc");
  property->AddCharProperty("close_punc");
  property->AddCharProperty("leading_sentence_punc");
  property->AddCharProperty("trailing_sentence_punc");
  property->AddCharProperty("connector_punc");
  property->AddCharProperty("dash_punc");
  property->AddCharProperty("other_punc");
  property->AddAsciiPredicate(IsPunctuationInCLocale);
}
// Unites seven sets, some of which overlap, and then adds every ASCII character the C locale calls
// punctuation, whether or not a table lists it.
DEFINE_CHAR_PROPERTY(punctuation, init_punctuation_char_property)

const int k_line_separator_unicodes[] = {
    0x2028,
};
DEFINE_CHAR_PROPERTY_AS_TABLE(line_separator)

const int k_paragraph_separator_unicodes[] = {
    0x2029,
};
DEFINE_CHAR_PROPERTY_AS_TABLE(paragraph_separator)

const int k_space_separator_unicodes[] = {
    0x0020, 0x00A0, 0x1680, 0x180E, -1, 0x2000, 0x200A, -2, 0x202F, 0x205F, 0x3000,
    0xE5E5,
};
DEFINE_CHAR_PROPERTY_AS_TABLE(space_separator)

void init_separator_char_property(CharProperty* property) {
  property->AddCharProperty("line_separator");
  property->AddCharProperty("paragraph_separator");
  property->AddCharProperty("space_separator");
  property->AddAsciiPredicate(IsSpaceInCLocale);
}
// The C-locale white-space test adds ASCII white space, such as tab and newline, to the three
// separator tables.
DEFINE_CHAR_PROPERTY(separator, init_separator_char_property)

const int k_digit_unicodes[] = {
    -1, 0x0030, 0x0039, -2, -1, 0x0660, 0x0669, -2, -1, 0x06F0, 0x06F9, -2,
};
// Three ranges of ten code points each, thirty in all.
DEFINE_CHAR_PROPERTY_AS_TABLE(digit)

const int k_katakana_unicodes[] = {
    0x3099, 0x309A, 0x309B, 0x309C, -1, 0x30A0, 0x30FF, -2, -1, 0xFF65, 0xFF9F, -2,
};
DEFINE_CHAR_PROPERTY_AS_TABLE(katakana)

const int k_directional_formatting_code_unicodes[] = {
    0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E,
};
DEFINE_CHAR_PROPERTY_AS_TABLE(directional_formatting_code)

void init_punctuation_or_symbol_char_property(CharProperty* property) {
  property->AddCharProperty("punctuation");
  property->AddCharProperty("subscript_symbol");
  property->AddCharProperty("superscript_symbol");
  property->AddCharProperty("token_prefix_symbol");
  property->AddCharProperty("token_suffix_symbol");
}
// Building this set builds punctuation and all its components, then the four symbol sets. Through
// token_prefix_symbol, that also builds currency_symbol and noncurrency_token_prefix_symbol.
DEFINE_CHAR_PROPERTY(punctuation_or_symbol, init_punctuation_or_symbol_char_property)
