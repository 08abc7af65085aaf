// A delimiter for absl::StrSplit that cuts at every Unicode white-space character, optionally
// leaving line feeds inside the pieces. Runs of white space give empty pieces, which callers
// skip.
//
//   std::vector<absl::string_view> words = absl::StrSplit(
//       text, nlp::universal_preprocessor::UTF8WhitespaceDelimiter(false), absl::SkipEmpty());
//
// Thread-safety: the delimiter is immutable and its sets are shared, read-only, once built.
#ifndef NLP_PREPROC_UPP2_UTF8_WHITESPACE_DELIMITER_H_
#define NLP_PREPROC_UPP2_UTF8_WHITESPACE_DELIMITER_H_

#include <stddef.h>

#include "absl/strings/string_view.h"
#include "i18n/utils/internal/unicodeset.h"

namespace nlp {
namespace universal_preprocessor {

// White space without the line feed U+000A; a process-wide constant.
const i18n_utils::UnicodeSet* WhitespaceNoNewline();

class UTF8WhitespaceDelimiter {
 public:
  // With `preserve_newlines`, a line feed is not a delimiter.
  explicit UTF8WhitespaceDelimiter(bool preserve_newlines)
      : preserve_newlines_(preserve_newlines) {}

  // The next white-space character at or after `pos`, or an empty view at the end of `text`.
  absl::string_view Find(absl::string_view text, size_t pos) const;

 private:
  bool preserve_newlines_;
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UTF8_WHITESPACE_DELIMITER_H_
