/*
 * Implements the ASCII case helpers: a one-pass capitalisation classifier, comparison and equality
 * built on memcasecmp, a hash that lower-cases first so it agrees with that equality, and
 * byte-by-byte title-casing.
 */
#include "strings/case.h"

#include <string>

#include "absl/hash/hash.h"
#include "absl/strings/ascii.h"
#include "strings/memutil.h"

namespace NUVIOx_strings {

std::ostream& operator<<(std::ostream& os, AsciiCapitalizationType type) {
  switch (type) {
    case kLower:
      return os << "kLower";
    case kUpper:
      return os << "kUpper";
    case kFirst:
      return os << "kFirst";
    case kMixed:
      return os << "kMixed";
    case kNoAlpha:
      return os << "kNoAlpha";
  }
  return os << "INVALID";
}

AsciiCapitalizationType GetAsciiCapitalization(absl::string_view s) {
  size_t letters = 0;
  bool first_upper = false;
  bool second_upper = false;
  // Only the cases of the first two letters are kept; from the third letter on, any letter whose
  // case differs from the second's ends the scan as kMixed. "HEllo": H and E upper, then l
  // differs, kMixed; "Ab": upper then lower, kFirst.
  for (char c : s) {
    if (!absl::ascii_isalpha(static_cast<unsigned char>(c))) continue;
    const bool upper = absl::ascii_isupper(static_cast<unsigned char>(c));
    if (letters == 0) {
      first_upper = upper;
    } else if (letters == 1) {
      second_upper = upper;
      // A lower first letter followed by an upper one, as in "iPhone", fits no class.
      if (!first_upper && second_upper) return kMixed;
    } else if (upper != second_upper) {
      // From the second letter on, every letter must share the second letter's case.
      return kMixed;
    }
    ++letters;
  }
  if (letters == 0) return kNoAlpha;
  if (letters == 1) return first_upper ? kUpper : kLower;
  if (first_upper) return second_upper ? kUpper : kFirst;
  return kLower;
}

int AsciiCaseInsensitiveCompare(absl::string_view a, absl::string_view b) {
  // With unequal lengths the common prefix decides; when it ties, the shorter string is smaller,
  // with exactly -1 or 1.
  if (a.size() == b.size()) return memcasecmp(a.data(), b.data(), a.size());
  const size_t shorter = a.size() < b.size() ? a.size() : b.size();
  const int result = memcasecmp(a.data(), b.data(), shorter);
  if (result != 0) return result;
  return a.size() < b.size() ? -1 : 1;
}

size_t AsciiCaseInsensitiveHash::operator()(absl::string_view s) const {
  return absl::Hash<absl::string_view>()(absl::AsciiStrToLower(s));
}

bool AsciiCaseInsensitiveEq::operator()(absl::string_view a, absl::string_view b) const {
  return a.size() == b.size() && memcasecmp(a.data(), b.data(), a.size()) == 0;
}

void MakeAsciiTitlecase(std::string* s, absl::string_view delimiters) {
  bool upper_next = true;
  for (char& c : *s) {
    if (upper_next) c = absl::ascii_toupper(static_cast<unsigned char>(c));
    // The test sees the byte after any upper-casing, so with delimiters "X" the text "xab" becomes
    // "XAb".
    upper_next = delimiters.find(c) != absl::string_view::npos;
  }
}

std::string MakeAsciiTitlecase(absl::string_view s, absl::string_view delimiters) {
  std::string result(s);
  MakeAsciiTitlecase(&result, delimiters);
  return result;
}

}  // namespace NUVIOx_strings
