// In-place editing of strings: removing a trailing newline, bracketed spans and markup tags,
// trimming byte sets at either end, deleting bytes, collapsing runs, clipping to a length at a
// word boundary with "...", and inserting a separator at fixed intervals.
//
// Everything works on bytes (clipping may cut a multi-byte UTF-8 character when a word has to be
// broken); whitespace is the ASCII class: space, \t, \n, \v, \f, \r.
#ifndef STRINGS_STRIP_H_
#define STRINGS_STRIP_H_

#include <cstddef>
#include <string>

#include "absl/strings/string_view.h"

namespace NUVIOx_strings {

// When `s` ends with '\n', removes it and a '\r' just before it, and returns true.
bool StripTrailingNewline(std::string* s);

// Erases every span from a `left` byte through the next `right` byte after it, both included.
// Spans do not nest ("a{b{c}d}e" becomes "ad}e"); an unmatched `left` and what follows stay.
void StripBrackets(char left, char right, std::string* s);

// StripBrackets('{', '}', s).
void StripCurlyBraces(std::string* s);

// Erases every span from '<' through the next '>'; a '<' without a later '>' erases everything
// from it to the end ("a<b>c<d" becomes "ac").
void StripMarkupTags(std::string* s);

// Returns a copy of `s` with markup tags stripped as above.
std::string OutputWithMarkupTagsStripped(const std::string& s);

// Erase the leading (Left) or trailing (Right) bytes that occur in `remove`; return how many.
size_t TrimStringLeft(std::string* s, absl::string_view remove);
size_t TrimStringRight(std::string* s, absl::string_view remove);

// The same on a view, moving its ends.
size_t TrimStringLeft(absl::string_view* s, absl::string_view remove);
size_t TrimStringRight(absl::string_view* s, absl::string_view remove);

// Deletes every `c` from the NUL-terminated `s` in place; returns the new length.
int strrm(char* s, char c);

// Deletes every `c` from the `len` bytes at `s` (no NUL is written); returns the new length.
int memrm(char* s, int len, char c);

// Deletes every byte of `s` that occurs in `chars`, NUL-terminates, returns the new length.
int strrmm(char* s, const char* chars);

// The same on a string; with either argument empty nothing changes.
int strrmm(std::string* s, const std::string& chars);

// Deletes every NUL byte.
void RemoveNullsInString(std::string* s);

// From index `start` (negative means 0) on, collapses every run of `dup_char` into one byte;
// returns the number of bytes removed.
int StripDupCharacters(std::string* s, char dup_char, int start);

// Removes the leading and trailing runs of bytes in `remove` and replaces every inner run by
// `remove[0]`: "  a \t b  " with " \t" becomes "a b". Nothing changes when `remove` is empty.
void TrimRunsInString(std::string* s, absl::string_view remove);

// Where to cut the NUL-terminated `s` so that it fits `max_len` bytes (leaving room for "..."
// when `use_ellipsis` is set and `max_len` > 3): -1 when it already fits, otherwise the offset of
// a whitespace byte near the end of the room (the clipped text ends before it), or the room
// itself when no whitespace is close enough and the word has to be broken.
int ClipStringHelper(const char* s, int max_len, bool use_ellipsis);

// Clips `s` to at most `max_len` bytes at a word boundary, appending "..." when `max_len` >= 4.
void ClipString(std::string* s, int max_len);

}  // namespace NUVIOx_strings

// Inserts `separator` after every `interval` bytes of `s`, never at the end: "abcdefg" with 3 and
// "-" becomes "abc-def-g". Nothing changes when `interval` <= 0, either text is empty or `s` is
// not longer than `interval`.
void UniformInsertString(std::string* s, int interval, const char* separator);

#endif  // STRINGS_STRIP_H_
