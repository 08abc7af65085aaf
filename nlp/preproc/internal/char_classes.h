// Fixed classes of single characters that the postprocessors consult when they place spaces
// around punctuation, quotes and brackets: punctuation, digits, opening and closing quotes and
// brackets, sentence-starting and sentence-ending marks, leading and trailing punctuation, and
// the Latin ranges. The classes are tables compiled into the program, not Unicode properties, so
// they do not move with the Unicode version.
//
//   if (CharClasses::IsEndSentencePunctuation(token)) ...   // token is exactly one such character
//
// Every test comes in two forms. The int form asks about one code point (negative numbers are
// in no class). The text form is true only when the text is exactly one well-formed character
// that is in the class; it never reads past the text, and an empty text, a text of several
// characters or a malformed byte gives false.
//
// Thread-safety: every test is a pure function of its argument and allocates nothing.
#ifndef NLP_PREPROC_INTERNAL_CHAR_CLASSES_H_
#define NLP_PREPROC_INTERNAL_CHAR_CLASSES_H_

#include "absl/strings/string_view.h"

class CharClasses {
 public:
  CharClasses() = delete;

  // 242 marks: ASCII punctuation and symbols, and the punctuation of many scripts.
  static bool IsPunctuation(int c);
  static bool IsPunctuation(absl::string_view s);
  // The ASCII, Arabic-Indic and extended Arabic-Indic digits.
  static bool IsDigit(int c);
  static bool IsDigit(absl::string_view s);
  // Every code point below U+0250, U+1E00-U+1EFF and U+2C60-U+2C7F.
  static bool IsLatin(int c);
  static bool IsLatin(absl::string_view s);
  // Quotes that may open, respectively close, a quotation; the straight and the guillemet-like
  // quotes are both.
  static bool IsOpenQuote(int c);
  static bool IsOpenQuote(absl::string_view s);
  static bool IsCloseQuote(int c);
  static bool IsCloseQuote(absl::string_view s);
  // The inverted exclamation and question marks.
  static bool IsStartSentencePunctuation(int c);
  static bool IsStartSentencePunctuation(absl::string_view s);
  static bool IsEndSentencePunctuation(int c);
  static bool IsEndSentencePunctuation(absl::string_view s);
  // Opening and closing brackets.
  static bool IsOpenExpressionPunctuation(int c);
  static bool IsOpenExpressionPunctuation(absl::string_view s);
  static bool IsCloseExpressionPunctuation(int c);
  static bool IsCloseExpressionPunctuation(absl::string_view s);
  // Quotes and brackets together.
  static bool IsOpenPunctuation(int c);
  static bool IsOpenPunctuation(absl::string_view s);
  static bool IsClosePunctuation(int c);
  static bool IsClosePunctuation(absl::string_view s);
  // Opening punctuation and the sentence-starting marks.
  static bool IsLeadingSentencePunctuation(int c);
  static bool IsLeadingSentencePunctuation(absl::string_view s);
  // Closing punctuation and the sentence-ending marks.
  static bool IsTrailingSentencePunctuation(int c);
  static bool IsTrailingSentencePunctuation(absl::string_view s);
};

#endif  // NLP_PREPROC_INTERNAL_CHAR_CLASSES_H_
