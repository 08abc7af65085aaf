// Reading of HTML character references ("&lt;", "&#60;", "&#x3C;").
#ifndef NLP_PREPROC_INTERNAL_HTML_UTILS_H_
#define NLP_PREPROC_INTERNAL_HTML_UTILS_H_

namespace utf8 {

class HtmlUtils {
 public:
  // The code point of the character reference at the start of `text` (`length` bytes), or -1 when
  // none starts there. `*consumed` receives the bytes the reference occupies, including one ";"
  // directly after it. Numeric references need no ";" and go through a fix-up: 0 to 255 as
  // Windows-1252 with control characters read as a space, surrogates, noncharacters and values
  // above U+10FFFF as U+FFFD. A named reference to a code point of 256 or more needs its ";".
  static int ReadEntity(const char* text, int length, int* consumed);
};

}  // namespace utf8

#endif  // NLP_PREPROC_INTERNAL_HTML_UTILS_H_
