// Letters and case over UTF-8 strings, as dictionaries, preprocessing and the input engine use
// them by name:
//   - the library's letter rule (IsVorpexLetter: ASCII letters, digits, '+' and '_', and the
//     word characters of UnicodeProps::Letter beyond ASCII) and the leading term of a text;
//   - case mapping of whole strings and of one character, tests of the first character's case,
//     the capitalisation class of a word, comparison and fingerprints ignoring case;
//   - full-width and half-width conversions;
//   - util_utf8_deprecated: the older lower-casing, which also narrows full-width letters and
//     digits and, while FLAGS_ja_normalize is true (the default), widens half-width katakana.
//
//   if (GetCapitalizationFromUTF8String(word.data(), word.size()) == 2) UTF8UpperFirstChar(&s);
//   int order = UTF8CompareIgnoreCase("Straße", "STRASSE");
//
// Invalid UTF-8 never fails these helpers: the letter test reports false and skips the whole bad
// sequence, the one-character conversion logs and writes a space, the capitalisation class logs
// (at most once a minute) and reads bad bytes as spaces. No function reads outside the bytes it
// is given (or past the zero byte of a zero-terminated string).
//
// All functions are thread-safe; UTF8IgnoreCaseComparator objects are not shared.
#ifndef I18N_UTF8_LETTERS_AND_CASE_H_
#define I18N_UTF8_LETTERS_AND_CASE_H_

#include <stdint.h>

#include <string>

#include "absl/flags/declare.h"
#include "absl/strings/string_view.h"

class OffsetMap;

// When true (the default), the deprecated lower-casing also turns half-width katakana into
// full-width katakana.
ABSL_DECLARE_FLAG(bool, ja_normalize);

// ---- Letters ----

// Whether `c` is a letter: below 128 one of '+', '0'-'9', 'A'-'Z', '_', 'a'-'z'; otherwise
// UnicodeProps::IsLetter.
bool IsVorpexLetter(int c);
// Sets `*is_cjk` to whether `c` is a CJK letter; true for those, else IsVorpexNonCJKCharacter.
bool IsVorpexLetter(int c, bool* is_cjk);
bool IsVorpexCJKCharacter(int c);
// A letter that is not a CJK letter.
bool IsVorpexNonCJKCharacter(int c);

// Whether the character at `begin` (the text ends at `end`) is a letter. Stores its code point
// and byte length and, when `is_cjk` is not null, whether it is a CJK letter. At or past the
// end: U+FFFD, length 0, false. An ill-formed sequence: U+FFFD, false, and a length covering the
// bad byte and the continuation bytes after it, so that the caller skips them all.
bool IsVorpexUTF8Letter(const char* begin, const char* end, int* code_point, int* length,
                        bool* is_cjk);
bool IsVorpexUTF8Letter(const char* begin, const char* end, int* code_point, int* length);
bool IsVorpexUTF8Letter(const char* begin, const char* end, int* length);
bool IsVorpexUTF8Letter(const char* begin, const char* end);
// The same on a zero-terminated string.
bool IsVorpexUTF8Letter(const char* s, int* code_point, int* length);
bool IsVorpexUTF8Letter(const char* s, int* length);
bool IsVorpexUTF8Letter(const char* s);
// IsVorpexLetter of the character at `p`, for callers that know a whole character lies in
// [p, end).
bool IsVorpexUTF8LetterKnownLength(const char* p, const char* end);
bool IsVorpexUTF8LetterKnownLength(const char* p, const char* end, bool* is_cjk);

// Finds the first run of letters and ASCII digits in `text`, stores it in `*term` and returns
// the number of bytes from the start of `text` to the end of the run; 0 (and an empty `*term`)
// when there is none.
int LeadingVorpexUTF8Term(absl::string_view text, absl::string_view* term);

// ---- Case of whole strings ----

// Upper case (simple mappings).
std::string UTF8ToUpper(absl::string_view text);
void UTF8UpperString(std::string* s);
// The deprecated lower-casing below.
std::string UTF8ToLower(absl::string_view text);
void UTF8LowerString(std::string* s);

namespace util_utf8_deprecated {

// Lower case by the older tables (UniLib::ToLowerHack with FLAGS_ja_normalize); `offsets`, when
// not null, receives the edits.
std::string UTF8ToLower(const char* text, int len, OffsetMap* offsets = nullptr);
std::string UTF8LowerString(absl::string_view text, OffsetMap* offsets = nullptr);
void UTF8ToLower(std::string* s, OffsetMap* offsets = nullptr);
void UTF8LowerString(std::string* s, OffsetMap* offsets = nullptr);
// Buffer form: writes into the `out_size` bytes at `out` (stopping at a character boundary when
// they do not suffice) and stores the bytes written.
void UTF8ToLower(const char* text, int len, char* out, int out_size, int* written);
// In place. When the lower-cased text would be longer than `len` bytes, the buffer is left as it
// was, `*new_len` is `len`, and an ERROR line is logged.
void UTF8ToLower(char* buffer, int len, int* new_len);

}  // namespace util_utf8_deprecated

// ---- Case of one character ----

enum { kUTF8ToLower = 0, kUTF8ToUpper = 1 };

// Converts the first character of the `src_len` bytes at `src` into `out` (`out_space` bytes)
// in `direction` (kUTF8ToLower by the deprecated tables, or kUTF8ToUpper), storing the bytes
// consumed and written (0 and 0 when either length is below 1, or when the result does not
// fit). A first character that is cut short or ill-formed is logged at ERROR and written as
// one space: 1 consumed, 1 written.
void UTF8CharConvertCase(const char* src, char* out, int src_len, int out_space, int* consumed,
                         int* written, int direction);
void UTF8CharToUpper(const char* src, char* out, int len, int space, int* consumed, int* written);
void UTF8CharToLower(const char* src, char* out, int len, int space, int* consumed, int* written);
void UTF8CharToLower(const unsigned char* src, unsigned char* out, int len, int space,
                     int* consumed, int* written);
// With 4 bytes of room at `out`.
void UTF8CharToLower(const char* src, char* out, int len, int* consumed, int* written);
void UTF8CharToLower(const unsigned char* src, unsigned char* out, int len, int* consumed,
                     int* written);
// Replaces the first character of `*s` by its upper-case form.
void UTF8UpperFirstChar(std::string* s);

// Whether the first character is upper case (lower case, title case); false for an empty text
// and for a first character that does not decode. The one-argument forms take a zero-terminated
// string.
bool UTF8IsFirstCharUpper(const char* s);
bool UTF8IsFirstCharUpper(const char* s, int len);
bool UTF8IsFirstCharLower(const char* s);
bool UTF8IsFirstCharLower(const char* s, int len);
bool UTF8IsFirstCharTitlecase(const char* s);
bool UTF8IsFirstCharTitlecase(const char* s, int len);
// Byte length of the first character by its lead byte; 0 for an empty text (a zero byte, or
// `len` <= 0). The length form never answers more than `len`.
int UTF8FirstLetterNumBytes(const char* s);
int UTF8FirstLetterNumBytes(const char* s, int len);
// Index of the first byte of the last character of the `len` bytes at `buf` when that character
// ends exactly at `len`; -1 otherwise.
int PreviousUTF8CharInBuffer(const char* buf, int len);

// ---- Comparison, fingerprints, capitalisation ----

// Compares `a` and `b` character by character after lower-casing each (UniLib::ToLower):
// negative, 0 or positive. Characters of different encoded lengths order by length (so "z"
// sorts before "é"), equal lengths by their bytes; a text that ends first sorts first.
int UTF8CompareIgnoreCase(absl::string_view a, absl::string_view b);

// The steps of UTF8CompareIgnoreCase: a cursor over one text holding its current character in
// lower case. Holds a view of the text, which must outlive it.
class UTF8IgnoreCaseComparator {
 public:
  explicit UTF8IgnoreCaseComparator(absl::string_view text) : rest_(text) {}
  UTF8IgnoreCaseComparator(const UTF8IgnoreCaseComparator&) = delete;
  UTF8IgnoreCaseComparator& operator=(const UTF8IgnoreCaseComparator&) = delete;

  // The comparison of the two texts from their current positions on.
  int Compare(UTF8IgnoreCaseComparator* other);
  // Moves to the next character and lower-cases it; false when the text is used up.
  bool ConsumeOneUTF8Character();
  // Current characters compared: length difference first, then bytes.
  int CompareLowerCharacter(const UTF8IgnoreCaseComparator& other) const;

 private:
  absl::string_view rest_;
  absl::string_view current_;  // the lower-cased current character
  char buffer_[4];
};

// FingerprintInterleavedImplementation of the text lower-cased by UniLib::ToLower.
uint64_t UTF8FingerprintIgnoreCase(const char* text, int len);
uint64_t UTF8FingerprintIgnoreCase(absl::string_view text);

// The capitalisation class of a word: 0 every cased letter lower case, 1 every cased letter
// upper case, 2 the first cased letter upper (or title) case and the others lower case, 3 any
// other mix, 4 no cased letter.
int GetCapitalizationFromUTF8String(const char* s, int len);

// ---- Width ----

// Replaces `*out` by `text` with full-width ASCII forms narrowed; with `escape`, the narrowed
// '"', '&', '\'', '<' and '>' become "&quot;", "&amp;", "&apos;", "&lt;" and "&gt;".
void UTF8FullWidthASCIIToHalfWidth(absl::string_view text, bool escape, std::string* out);
// In place: full-width digits and Latin letters to ASCII.
void UTF8FullWidthAlphaNumToHalfWidth(std::string* s);
// Replaces `*out` by `text` with full-width katakana and marks narrowed.
void UTF8FullWidthKatakanaToHalfWidth(absl::string_view text, std::string* out);
// Replaces `*out` by `text` with half-width katakana and marks widened; a half-width voiced
// (semi-voiced) sound mark after a kana that has a voiced (semi-voiced) form merges into it,
// any other stands alone as U+309B (U+309C).
void UTF8HalfWidthKatakanaToFullWidth(absl::string_view text, std::string* out);

#endif  // I18N_UTF8_LETTERS_AND_CASE_H_
