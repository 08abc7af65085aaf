// ASCII case helpers: capitalisation classes of words, case-insensitive comparison, hashing and
// equality (usable as hash-map functors), and title-casing.
//
// Everything works on bytes: only the 26 ASCII letters change case; every other byte, including
// the bytes of multi-byte UTF-8 characters, compares as itself.
#ifndef STRINGS_CASE_H_
#define STRINGS_CASE_H_

#include <cstddef>
#include <ostream>
#include <string>

#include "absl/strings/string_view.h"

namespace NUVIOx_strings {

// How the ASCII letters of a word are capitalised.
enum AsciiCapitalizationType {
  kLower = 0,    // every letter lower case: "hello"
  kUpper = 1,    // every letter upper case: "HELLO 2"
  kFirst = 2,    // first letter upper, the rest lower: "Hello, world"
  kMixed = 3,    // anything else: "iPhone", "HeLLo"
  kNoAlpha = 4,  // no ASCII letter at all: "", "42!"
};

// Writes the enumerator's name ("kLower" ...), or "INVALID" for a value outside the enumeration.
std::ostream& operator<<(std::ostream& os, AsciiCapitalizationType type);

// Classifies the capitalisation of the ASCII letters in `s`; all other bytes are ignored. A single
// letter is kUpper or kLower.
AsciiCapitalizationType GetAsciiCapitalization(absl::string_view s);

// Three-way comparison ignoring ASCII case: below, at or above zero as `a` sorts before, equal to
// or after `b`. When one is a case-insensitive prefix of the other, the shorter one is smaller.
int AsciiCaseInsensitiveCompare(absl::string_view a, absl::string_view b);

// Hash functor under which strings that differ only in ASCII case hash alike. Pair it with
// AsciiCaseInsensitiveEq in hash containers. Allocates one lower-cased copy per call.
struct AsciiCaseInsensitiveHash {
  using is_transparent = void;
  size_t operator()(absl::string_view s) const;
};

// Equality functor ignoring ASCII case.
struct AsciiCaseInsensitiveEq {
  using is_transparent = void;
  bool operator()(absl::string_view a, absl::string_view b) const;
};

// Upper-cases, in place, the first byte of `s` and every byte that directly follows a byte in
// `delimiters`; no byte is lower-cased. "hello world-wide" with " -" becomes "Hello World-Wide".
void MakeAsciiTitlecase(std::string* s, absl::string_view delimiters);

// Returns the title-cased copy of `s` (see above).
std::string MakeAsciiTitlecase(absl::string_view s, absl::string_view delimiters);

}  // namespace NUVIOx_strings

#endif  // STRINGS_CASE_H_
