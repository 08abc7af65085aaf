// UnicodeProps: the fixed character classes that tokenisation, case handling and splitting test
// on every character, over generated UTF-8 state machines (unicodeprops_tables.h), and the script
// of a character.
//
//   int n = UnicodeProps::SpanUTF8Letter(text);        // leading bytes of word characters
//   if (UnicodeProps::IsWhitespace(c)) ...
//   int script = UnicodeProps::GetScriptNum(c);        // a UnicodeScript number
//
// For each class X: X() is the shared property (built on first use, never destroyed); IsX tests a
// code point (false for anything that is not a Unicode scalar value); IsUTF8X tests the first
// character of a text (false for an empty one; an ill-formed or cut-off first character counts
// as U+FFFD, which no class holds); SpanUTF8X counts the leading bytes in the class and
// SpanUTF8NotX those outside it. Spans stop before ill-formed bytes, except SpanUTF8NotX, which
// passes them like any character outside the class.
//
// The sets follow Unicode 15.1. All functions are thread-safe and allocate nothing after the
// first use of a class.
#ifndef UTIL_UTF8_INTERNAL_UNICODEPROPS_H_
#define UTIL_UTF8_INTERNAL_UNICODEPROPS_H_

#include "absl/strings/string_view.h"
#include "util/utf8/internal/unicodeproperty.h"

class UnicodeProps {
 public:
  // Whitespace: white space (the White_Space property: tab to carriage return, space, U+0085, no-break space, the Unicode spaces and line and paragraph separators).
  static const UTF8StateTableProperty* Whitespace();
  static bool IsWhitespace(int c);
  static bool IsUTF8Whitespace(absl::string_view text);
  static bool IsUTF8Whitespace(const char* text);  // NUL-terminated
  static int SpanUTF8Whitespace(const char* s, int len);
  static int SpanUTF8Whitespace(absl::string_view text);
  static int SpanUTF8NotWhitespace(const char* s, int len);
  static int SpanUTF8NotWhitespace(absl::string_view text);

  // HorizWhitespace: white space that does not end a line.
  static const UTF8StateTableProperty* HorizWhitespace();
  static bool IsHorizWhitespace(int c);
  static bool IsUTF8HorizWhitespace(absl::string_view text);
  static int SpanUTF8HorizWhitespace(const char* s, int len);
  static int SpanUTF8HorizWhitespace(absl::string_view text);
  static int SpanUTF8NotHorizWhitespace(const char* s, int len);

  // CJKLetter: Chinese, Japanese or Korean letters.
  static const UTF8StateTableProperty* CJKLetter();
  static bool IsCJKLetter(int c);
  static bool IsUTF8CJKLetter(absl::string_view text);
  static int SpanUTF8CJKLetter(const char* s, int len);
  static int SpanUTF8CJKLetter(absl::string_view text);
  static int SpanUTF8NotCJKLetter(const char* s, int len);

  // ChineseLetter: Han ideographs, bopomofo and CJK ideographic marks.
  static const UTF8StateTableProperty* ChineseLetter();
  static bool IsChineseLetter(int c);
  static bool IsUTF8ChineseLetter(absl::string_view text);
  static int SpanUTF8ChineseLetter(const char* s, int len);
  static int SpanUTF8ChineseLetter(absl::string_view text);
  static int SpanUTF8NotChineseLetter(const char* s, int len);

  // JapaneseLetter: kana, kana marks and the ideographic iteration marks.
  static const UTF8StateTableProperty* JapaneseLetter();
  static bool IsJapaneseLetter(int c);
  static bool IsUTF8JapaneseLetter(absl::string_view text);
  static int SpanUTF8JapaneseLetter(const char* s, int len);
  static int SpanUTF8JapaneseLetter(absl::string_view text);
  static int SpanUTF8NotJapaneseLetter(const char* s, int len);

  // KoreanLetter: Hangul syllables and jamo.
  static const UTF8StateTableProperty* KoreanLetter();
  static bool IsKoreanLetter(int c);
  static bool IsUTF8KoreanLetter(absl::string_view text);
  static int SpanUTF8KoreanLetter(const char* s, int len);
  static int SpanUTF8KoreanLetter(absl::string_view text);
  static int SpanUTF8NotKoreanLetter(const char* s, int len);

  // KoreanSyllable: precomposed Hangul syllables U+AC00-U+D7A3.
  static const UTF8StateTableProperty* KoreanSyllable();
  static bool IsKoreanSyllable(int c);
  static bool IsUTF8KoreanSyllable(absl::string_view text);
  static int SpanUTF8KoreanSyllable(const char* s, int len);
  static int SpanUTF8KoreanSyllable(absl::string_view text);
  static int SpanUTF8NotKoreanSyllable(const char* s, int len);

  // Letter: word characters: letters, marks and numbers (categories L, M, N) plus a few joiners and symbols such as + and _.
  static const UTF8StateTableProperty* Letter();
  static bool IsLetter(int c);
  static bool IsUTF8Letter(absl::string_view text);
  static int SpanUTF8Letter(const char* s, int len);
  static int SpanUTF8Letter(absl::string_view text);
  static int SpanUTF8NotLetter(const char* s, int len);

  // Upper: upper-case letters (Lu).
  static const UTF8StateTableProperty* Upper();
  static bool IsUpper(int c);
  static bool IsUTF8Upper(absl::string_view text);
  static int SpanUTF8Upper(const char* s, int len);
  static int SpanUTF8Upper(absl::string_view text);

  // Title: title-case letters (Lt).
  static const UTF8StateTableProperty* Title();
  static bool IsTitle(int c);
  static bool IsUTF8Title(absl::string_view text);
  static int SpanUTF8Title(const char* s, int len);
  static int SpanUTF8Title(absl::string_view text);

  // Lower: lower-case letters (Ll).
  static const UTF8StateTableProperty* Lower();
  static bool IsLower(int c);
  static bool IsUTF8Lower(absl::string_view text);
  static bool IsUTF8Lower(const char* text);  // NUL-terminated
  static int SpanUTF8Lower(const char* s, int len);
  static int SpanUTF8Lower(absl::string_view text);
  // ThaiLetter: the Thai block's letters and marks U+0E01-0E3A and U+0E40-0E4E.
  static const UTF8StateTableProperty* ThaiLetter();

  // Leading bytes of characters that look like white space or show nothing: controls, white
  // space, format characters, private use and noncharacters. A character cut short by the end of
  // the buffer is not counted.
  static int SpanUTF8WhitespaceLook(const char* s, int len);
  static int SpanUTF8WhitespaceLook(absl::string_view text);

  // Whether the text starts with a double-quote-like character (", U+201C-U+201F, U+301D-U+301F,
  // U+FF02 and a few others); false for an empty text.
  static bool IsUTF8PhraseDelimiter(absl::string_view text);

  // The UnicodeScript number of `c` by ICU's script data; 0 (Common) for values that are not
  // Unicode scalar values.
  static int GetScriptNum(int c);
  // The script of the first code point of `text` (U+FFFD, Common, when there is none).
  static int GetUTF8ScriptNum(absl::string_view text);
};

#endif  // UTIL_UTF8_INTERNAL_UNICODEPROPS_H_
