// Line and field splitters:
//
// - CSV lines, read in place (quoted fields are unquoted; see join.h for writing them).
// - Splitting at delimiters that a backslash can escape (the form BackslashEscape writes).
// - Key-value lines ("key=value", "a=1,b=2") and "key:value,..." dictionaries.
// - One token at a time from a C-string cursor, as a string or a number.
// - Integer ranges ("3-7"), leading runs of numbers, word-wrapped lines, and "structured" lines
//   whose delimiters are ignored inside brackets and quotes.
//
// Malformed input is reported through the result (false, null or a pointer to the offending
// byte), never by stopping the process. Output containers are appended to unless a function
// says it clears them. Broken preconditions (a null output, a backslash delimiter) are fatal.
#ifndef STRINGS_SPLIT_H_
#define STRINGS_SPLIT_H_

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/functional/function_ref.h"
#include "absl/strings/charset.h"
#include "absl/strings/string_view.h"

namespace NUVIOx_strings {

// ---- CSV --------------------------------------------------------------------------------------

// Splits the NUL-terminated `line` in place and appends a pointer to each column to `cols`.
// Leading and trailing whitespace of a column is dropped. With ',' as the delimiter a column that
// starts with '"' is unquoted in place ("" stands for one quote; text between the closing quote
// and the next ',' is dropped); with other delimiters quotes are ordinary bytes. An empty line
// gives no columns; a delimiter at the end of the line gives a final empty column.
void SplitCSVLineWithDelimiter(char* line, char delimiter, std::vector<char*>* cols);

// SplitCSVLineWithDelimiter with ','.
void SplitCSVLine(char* line, std::vector<char*>* cols);

// The same on a copy of `line` (which ends at its first NUL byte); appends the columns.
void SplitCSVLineWithDelimiterForStrings(const std::string& line, char delimiter,
                                         std::vector<std::string>* cols);

// ---- Splitting with escapes -----------------------------------------------------------------
// The text is cut at every delimiter byte not escaped by a backslash. "\<delimiter>" and "\\"
// stand for the second byte; a backslash before any other byte, or at the end, is kept. The
// backslash may not be a delimiter (fatal check). The plain and ToSet forms drop empty fields;
// the AllowEmpty forms keep them (n delimiters give n + 1 fields).

void SplitStringWithEscaping(absl::string_view src, char delim, std::vector<std::string>* result);
void SplitStringWithEscaping(absl::string_view src, const absl::CharSet& delimiters,
                             std::vector<std::string>* result);
void SplitStringWithEscapingAllowEmpty(absl::string_view src, char delim,
                                       std::vector<std::string>* result);
void SplitStringWithEscapingAllowEmpty(absl::string_view src, const absl::CharSet& delimiters,
                                       std::vector<std::string>* result);
void SplitStringWithEscapingToSet(absl::string_view src, char delim,
                                  std::set<std::string>* result);
void SplitStringWithEscapingToSet(absl::string_view src, const absl::CharSet& delimiters,
                                  std::set<std::string>* result);

// ---- Key-value lines and dictionaries -------------------------------------------------------

// Clears `key` and `values`, then reads `line` as a key, a run of key-value delimiter bytes and a
// value text; the value text is split at any of `value_value_delimiters` (empty pieces dropped),
// or is the one value when those are empty. "key = one two" with " =" and " " gives "key" and
// {"one", "two"}. Returns false when the line has no key-value delimiter or no value.
bool SplitStringIntoKeyValues(const std::string& line, const std::string& key_value_delimiters,
                              const std::string& value_value_delimiters, std::string* key,
                              std::vector<std::string>* values);

// Clears `kv_pairs`, splits `line` at any of `key_value_pair_delimiters` (empty pieces dropped;
// none means one piece) and reads each piece as a key and one value. Every piece adds a pair,
// ("", "") or (key, "") when it could not be read, and then the result is false:
// "a=1,b,c=3" with "=" and "," gives false and {("a","1"), ("",""), ("c","3")}.
bool SplitStringIntoKeyValuePairs(const std::string& line,
                                  const std::string& key_value_delimiters,
                                  const std::string& key_value_pair_delimiters,
                                  std::vector<std::pair<std::string, std::string>>* kv_pairs);

// Reads "key:value,key:value" and hands each pair to `callback` in order. A default (null) view
// is an empty dictionary; an item without exactly one ':' (the empty text among them) makes the
// result false, after the callbacks for the items before it.
bool DictionaryParse(absl::string_view text,
                     absl::FunctionRef<void(absl::string_view key, absl::string_view value)>
                         callback);

// The same, appending the pairs to `items`.
bool DictionaryParse(absl::string_view text,
                     std::vector<std::pair<std::string, std::string>>* items);

// ---- One token at a time ----------------------------------------------------------------------

// Returns the text from `*source` up to the first byte in `delims` and moves `*source` past that
// byte; at the last token returns the rest and sets `*source` to null. A null `*source` gives "".
std::string SplitOneStringToken(const char** source, const char* delims);

// Each reads a number at `*source` (leading whitespace and a sign as the C library allows) and
// stores it in `*value`, even when the call then fails. Fails (false) when `*source` is null, no
// digit was read, or the number is followed by a byte that is neither NUL nor in `delims`. On
// success `*source` moves past the delimiter, or becomes null when the number ended the text.
// Bases: plain and Int forms 0 (decimal, "0x" hex, leading-0 octal), Decimal forms 10, Hex 16.
bool SplitOneIntToken(const char** source, const char* delims, int32_t* value);
bool SplitOneInt32Token(const char** source, const char* delims, int32_t* value);
bool SplitOneUint32Token(const char** source, const char* delims, uint32_t* value);
bool SplitOneInt64Token(const char** source, const char* delims, int64_t* value);
bool SplitOneUint64Token(const char** source, const char* delims, uint64_t* value);
bool SplitOneDoubleToken(const char** source, const char* delims, double* value);
bool SplitOneFloatToken(const char** source, const char* delims, float* value);
bool SplitOneDecimalIntToken(const char** source, const char* delims, int32_t* value);
bool SplitOneDecimalInt32Token(const char** source, const char* delims, int32_t* value);
bool SplitOneDecimalUint32Token(const char** source, const char* delims, uint32_t* value);
bool SplitOneDecimalInt64Token(const char** source, const char* delims, int64_t* value);
bool SplitOneDecimalUint64Token(const char** source, const char* delims, uint64_t* value);
bool SplitOneHexUint32Token(const char** source, const char* delims, uint32_t* value);
bool SplitOneHexUint64Token(const char** source, const char* delims, uint64_t* value);

// ---- Other splitters ----------------------------------------------------------------------

// Reads "from-to", "from-", "-to" or "n" (the text ends at its first whitespace byte) and sets the
// parts that are present; an absent part leaves its output alone. False when a part is not a
// decimal int32 (its output is then left alone too).
bool SplitRange(absl::string_view text, int* from, int* to);

// Appends decimal numbers read from `next` as long as each is followed by a whitespace byte
// (Dec32: clamped into the int32 range). Returns where reading stopped.
const char* SplitLeadingDec32Values(const char* next, std::vector<int32_t>* values);
const char* SplitLeadingDec64Values(const char* next, std::vector<int64_t>* values);

// Word-wraps `full` into lines of at most `max_len` bytes, breaking at whitespace where
// possible, and appends them to `result`. With `num_lines` > 0 at most that many lines are made,
// the last ending in "..." when text was left over (and `max_len` > 3). A following line starts
// with the whitespace byte at which the previous one was cut. Nothing is done for `max_len` <= 0.
void SplitStringToLines(const char* full, int max_len, int num_lines,
                        std::vector<std::string>* result);

// ---- Structured lines -----------------------------------------------------------------------
// `symbol_pairs` lists (opening, closing) byte pairs, for example "{}[]()\"\"" (an odd last byte
// pairs with itself). The line is cut at `delimiter` bytes that stand outside every pair;
// "a,{b,c},d" gives "a", "{b,c}", "d". A closing byte that is not expected, or a pair left open
// at the end, is an error. The WithEscapes forms treat the byte after a '\' as ordinary (the
// backslash stays in the column). `cols` must not be null (fatal check).

// In place: delimiters become NULs and the columns are appended to `cols`. Returns null on
// success, else a pointer to the unexpected closing byte or to the terminating NUL for a pair
// left open; on error the line and `cols` are left unchanged.
char* SplitStructuredLine(char* line, char delimiter, const char* symbol_pairs,
                          std::vector<char*>* cols);
char* SplitStructuredLineWithEscapes(char* line, char delimiter, const char* symbol_pairs,
                                     std::vector<char*>* cols);

// The same on an unchanged text, appending views into it; returns true on success.
bool SplitStructuredLine(absl::string_view line, char delimiter, const char* symbol_pairs,
                         std::vector<absl::string_view>* cols);
bool SplitStructuredLineWithEscapes(absl::string_view line, char delimiter,
                                    const char* symbol_pairs,
                                    std::vector<absl::string_view>* cols);

}  // namespace NUVIOx_strings

#endif  // STRINGS_SPLIT_H_
