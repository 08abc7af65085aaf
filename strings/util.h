// Small search and scan functions in the style of the C library: bounded and case-insensitive
// substring search, prefix and suffix tests, n-th occurrence, token separation, identifiers and
// first words, line ends, key successors for ordered stores, copies made with new[], a safe
// snprintf and a line reader for stdio files.
//
// Most are global functions, as their C counterparts are. None reads past the terminating NUL of
// a C string or past the length it is given. Whitespace, letters and digits are the ASCII
// classes; case folding touches only the 26 ASCII letters.
#ifndef STRINGS_UTIL_H_
#define STRINGS_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "absl/strings/string_view.h"

// ---- Substring search ----------------------------------------------------------------------

// The first occurrence of `needle` lying wholly within the first `n` bytes of `hay`; a NUL in
// `hay` ends the search. An empty needle returns `hay`; null when not found.
const char* strnstr(const char* hay, const char* needle, size_t n);

// The first occurrence of `needle` in `hay` ignoring ASCII case; an empty needle returns `hay`.
const char* qstrcasestr(const char* hay, const char* needle);

// The same, but the occurrence must lie within the first `n` bytes of `hay`.
const char* qstrncasestr(const char* hay, const char* needle, size_t n);

// Finds, within the first `n` bytes of `str` (or up to its NUL), a byte `c` directly preceded by
// `prefix` and followed by `suffix`, both compared ignoring ASCII case (either may be null or
// empty). Returns the start of the prefix, or null.
const char* qstrncasestr_split(const char* str, const char* prefix, char c, const char* suffix,
                               size_t n);

// Search comparing only letters and digits, ignoring ASCII case and skipping every other byte on
// both sides: "usa" is found in "The U.S.A. today" at the 'U'. Returns the first letter or digit
// of the match; `hay` when `needle` has no letter or digit; null when there is no match.
const char* strcasestr_alnum(const char* hay, const char* needle);

// The number of occurrences of `substring` in `text`, overlapping ones included ("aa" occurs 3
// times in "aaaa"). `substring` must not be empty (fatal check).
int CountSubstring(absl::string_view text, absl::string_view substring);

// The first field of `hay`, read as fields separated by `delim`, that equals `needle`: returns
// the field's start. Null when absent or when either argument is null; an empty needle returns
// `hay`.
const char* strstr_delimited(const char* hay, const char* needle, char delim);

// ---- Prefixes, suffixes and occurrences -----------------------------------------------------

// The position just after `prefix` when `s` begins with it (case-sensitive, or ignoring ASCII
// case), else null.
const char* strnprefix(const char* s, int64_t slen, const char* prefix, int64_t plen);
const char* strncaseprefix(const char* s, int64_t slen, const char* prefix, int64_t plen);

// Where `suffix` begins in `s` when `s` ends with it (case-sensitive, or ignoring ASCII case),
// else null.
const char* strnsuffix(const char* s, int64_t slen, const char* suffix, int64_t sufflen);
const char* strncasesuffix(const char* s, int64_t slen, const char* suffix, int64_t sufflen);

// strncasesuffix on two NUL-terminated strings.
char* strcasesuffix(char* s, const char* suffix);

// The n-th occurrence of `c` in `s` (counting from 1); null when there are fewer; `s` itself
// when `s` is null or `n` <= 0.
const char* strchrnth(const char* s, char c, int n);

// The n-th occurrence of `c` when it exists (n > 0), otherwise the last occurrence; null for a
// null `s` or when `c` does not occur.
const char* AdjustedLastPos(const char* s, char c, int n);

// Index of the n-th occurrence of `c` from the start, or from the end for ReverseFindNth;
// npos when there are fewer or `n` <= 0.
size_t FindNth(absl::string_view s, char c, int n);
size_t ReverseFindNth(absl::string_view s, char c, int n);

// ---- Classification ---------------------------------------------------------------------------

// True when every one of the `len` bytes is below 0x80.
bool IsAscii(const char* s, int len);

// True when every byte is whitespace (also for an empty text).
bool OnlyWhitespace(absl::string_view s);

// When `s` begins with a letter or '_', the position after the run of letters, digits and '_'
// that follows; else null.
const char* AdvanceIdentifier(const char* s);

// True when the whole NUL-terminated `s` is one identifier.
bool IsIdentifier(const char* s);

// Moves `s` past a leading identifier and returns true; false, leaving `s` alone, when `s` is
// empty or does not begin with a letter or '_'.
bool AdvanceIdentifier(absl::string_view* s);

// True when the whole of `s` is one identifier.
bool IsIdentifier(absl::string_view s);

// ---- Tokens and words -------------------------------------------------------------------------

// Like BSD strsep: returns the token at `*stringp` up to the first byte in `delimiters`,
// overwriting that byte with NUL and moving `*stringp` past it; at the last token `*stringp`
// becomes null. Empty tokens are returned as such; null once `*stringp` is null.
char* qstrsep(char** stringp, const char* delimiters);

// The first byte of `s` that is not whitespace, with `*end_ptr` set to the whitespace byte or
// NUL that ends the word. Null for a null `s` or one holding only whitespace. `end_ptr` must
// not be null (fatal check).
const char* ScanForFirstWord(const char* s, const char** end_ptr);

// ---- Copies, successors and input ---------------------------------------------------------

// A new[] copy of `s` with its NUL, or null for null. Free with delete[].
char* strdup_with_new(const char* s);

// A new[] buffer of n + 1 bytes holding strncpy(s, n) and a final NUL; null for null.
char* strndup_with_new(const char* s, size_t n);

// Turns `key` into the smallest string greater than every string that begins with `key`:
// trailing 0xFF bytes are removed and the last byte incremented. A key that is empty or all 0xFF
// has no finite successor and becomes empty.
void PrefixSuccessor(std::string* key);

// The smallest string greater than `key`: `key` followed by one NUL byte.
std::string ImmediateSuccessor(absl::string_view key);

// Sets `*separator` to a short string s with start <= s < limit when one is found cheaply from
// the first difference between the two, and to `start` otherwise.
void FindShortestSeparator(absl::string_view start, absl::string_view limit,
                           std::string* separator);

// vsnprintf into `buf`: returns the length written, or 0 when the output was truncated or
// formatting failed.
int SafeSnprintf(char* buf, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Clears `line` and reads bytes from `file` up to `delim`, which is consumed but not stored.
// Returns true when `delim` was found, false at end of file or on a read error (with whatever
// was read in `line`).
bool GetlineFromStdioFile(FILE* file, std::string* line, char delim);

namespace NUVIOx_strings {

// The first line end in `s`: "\r\n" when a carriage return is followed by a line feed, otherwise
// the single '\n' or '\r'; an empty view at the end of `s` when there is none.
absl::string_view FindEol(absl::string_view s);

// True when every byte is printable ASCII (0x20 to 0x7E).
bool IsPrint(absl::string_view s);

// True when any byte is whitespace.
bool ContainsWhitespace(absl::string_view s);

// The first whitespace-delimited word of `s`; an empty view at the end of `s` when there is none.
absl::string_view ScanForFirstWord(absl::string_view s);

}  // namespace NUVIOx_strings

#endif  // STRINGS_UTIL_H_
