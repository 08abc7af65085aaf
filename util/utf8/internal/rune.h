// Single code points ("runes") and zero-terminated UTF-8 and rune strings: the lowest layer of the
// Unicode stack. Decoding never fails: an invalid sequence yields U+FFFD and consumes one byte.
// Classification and case mapping follow the Unicode 6.3.0 character data (simple mappings only).
//
// Plain C functions with no state; thread-safe. Nothing allocates except runestrdup. Pointers
// must be valid for the lengths given, and zero-terminated strings must be terminated.
#ifndef UTIL_UTF8_INTERNAL_RUNE_H_
#define UTIL_UTF8_INTERNAL_RUNE_H_

#include <stdint.h>

typedef int32_t Rune;

enum {
  UTFmax = 4,            // most bytes one character takes
  Runesync = 0x80,       // below this a byte is one whole character
  Runeself = 0x80,       // below this a rune is one byte of ASCII
  Runeerror = 0xFFFD,    // what invalid input decodes to
  Runemax = 0x10FFFF,    // largest code point
};

#ifdef __cplusplus
extern "C" {
#endif

// ---- Decoding and encoding ----

// Decodes the character at `str` into `*rune` and returns its length (1-4). An invalid sequence
// stores U+FFFD and returns 1. Never reads past a zero byte. Encoded surrogates are accepted.
int chartorune(Rune* rune, const char* str);

// As chartorune, reading at most `length` bytes; returns 0 (storing U+FFFD) when `length` < 1 or
// the bytes are a valid prefix that `length` cuts short.
int charntorune(Rune* rune, const char* str, int length);

// Decodes as charntorune into `*rune` and `*consumed`; true unless the result is U+FFFD from
// anything but the three-byte encoding of U+FFFD itself.
int isvalidcharntorune(const char* str, int length, Rune* rune, int* consumed);

// Writes the UTF-8 form of `rune` (room for UTFmax bytes) and returns its length. Values above
// U+10FFFF and negative values are written as U+FFFD.
int runetochar(char* str, const Rune* rune);

// The length runetochar would write for `rune`.
int runelen(Rune rune);

// Total encoded length of `count` runes (invalid values count 3).
int runenlen(const Rune* runes, int count);

// Whether the first `length` bytes of `str` hold one whole character (by its lead byte only).
int fullrune(const char* str, int length);

// ---- Zero-terminated UTF-8 strings ----

// Number of characters; each invalid byte counts as one.
int utflen(const char* s);
// Number of characters in the first `n` bytes, stopping at a zero byte or an incomplete character.
int utfnlen(const char* s, long n);
// First / last position of `rune`, or null. Searching for 0 finds the terminator.
const char* utfrune(const char* s, Rune rune);
const char* utfrrune(const char* s, Rune rune);
// First position of `s2` in `s1`, or null; an empty `s2` matches at `s1`.
const char* utfutf(const char* s1, const char* s2);
// Copies `from` into [to, end) without splitting a character and always terminates (unless
// to >= end); returns the position of the terminator written.
char* utfecpy(char* to, char* end, const char* from);

// ---- Zero-terminated rune strings ----

long runestrlen(const Rune* s);
const Rune* runestrchr(const Rune* s, Rune c);
const Rune* runestrrchr(const Rune* s, Rune c);
int runestrcmp(const Rune* s1, const Rune* s2);
int runestrncmp(const Rune* s1, const Rune* s2, long n);
Rune* runestrcpy(Rune* s1, const Rune* s2);
// Copies at most `n` runes, padding with zeros when `s2` is shorter; adds no terminator when
// `s2` has `n` runes or more.
Rune* runestrncpy(Rune* s1, const Rune* s2, long n);
// Copies into [s1, es1), truncating and always terminating; returns the terminator's position.
Rune* runestrecpy(Rune* s1, Rune* es1, const Rune* s2);
Rune* runestrcat(Rune* s1, const Rune* s2);
// Appends at most `n` runes of `s2` and a terminator.
Rune* runestrncat(Rune* s1, const Rune* s2, long n);
// A copy from malloc (free it with free), or null when allocation fails.
Rune* runestrdup(const Rune* s);
const Rune* runestrstr(const Rune* s1, const Rune* s2);

// ---- Classification and case mapping (Unicode 6.3.0) ----

int isalpharune(Rune c);       // letters: Lu, Ll, Lt, Lm, Lo
int isdigitrune(Rune c);       // Nd
int isspacerune(Rune c);       // white space, with U+FEFF and without U+180E
int isideographicrune(Rune c); // CJK ideographs of a fixed short list
int isupperrune(Rune c);
int islowerrune(Rune c);
int istitlerune(Rune c);
Rune toupperrune(Rune c);  // simple mappings; `c` itself when there is none
Rune tolowerrune(Rune c);
Rune totitlerune(Rune c);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // UTIL_UTF8_INTERNAL_RUNE_H_
