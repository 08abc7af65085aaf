/*
 * Decodes and encodes single UTF-8 characters as Runes, counts and searches zero-terminated UTF-8
 * byte strings and Rune strings, and classifies and case-maps Runes through sorted tables. Decode
 * is the one decoder: chartorune passes a negative length to make it unbounded, and charntorune
 * passes the caller's bound after rejecting lengths below 1. The UTF-8 string routines handle
 * bytes below 0x80 directly and hand the rest to chartorune, which always advances at least one
 * byte. Predicates and mappings share Lookup, which searches the three tables of a RuneTableSet in
 * turn; predicates only test for a match, while mappings add the entry's biased delta.
 */
#include "util/utf8/internal/rune.h"

#include <stdlib.h>
#include <string.h>

namespace {

constexpr unsigned char kContinuationMask = 0xC0;
constexpr unsigned char kContinuationTag = 0x80;

// Continuation bytes have the form 10xxxxxx: 0xBF & 0xC0 gives 0x80 and passes, while 0xC0 & 0xC0
// gives 0xC0 and fails.
inline bool IsContinuation(unsigned char b) { return (b & kContinuationMask) == kContinuationTag; }

// Decodes one character. `length` < 0 means the text is zero-terminated and unbounded; otherwise
// a valid prefix that `length` cuts short gives 0. The tests run in an order that never reads a
// byte after one that is not a continuation byte, so a terminator stops every read.
int Decode(Rune* rune, const char* str, long length) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(str);
  const bool bounded = length >= 0;
  // A bounded length of 0 returns before s is read, so an empty buffer is never touched.
  if (bounded && length < 1) {
    *rune = Runeerror;
    return 0;
  }
  const unsigned b0 = s[0];
  if (b0 < 0x80) {
    *rune = static_cast<Rune>(b0);
    return 1;
  }
  // The bound is checked before b0 is judged, so any byte of 0x80 or more with one byte available
  // returns 0, even 0x80 or 0xFF, which can never lead a character.
  if (bounded && length < 2) {
    *rune = Runeerror;
    return 0;
  }
  const unsigned b1 = s[1];
  if (!IsContinuation(b1)) goto invalid;
  if (b0 < 0xE0) {
    if (b0 < 0xC0) goto invalid;  // a continuation byte cannot lead
    const Rune r = static_cast<Rune>(((b0 & 0x1F) << 6) | (b1 & 0x3F));
    // Leads 0xC0 and 0xC1 always land here: 0xC1 0xBF gives (0x01 << 6) | 0x3F = 0x7F, which is
    // below 0x80.
    if (r < 0x80) goto invalid;  // overlong
    *rune = r;
    return 2;
  }
  if (bounded && length < 3) {
    *rune = Runeerror;
    return 0;
  }
  {
    const unsigned b2 = s[2];
    if (!IsContinuation(b2)) goto invalid;
    if (b0 < 0xF0) {
      const Rune r = static_cast<Rune>(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
      // E0 80 80 gives 0, below 0x800, and is invalid; ED A0 80 gives 0xD800 and is returned as
      // is.
      if (r < 0x800) goto invalid;  // overlong; surrogates are accepted
      *rune = r;
      return 3;
    }
    if (bounded && length < 4) {
      *rune = Runeerror;
      return 0;
    }
    const unsigned b3 = s[3];
    // Leads 0xF8 to 0xFF fail here once b3 has been read; 0xF5 to 0xF7 pass but always give a
    // plane above 16 below.
    if (!IsContinuation(b3) || b0 > 0xF7) goto invalid;
    const Rune r = static_cast<Rune>(((b0 & 0x07) << 18) | ((b1 & 0x3F) << 12) |
                                     ((b2 & 0x3F) << 6) | (b3 & 0x3F));
    const int plane = r >> 16;
    // F4 90 80 80 gives 0x110000, which is plane 17, and F0 80 80 80 gives plane 0; both are
    // invalid.
    if (plane < 1 || plane > 16) goto invalid;  // overlong, or above U+10FFFF
    *rune = r;
    return 4;
  }
// Every invalid form consumes exactly one byte, so a caller stepping through text resumes decoding
// at the next byte.
invalid:
  *rune = Runeerror;
  return 1;
}

// ---- Table lookup ----

struct RuneTableSet {
  const Rune* ranges;  // (first, last)
  // Counts are in entries, not Runes: an entry is 2 Runes in the range and alternating tables and
  // 1 in the singleton table, with one more Rune for the delta in mapping tables.
  int range_count;
  const Rune* alternating;  // (first, last), members first, first + 2, ...
  int alternating_count;
  const Rune* singletons;  // first
  int singleton_count;
};

#include "util/utf8/internal/rune_tables.inc"

// Mapping tables store delta + kDeltaBias, and Map subtracts the bias again; a stored value of
// kDeltaBias - 32 maps c to c - 32.
constexpr Rune kDeltaBias = 1 << 20;

// The last of `count` entries of `width` runes whose first code point is at most c, or null.
const Rune* FindEntry(Rune c, const Rune* table, int count, int width) {
  // Binary search that keeps the last entry whose first value is at most c. With firsts 10, 20,
  // 30, 40, 50 and c = 35: half 2 lands on 30, so 3 entries remain from 30; half 1 lands on 40, c
  // is below it, so 1 entry remains; 35 >= 30 returns the entry for 30.
  while (count > 1) {
    const int half = count / 2;
    const Rune* middle = table + half * width;
    if (c >= middle[0]) {
      table = middle;
      count -= half;
    } else {
      count = half;
    }
  }
  if (count > 0 && c >= table[0]) return table;
  return nullptr;
}

// Predicate tables hold (first, last) / (first, last) / first; mapping tables append the biased
// delta to each entry. Returns the matching entry, or null.
const Rune* Lookup(Rune c, const RuneTableSet& set, int extra) {
  // Tables are tried in the order ranges, alternating, singletons. The returned pointer is the
  // delta when extra is 1; with extra 0 only whether it is non-null matters.
  const Rune* p = FindEntry(c, set.ranges, set.range_count, 2 + extra);
  if (p != nullptr && c <= p[1]) return p + 2;
  p = FindEntry(c, set.alternating, set.alternating_count, 2 + extra);
  // Only every second code point of an alternating entry matches: with (0x100, 0x105), 0x102
  // matches because (0x102 - 0x100) & 1 is 0, and 0x103 does not.
  if (p != nullptr && c <= p[1] && ((c - p[0]) & 1) == 0) return p + 2;
  p = FindEntry(c, set.singletons, set.singleton_count, 1 + extra);
  if (p != nullptr && c == p[0]) return p + 1;
  return nullptr;
}

int IsMember(Rune c, const RuneTableSet& set) { return Lookup(c, set, 0) != nullptr ? 1 : 0; }

Rune Map(Rune c, const RuneTableSet& set) {
  const Rune* delta = Lookup(c, set, 1);
  // A code point with no entry maps to itself.
  return delta != nullptr ? c + *delta - kDeltaBias : c;
}

}  // namespace

extern "C" {

// The negative length makes Decode unbounded. A zero byte is not a continuation byte, so decoding
// stops there.
int chartorune(Rune* rune, const char* str) { return Decode(rune, str, -1); }

int charntorune(Rune* rune, const char* str, int length) {
  // The check is needed here because Decode treats any negative length as unbounded; without it,
  // -1 would make Decode read past the caller's bytes.
  if (length < 1) {
    *rune = Runeerror;
    return 0;
  }
  return Decode(rune, str, length);
}

int isvalidcharntorune(const char* str, int length, Rune* rune, int* consumed) {
  *consumed = charntorune(rune, str, length);
  // A valid prefix cut short stores Runeerror with consumed 0 and yields false; the only Runeerror
  // that yields true is EF BF BD, which consumes 3 bytes.
  return *rune != Runeerror || *consumed == 3;
}

int runetochar(char* str, const Rune* rune) {
  // The unsigned conversion makes negative runes huge, so they fail both small-value tests and
  // reach the Runemax check: -1 becomes 0xFFFFFFFF and is written as EF BF BD.
  unsigned c = static_cast<unsigned>(*rune);
  unsigned char* s = reinterpret_cast<unsigned char*>(str);
  if (c < 0x80) {
    s[0] = static_cast<unsigned char>(c);
    return 1;
  }
  if (c < 0x800) {
    s[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    s[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c > Runemax) c = Runeerror;  // also catches negative runes
  if (c >= 0x10000) {
    s[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
    s[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    s[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    s[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 4;
  }
  // Everything from 0x800 to 0xFFFF takes this path, surrogates 0xD800 to 0xDFFF included.
  s[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
  s[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
  s[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  return 3;
}

int runelen(Rune rune) {
  // Encodes into a scratch buffer only to get the length, so runelen always agrees with
  // runetochar.
  char buffer[UTFmax];
  return runetochar(buffer, &rune);
}

int runenlen(const Rune* runes, int count) {
  int total = 0;
  for (int i = 0; i < count; ++i) {
    const Rune c = runes[i];
    // Mirrors the branches of runetochar without writing: negative values and values above Runemax
    // fall to the last branch and count 3, the length of Runeerror.
    if (c >= 0 && c < 0x80) {
      total += 1;
    } else if (c >= 0 && c < 0x800) {
      total += 2;
    } else if (c >= 0x10000 && c <= Runemax) {
      total += 4;
    } else {
      total += 3;
    }
  }
  return total;
}

int fullrune(const char* str, int length) {
  // Decides from the lead byte alone: 0xE0 to 0xEF needs 3 bytes and 0xF0 or above needs 4, even
  // when the later bytes are not continuations. Leads 0x80 to 0xDF count as whole once 2 bytes are
  // present.
  if (length <= 0) return 0;
  const unsigned b0 = static_cast<unsigned char>(str[0]);
  if (b0 < 0x80) return 1;
  if (length >= 2 && b0 < 0xE0) return 1;
  if (length >= 3 && b0 < 0xF0) return 1;
  return length >= 4 ? 1 : 0;
}

// Each invalid byte counts as one character, because chartorune consumes 1 byte for it: a, FF, b,
// C3 A9 gives 4.
int utflen(const char* s) {
  int count = 0;
  for (;;) {
    const unsigned char c = static_cast<unsigned char>(*s);
    if (c == 0) return count;
    if (c < Runeself) {
      ++s;
    } else {
      Rune rune;
      s += chartorune(&rune, s);
    }
    ++count;
  }
}

int utfnlen(const char* s, long n) {
  const char* end = s + n;
  int count = 0;
  while (s < end) {
    const unsigned char c = static_cast<unsigned char>(*s);
    if (c < Runeself) {
      if (c == 0) break;
      ++s;
    } else {
      // The remainder is capped at UTFmax so that the cast to int cannot truncate a long count.
      const long available = end - s < long{UTFmax} ? end - s : long{UTFmax};
      // For "ab" followed by E2 82 AC with n = 4, only 2 bytes remain at the E2 lead, which needs
      // 3, so counting stops at 2.
      if (!fullrune(s, static_cast<int>(available))) break;
      Rune rune;
      s += chartorune(&rune, s);
    }
    ++count;
  }
  return count;
}

const char* utfrune(const char* s, Rune rune) {
  // Runes below 0x80 are single bytes that never occur inside a multibyte character, so strchr
  // finds them directly; a search for 0 returns the terminator.
  if (rune < Runesync) return strchr(s, rune);
  for (;;) {
    const unsigned char c = static_cast<unsigned char>(*s);
    if (c < Runeself) {
      if (c == 0) return nullptr;
      ++s;
      continue;
    }
    Rune r;
    // chartorune returns at least 1 here, so the loop always advances and meets the terminator.
    const int n = chartorune(&r, s);
    if (r == rune) return s;
    s += n;
  }
}

const char* utfrrune(const char* s, Rune rune) {
  // As in utfrune, runes below 0x80 use the byte search, and strrchr gives the last match.
  if (rune < Runesync) return strrchr(s, rune);
  const char* last = nullptr;
  for (;;) {
    const unsigned char c = static_cast<unsigned char>(*s);
    if (c < Runeself) {
      if (c == 0) return last;
      ++s;
      continue;
    }
    Rune r;
    const int n = chartorune(&r, s);
    if (r == rune) last = s;
    s += n;
  }
}

const char* utfutf(const char* s1, const char* s2) {
  Rune first;
  // An empty s2 decodes to 0 and is sent to strstr, which returns s1.
  const int first_length = chartorune(&first, s2);
  if (first <= Runesync) return strstr(s1, s2);
  const size_t length = strlen(s2);
  // Every candidate starts with the encoded first rune, so stepping first_length bytes moves past
  // it. strncmp over the whole byte length of s2 confirms the match.
  for (const char* p = s1; (p = utfrune(p, first)) != nullptr; p += first_length) {
    if (strncmp(p, s2, length) == 0) return p;
  }
  return nullptr;
}

char* utfecpy(char* to, char* end, const char* from) {
  if (to >= end) return to;
  // memccpy stops after copying the zero byte and returns the position just past it, so copied_end
  // - 1 is the terminator. It returns null when no zero byte fits in end - to bytes.
  char* copied_end = static_cast<char*>(memccpy(to, from, '\0', end - to));
  if (copied_end != nullptr) return copied_end - 1;
  // It did not fit: end on a character start so that no character is split.
  char* terminator = end - 1;
  // The predecrement examines the byte before end - 1 first. With end = to + 4 and the text
  // "abcdef", end - 1 is to + 3, 'c' at to + 2 is not a continuation byte, and so the zero goes at
  // to + 2.
  while (terminator > to && IsContinuation(static_cast<unsigned char>(*--terminator))) {
  }
  *terminator = '\0';
  return terminator;
}

long runestrlen(const Rune* s) {
  long n = 0;
  while (s[n] != 0) ++n;
  return n;
}

const Rune* runestrchr(const Rune* s, Rune c) {
  // Searching for 0 returns the position of the terminator, as strchr does.
  if (c == 0) return s + runestrlen(s);
  for (; *s != 0; ++s) {
    if (*s == c) return s;
  }
  return nullptr;
}

const Rune* runestrrchr(const Rune* s, Rune c) {
  if (c == 0) return s + runestrlen(s);
  const Rune* last = nullptr;
  for (; *s != 0; ++s) {
    if (*s == c) last = s;
  }
  return last;
}

int runestrcmp(const Rune* s1, const Rune* s2) {
  for (;; ++s1, ++s2) {
    // Comparison is of signed Runes, so -5 sorts before 5. A string that ends first sorts before
    // one that goes on with a positive rune.
    if (*s1 != *s2) return *s1 > *s2 ? 1 : -1;
    if (*s1 == 0) return 0;
  }
}

int runestrncmp(const Rune* s1, const Rune* s2, long n) {
  // An n of 0 or less compares nothing and returns 0.
  for (; n > 0; --n, ++s1, ++s2) {
    if (*s1 != *s2) return *s1 > *s2 ? 1 : -1;
    if (*s1 == 0) return 0;
  }
  return 0;
}

Rune* runestrcpy(Rune* s1, const Rune* s2) {
  Rune* out = s1;
  while ((*out++ = *s2++) != 0) {
  }
  return s1;
}

Rune* runestrncpy(Rune* s1, const Rune* s2, long n) {
  long i = 0;
  // The copy stops at the terminator of s2 and zeros fill the rest of the n Runes; when s2 has n
  // or more Runes, no terminator is written.
  for (; i < n && s2[i] != 0; ++i) s1[i] = s2[i];
  for (; i < n; ++i) s1[i] = 0;
  return s1;
}

Rune* runestrecpy(Rune* s1, Rune* es1, const Rune* s2) {
  // An empty range writes nothing. Otherwise at most es1 - s1 - 1 Runes are copied, so the
  // terminator lands at es1 - 1 at the latest: a three-Rune buffer with 'a', 'b', U+20AC gets 'a',
  // 'b', 0 and returns its third slot.
  if (s1 >= es1) return s1;
  while (s1 < es1 - 1 && *s2 != 0) *s1++ = *s2++;
  *s1 = 0;
  return s1;
}

Rune* runestrcat(Rune* s1, const Rune* s2) {
  runestrcpy(s1 + runestrlen(s1), s2);
  return s1;
}

Rune* runestrncat(Rune* s1, const Rune* s2, long n) {
  // An n of 0 or less returns before the end of s1 is found, writing nothing, not even a
  // terminator.
  if (n <= 0) return s1;
  Rune* out = s1 + runestrlen(s1);
  for (; n > 0 && *s2 != 0; --n) *out++ = *s2++;
  *out = 0;
  return s1;
}

Rune* runestrdup(const Rune* s) {
  // The byte count includes the terminator, so the copy is terminated too.
  const size_t bytes = (static_cast<size_t>(runestrlen(s)) + 1) * sizeof(Rune);
  Rune* copy = static_cast<Rune*>(malloc(bytes));
  if (copy != nullptr) memcpy(copy, s, bytes);
  return copy;
}

const Rune* runestrstr(const Rune* s1, const Rune* s2) {
  if (*s2 == 0) return s1;
  const long length = runestrlen(s2);
  // runestrchr jumps to each position that holds the first Rune of s2, and runestrncmp checks all
  // of s2 there; ++s1 steps past a candidate that fails.
  for (; (s1 = runestrchr(s1, *s2)) != nullptr; ++s1) {
    if (runestrncmp(s1, s2, length) == 0) return s1;
  }
  return nullptr;
}

// Each predicate tests membership in its table set, and the three mappings below apply that set's
// deltas through Map.
int isalpharune(Rune c) { return IsMember(c, kAlpha); }
int isdigitrune(Rune c) { return IsMember(c, kDigit); }
int isspacerune(Rune c) { return IsMember(c, kSpace); }
int isideographicrune(Rune c) { return IsMember(c, kIdeographic); }
int isupperrune(Rune c) { return IsMember(c, kUpper); }
int islowerrune(Rune c) { return IsMember(c, kLower); }
int istitlerune(Rune c) { return IsMember(c, kTitle); }
Rune toupperrune(Rune c) { return Map(c, kToUpper); }
Rune tolowerrune(Rune c) { return Map(c, kToLower); }
Rune totitlerune(Rune c) { return Map(c, kToTitle); }

}  // extern "C"
