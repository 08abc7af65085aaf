// Output spacing on the message model of preprocessing (`nlp::Segment`, `nlp::Token`): the
// separator between two tokens is recorded as token annotations, and whether a segment is a
// partial sentence or a title or headline as segment annotations. Also the small text tests the
// postprocessors share (`IsPunctuation`, `StartsWithLowerCase`).
//
//   PostprocUtilities::SetSeparator(" / ", &left, &right);
//   PostprocUtilities::GetSeparator(left, right);   // " / "
//
// A separator is read from, in order: different rift groups (" "), an attach-to-next annotation
// on the left token (""), a has-preceding-space annotation on the right token (its label text,
// " " without one), and otherwise the legacy spacing flag of the right token.
//
// Errors: null tokens or segments given to the setters are programming errors and stop the
// process. Annotations that lack the label their type needs are logged and skipped.
//
// Thread-safety: pure functions; the setters change only the messages passed in.
#ifndef NLP_POSTPROC_INTERNAL_POSTPROC_UTILITIES_H_
#define NLP_POSTPROC_INTERNAL_POSTPROC_UTILITIES_H_

#include <cstdint>
#include <string>

#include "absl/strings/string_view.h"
#include "nlp/preproc/internal/preproc_text.h"
#include "nlp/preproc/internal/segment.pb.h"

namespace nlp {

extern const char kDefaultSeparator[];  // " "

// How one token is to be output: its text and what its annotations and legacy flags say about
// the space before it.
struct UserOutputToken {
  UserOutputToken() = default;
  // Reads `token`'s annotations; `legacy` (may be null) is the legacy token it was made from,
  // whose flags and output form are taken first.
  UserOutputToken(const ::Token* legacy, const Token& token, int index);

  bool attach_to_next = false;          // POSTPROC_ATTACH_TO_NEXT_TOKEN present
  bool legacy_attached_to_next = false;
  bool has_preceding_space = false;     // POSTPROC_HAS_PRECEDING_SPACE present
  bool legacy_space_precedes = false;
  std::string separator = kDefaultSeparator;  // the text placed before the token
  int32_t rift_group = -1;              // from RIFT_GROUPS
  int32_t token_index = 0;
  std::string output;                   // the token's output text
};

class PostprocUtilities {
 public:
  PostprocUtilities() = delete;

  // One of the fixed punctuation texts (".", ",", " - ", U+3001 ...) or one character that
  // CharClasses calls a quote, bracket or sentence mark.
  static bool IsPunctuation(absl::string_view s);
  // Whether the first character of the zero-terminated `s` is a Georgian letter; false for null
  // or empty.
  static bool IsGeorgian(const char* s);
  // Whether the first character after leading ASCII white space and punctuation is a lower-case
  // letter. Georgian letters count as caseless; an empty text gives false.
  static bool StartsWithLowerCase(absl::string_view s);

  // The text to place between two tokens (rules in the file comment).
  static std::string GetSeparator(const UserOutputToken& left, const UserOutputToken& right);
  static std::string GetSeparator(const Token& left, const Token& right);
  // Records `separator` between the tokens so that GetSeparator gives it back: "" attaches
  // `left` to `right`, anything else marks `right` as preceded by that text.
  static void SetSeparator(absl::string_view separator, Token* left, Token* right);
  static std::string GetDefaultSeparator();
  static bool IsDefaultSeparator(absl::string_view s);

  static bool IsTitleOrHeadline(const Segment& segment);
  static bool IsPartialSentence(const Segment& segment);
  // On: make sure the segment has the annotation; off: remove the first one.
  static void SetTitleOrHeadline(bool on, Segment* segment);
  static void SetPartialSentence(bool on, Segment* segment);
};

}  // namespace nlp

#endif  // NLP_POSTPROC_INTERNAL_POSTPROC_UTILITIES_H_
