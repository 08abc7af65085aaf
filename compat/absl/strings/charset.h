// absl::CharSet: a constant-time set of byte values (256 bits), as newer Abseil releases provide it.
// The installed Abseil lacks it; the string library uses it for delimiter sets.
//
//   constexpr absl::CharSet kSeparators(",;");
//   if (kSeparators.contains(c)) ...
//   absl::CharSet letters = absl::CharSet::Range('a', 'z') | absl::CharSet::Range('A', 'Z');
//
// A value type: cheap to copy, immutable once built, safe to share between threads.
#ifndef COMPAT_ABSL_STRINGS_CHARSET_H_
#define COMPAT_ABSL_STRINGS_CHARSET_H_

#include <cstdint>

#include "absl/strings/string_view.h"

namespace absl {

class CharSet {
 public:
  // The empty set.
  constexpr CharSet() : bits_{0, 0, 0, 0} {}

  // The set of every byte that occurs in `members`.
  constexpr explicit CharSet(absl::string_view members) : bits_{0, 0, 0, 0} {
    for (char c : members) Add(static_cast<unsigned char>(c));
  }

  // The set holding the single byte `c`.
  static constexpr CharSet Char(char c) {
    CharSet set;
    set.Add(static_cast<unsigned char>(c));
    return set;
  }

  // The set of bytes from `lo` to `hi` inclusive, compared as unsigned; empty when `lo` > `hi`.
  static constexpr CharSet Range(char lo, char hi) {
    CharSet set;
    for (unsigned v = static_cast<unsigned char>(lo); v <= static_cast<unsigned char>(hi); ++v) {
      set.Add(static_cast<unsigned char>(v));
    }
    return set;
  }

  // ASCII whitespace: space, \t, \n, \v, \f and \r.
  static constexpr CharSet AsciiWhitespace() { return CharSet(" \t\n\v\f\r"); }

  constexpr bool contains(char c) const {
    const unsigned char v = static_cast<unsigned char>(c);
    return (bits_[v >> 6] >> (v & 63)) & 1;
  }

  constexpr bool empty() const {
    return (bits_[0] | bits_[1] | bits_[2] | bits_[3]) == 0;
  }

  friend constexpr CharSet operator|(const CharSet& a, const CharSet& b) {
    CharSet set;
    for (int i = 0; i < 4; ++i) set.bits_[i] = a.bits_[i] | b.bits_[i];
    return set;
  }

  friend constexpr CharSet operator&(const CharSet& a, const CharSet& b) {
    CharSet set;
    for (int i = 0; i < 4; ++i) set.bits_[i] = a.bits_[i] & b.bits_[i];
    return set;
  }

  friend constexpr CharSet operator~(const CharSet& a) {
    CharSet set;
    for (int i = 0; i < 4; ++i) set.bits_[i] = ~a.bits_[i];
    return set;
  }

  friend constexpr bool operator==(const CharSet& a, const CharSet& b) {
    return a.bits_[0] == b.bits_[0] && a.bits_[1] == b.bits_[1] && a.bits_[2] == b.bits_[2] &&
           a.bits_[3] == b.bits_[3];
  }

  friend constexpr bool operator!=(const CharSet& a, const CharSet& b) { return !(a == b); }

 private:
  constexpr void Add(unsigned char v) { bits_[v >> 6] |= uint64_t{1} << (v & 63); }

  uint64_t bits_[4];
};

}  // namespace absl

#endif  // COMPAT_ABSL_STRINGS_CHARSET_H_
