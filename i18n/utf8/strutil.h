// UTF8StringUtils: UTF-8 text held as bytes, cut and cleaned by characters.
//
//   // One piece per character, never splitting a multi-byte sequence:
//   std::vector<absl::string_view> chars =
//       absl::StrSplit(text, UTF8StringUtils::FixedUTF8Length(1));
//   // Pieces between runs of white space (U+3000 and the other Unicode spaces included):
//   std::vector<std::string> words =
//       absl::StrSplit(text, UTF8StringUtils::UTF8WhitespaceDelimiter(), absl::SkipEmpty());
//   std::string clean = UTF8StringUtils::TrimUTF8Whitespace(text);
//
// The delimiters follow Abseil's delimiter contract: Find(text, pos) returns the next delimiter
// at or after byte `pos`, and an empty view at the end of `text` when there is none.
//
// Invalid UTF-8 never fails an operation and never makes one read outside the text: stepping
// passes an ill-formed sequence as its longest valid prefix (at least one byte); stripping,
// trimming and squeezing log one ERROR line and go on with each invalid byte turned into a space;
// ReplacePropertySequences returns invalid text unchanged; a property delimiter that cannot
// classify the text logs and ends the split.
//
// Everything here is thread-safe; a delimiter holding a property does not own it, and the
// property must outlive the delimiter.
#ifndef I18N_UTF8_STRUTIL_H_
#define I18N_UTF8_STRUTIL_H_

#include <stddef.h>

#include <string>

#include "absl/strings/string_view.h"
#include "util/utf8/internal/unicodeproperty.h"

namespace UTF8StringUtils {

// Cuts the text every `length` characters. A length of 0 or less stops the process.
class FixedUTF8Length {
 public:
  explicit FixedUTF8Length(int length);
  absl::string_view Find(absl::string_view text, size_t pos) const;

 private:
  int length_;
};

// Cuts the text at every character whose bytes occur in `delimiters` (a UTF-8 string of
// delimiter characters, copied). The delimiter view covers the whole character.
class AnyOfUTF8Delimiter {
 public:
  explicit AnyOfUTF8Delimiter(absl::string_view delimiters);
  absl::string_view Find(absl::string_view text, size_t pos) const;

 private:
  std::string delimiters_;
};

// Cuts the text at every maximal run of characters that have `property` (not owned). The view
// returned is the whole run, so splitting with it drops the runs.
class UnicodePropertyDelimiter {
 public:
  explicit UnicodePropertyDelimiter(const UnicodeProperty& property);
  absl::string_view Find(absl::string_view text, size_t pos) const;

 private:
  const UnicodeProperty* property_;
};

// A UnicodePropertyDelimiter on UnicodeProps::Whitespace().
class UTF8WhitespaceDelimiter : public UnicodePropertyDelimiter {
 public:
  UTF8WhitespaceDelimiter();
};

// Advances `*text` over one character of the `*remaining` bytes (an ill-formed sequence counts
// as its longest valid prefix, at least one byte) and lowers `*remaining` to match. Does nothing
// when `*remaining` is 0.
void AdvanceOneChar(const char** text, size_t* remaining);

// Whether the first character of the `len` bytes at `text` is a Chinese (Japanese, Korean)
// letter; false for an empty text or a character cut short by `len`.
bool IsFirstCharChinese(const char* text, int len);
bool IsFirstCharJapanese(const char* text, int len);
bool IsFirstCharKorean(const char* text, int len);

// Writes every character of `src` that is not white space into `dest`, then a NUL byte. `dest`
// holds at least src.size() + 1 bytes and is not `src`'s storage (fatal otherwise).
void StripUTF8Whitespace(absl::string_view src, char* dest);
// The same as a string, which ends before the first NUL byte of the result.
std::string StripUTF8Whitespace(absl::string_view src);

// The text without its leading and trailing white space.
std::string TrimUTF8Whitespace(const char* text, int len);
std::string TrimUTF8Whitespace(absl::string_view text);

// The text without its leading and trailing runs of `property` characters.
std::string TrimPropertySequences(absl::string_view text, const UnicodeProperty& property);
// The same without any validity check, for text known to be valid UTF-8: a view into `text`
// (a default view when the whole text is trimmed).
absl::string_view TrimPropertySequencesFast(absl::string_view text,
                                            const UnicodeProperty& property);

// In place: leading and trailing white space removed, each inner run of white space replaced
// by one ASCII space. `s` must not be null (fatal).
void RemoveExtraUTF8Whitespace(std::string* s);

// Number of whole characters at the start of `a` and `b` that are the same bytes. A character
// that the end of its text cuts short is compared as its one lead byte.
int CommonUTF8PrefixLength(absl::string_view a, absl::string_view b);

// `text` with every maximal run of `property` characters replaced by `replacement`; `text`
// unchanged when it is not structurally valid UTF-8.
std::string ReplacePropertySequences(absl::string_view text, const UnicodeProperty& property,
                                     absl::string_view replacement);

}  // namespace UTF8StringUtils

#endif  // I18N_UTF8_STRUTIL_H_
