// Small utilities of the universal preprocessor: the script back-mapping table behind
// GetUnicodeScript, whole-text web and e-mail address tests, and a blank-only test.
//
//   absl::node_hash_map<int, UnicodeScript> old_scripts = UPP2Utilities::GetScriptEnumMap();
//   if (UPP2Utilities::IsValidUrl("example.com/a")) ...   // also without a scheme
//   if (UPP2Utilities::IsValidAddress("Ann <ann@example.com>")) ...
//
// The preprocessor keeps web and e-mail addresses whole; these tests tell it which tokens are
// such addresses. URLs are judged by a scheme table, the top-level domains of the public suffix
// list's ICANN section and a table of two-letter country codes; e-mail addresses by a grammar
// after RFC 5322 (addresses, named addresses in angle brackets and groups) that also allows the
// UTF-8 bytes of RFC 6532. All tests work on bytes: nothing is decoded or normalised, and any
// input, valid UTF-8 or not, gets an answer.
//
// All functions are thread-safe and keep no state beyond tables built on first use.
#ifndef NLP_PREPROC_UPP2_UTILITIES_H_
#define NLP_PREPROC_UPP2_UTILITIES_H_

#include "absl/container/node_hash_map.h"
#include "absl/strings/string_view.h"
#include "util/utf8/proptables/script_enum.h"

namespace nlp {
namespace universal_preprocessor {

class UPP2Utilities {
 public:
  UPP2Utilities() = delete;

  // A new map from each code point whose script value changed with the script extensions of
  // Unicode 8.0 to the value it had before (4,484 code points). The built-in table is fixed; a
  // malformed line in it stops the process.
  static absl::node_hash_map<int, UnicodeScript> GetScriptEnumMap();

  // True when `IsValidAbsoluteUrlStr` holds for the text, or for the text with "http://" in
  // front of it.
  static bool IsValidUrl(absl::string_view text);

  // True when the text is an e-mail address, a named address or a group of them. The first of the
  // grammar kinds 3, 1, 2 and 4 that matches a prefix of the text decides: the text is an address
  // when that match covers all of it.
  static bool IsValidAddress(absl::string_view text);
};

// The top-level domains of the public suffix list's ICANN section.
class HostName {
 public:
  HostName() = delete;

  // Whether a lower-case label (no dot) is a listed suffix; the empty label is one.
  static bool IsTLD(absl::string_view label);
};

// Whether the text is a relative path ("/", "./" or "../" first) or a URL with a scheme of
// "http://", "https://", "ftp://" (any case; a host with a listed top-level domain, an accepted
// country code, a raw IPv4 address or a bracketed IPv6 literal) or of "ostrel-app://" and
// "ios-app://" (any non-empty host). The host ends at the first '/', '?' or ':'; the part after
// the scheme has at least four bytes and no space.
bool IsValidAbsoluteUrlStr(absl::string_view text);

// Whether the `length` bytes at `host` are four numbers joined by three dots (no more than 15
// bytes; the numbers are not compared with 255). `last_dot` points at the host's last '.'.
bool IsRawIP(const char* host, int length, const char* last_dot);

// The number of bytes of the text's start matched by the address grammar's top rule of `kind`:
// 1 an address ("local@domain"), 2 a named address in angle brackets ("Name <local@domain>"),
// 3 a group ("name: address, address;"), 4 an address in angle brackets. -1 when the rule does not
// match, or for any other kind. Comments in parentheses nest at most four deep.
int Validate(absl::string_view text, int kind);

// True when the `length` bytes at `text` hold nothing but spaces (byte 32); true when empty. Tabs
// and line breaks count as content.
bool EmptyOrSpaceOnly(const char* text, int length);

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UTILITIES_H_
