/*
 * Implements the separator and segment-flag helpers on Token and Segment messages, plus text tests
 * shared by the postprocessors. UserOutputToken gathers one token's spacing annotations and output
 * text. GetSeparator decides from two such views, and SetSeparator writes annotations so that
 * GetSeparator reads the same text back. Separator state lives only in the annotation lists:
 * POSTPROC_ATTACH_TO_NEXT_TOKEN on the left token and POSTPROC_HAS_PRECEDING_SPACE on the right.
 * The anonymous-namespace helpers locate an annotation by type through PreprocUtilities, then
 * reuse, add or delete it in place.
 */
#include "nlp/postproc/internal/postproc_utilities.h"

#include <cctype>
#include <string>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "i18n/utf8/encodingutils.h"
#include "i18n/utf8/letters_and_case.h"
#include "nlp/preproc/internal/char_classes.h"
#include "nlp/preproc/internal/preproc_utilities.h"

namespace nlp {

const char kDefaultSeparator[] = " ";

namespace {

using TokenType = TokenAnnotation::AnnotationTypes;
using SegmentType = SegmentAnnotation::AnnotationTypes;

// Reuses the annotation at the index GetTokenAnnotationIndex reports, or appends one when it
// reports none, so repeated calls do not pile up annotations of one type. The caller may then edit
// the returned annotation's labels.
TokenAnnotation* AddTokenAnnotation(TokenType type, Token* token) {
  CHECK(token != nullptr);
  const int i = PreprocUtilities::GetTokenAnnotationIndex(*token, type);
  TokenAnnotation* annotation =
      i >= 0 ? token->mutable_annotation(i) : token->add_annotation();
  annotation->set_type(type);
  return annotation;
}

// A negative index means the type is absent, and the token is left unchanged.
void RemoveTokenAnnotation(TokenType type, Token* token) {
  CHECK(token != nullptr);
  const int i = PreprocUtilities::GetTokenAnnotationIndex(*token, type);
  if (i < 0) return;
  // DeleteSubrange keeps the order of the annotations after it.
  token->mutable_annotation()->DeleteSubrange(i, 1);
}

// Adds the type only when absent, so setting a flag twice still leaves one annotation.
void AddSegmentAnnotation(SegmentType type, Segment* segment) {
  CHECK(segment != nullptr);
  if (PreprocUtilities::GetSegmentAnnotationIndex(*segment, type) >= 0) return;
  segment->add_annotation()->set_type(type);
}

void RemoveSegmentAnnotation(SegmentType type, Segment* segment) {
  CHECK(segment != nullptr);
  const int i = PreprocUtilities::GetSegmentAnnotationIndex(*segment, type);
  if (i >= 0) segment->mutable_annotation()->DeleteSubrange(i, 1);
}

// The Georgian block U+10A0–U+10FF and the Georgian Supplement U+2D00–U+2D2F.
bool IsGeorgianCodePoint(int c) {
  return (c >= 0x10A0 && c <= 0x10FF) || (c >= 0x2D00 && c <= 0x2D2F);
}

}  // namespace

// The output starts as the surface. A legacy token replaces it with its raw string and supplies
// its two flags. Annotations are then read in list order, so a usable POSTPROC_USER_OUTPUT label
// overrides both, and a later annotation of a type overwrites what an earlier one set.
UserOutputToken::UserOutputToken(const ::Token* legacy, const Token& token, int index)
    : token_index(index), output(token.surface()) {
  if (legacy != nullptr) {
    legacy_space_precedes = legacy->space_precedes_;
    legacy_attached_to_next = legacy->attached_to_next_;
    output = legacy->raw_string_;
  }
  for (const TokenAnnotation& annotation : token.annotation()) {
    switch (annotation.type()) {
      // Without a label, rift_group stays -1, which GetSeparator treats as having no group.
      case TokenAnnotation::RIFT_GROUPS:
        if (annotation.label_size() > 0) {
          rift_group = annotation.label(0).int_value();
        } else {
          LOG(WARNING) << "TokenAnnotation::RIFT_GROUP is defined, "
                       << "but no value is specified";
        }
        break;
      case TokenAnnotation::POSTPROC_ATTACH_TO_NEXT_TOKEN:
        attach_to_next = true;
        break;
      case TokenAnnotation::POSTPROC_HAS_PRECEDING_SPACE:
        has_preceding_space = true;
        // Without a label, `separator` keeps its default " ".
        if (annotation.label_size() > 0) separator = annotation.label(0).text();
        break;
      case TokenAnnotation::POSTPROC_USER_OUTPUT:
        if (annotation.label_size() == 0) {
          LOG(WARNING) << "TokenAnnotation::POSTPROC_USER_OUTPUT is defined, "
                       << "but no data is specified";
        } else {
          const std::string& text = annotation.label(0).text();
          // Truncated and head-of-compound outputs are placeholders, not output texts.
          if (!absl::EndsWith(text, "~~POS=TRUNC") && !absl::EndsWith(text, "~~POS=HEADCOMP")) {
            output = text;
          }
        }
        break;
      default:
        break;
    }
  }
}

// Compares the whole string exactly against the fixed texts, including spaced forms such as " , ".
// Only then does it ask the CharClasses tests.
bool PostprocUtilities::IsPunctuation(absl::string_view s) {
  static constexpr absl::string_view kFixed[] = {
      "!", ",", "-", ".", "/", ":", ";", "=", "?", "\u060C", " - ", " , ", " ; ",
      "\uFF0C", "\u3001", "\uFF01", "\uFF1F", "\u3002",
      " \u060C ", " \uFF0C ", " \u3001 ",
  };
  for (absl::string_view fixed : kFixed) {
    if (s == fixed) return true;
  }
  return CharClasses::IsOpenQuote(s) || CharClasses::IsCloseQuote(s) ||
         CharClasses::IsStartSentencePunctuation(s) || CharClasses::IsEndSentencePunctuation(s) ||
         CharClasses::IsOpenExpressionPunctuation(s) ||
         CharClasses::IsCloseExpressionPunctuation(s) || CharClasses::IsOpenPunctuation(s) ||
         CharClasses::IsClosePunctuation(s) || CharClasses::IsLeadingSentencePunctuation(s) ||
         CharClasses::IsTrailingSentencePunctuation(s);
}

// Only the first UTF-8 character is decoded; the rest of the string is ignored.
bool PostprocUtilities::IsGeorgian(const char* s) {
  if (s == nullptr || *s == '\0') return false;
  int c = 0;
  EncodingUtils::DecodeUTF8Char(s, &c);
  return IsGeorgianCodePoint(c);
}

bool PostprocUtilities::StartsWithLowerCase(absl::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char byte = static_cast<unsigned char>(s[i]);
    // Skips only ASCII space and punctuation bytes. Any byte of 0x80 or above stops the scan, so a
    // non-ASCII mark such as « is the character tested. A digit also stops it, so "1abc" tests '1'
    // and gives false.
    if (byte >= 0x80 || !(std::isspace(byte) || std::ispunct(byte))) break;
    ++i;
  }
  // The text held nothing but skippable characters, so there is no letter to test.
  if (i == s.size()) return false;
  const absl::string_view rest = s.substr(i);
  int c = 0;
  EncodingUtils::DecodeUTF8Char(rest.data(), static_cast<int>(rest.size()), &c);
  // Georgian is checked first, so its letters count as not lower case, whatever
  // UTF8IsFirstCharLower would say.
  if (IsGeorgianCodePoint(c)) return false;
  return UTF8IsFirstCharLower(rest.data(), static_cast<int>(rest.size()));
}

std::string PostprocUtilities::GetSeparator(const UserOutputToken& left,
                                            const UserOutputToken& right) {
  // Applies only when the left group is set. For example, left group 3 and right -1 gives " " even
  // when left is attached; left -1 and right 3 falls through to the rules below.
  if (left.rift_group != -1 && left.rift_group != right.rift_group) return kDefaultSeparator;
  // An attach on the left loses to a preceding-space annotation on the right, which is checked
  // next.
  if (left.attach_to_next && !right.has_preceding_space) return "";
  if (right.has_preceding_space) {
    return right.separator.empty() ? std::string(kDefaultSeparator) : right.separator;
  }
  // With neither annotation, the legacy flag decides. Views built from Tokens alone have it false,
  // so two bare tokens give "".
  return right.legacy_space_precedes ? kDefaultSeparator : "";
}

std::string PostprocUtilities::GetSeparator(const Token& left, const Token& right) {
  // Both views are built without a legacy token, so only the annotations count.
  return GetSeparator(UserOutputToken(nullptr, left, 0), UserOutputToken(nullptr, right, 0));
}

void PostprocUtilities::SetSeparator(absl::string_view separator, Token* left_token,
                                     Token* right_token) {
  CHECK(left_token != nullptr);
  CHECK(right_token != nullptr);
  RemoveTokenAnnotation(TokenAnnotation::POSTPROC_ATTACH_TO_NEXT_TOKEN, left_token);
  RemoveTokenAnnotation(TokenAnnotation::POSTPROC_HAS_PRECEDING_SPACE, right_token);
  if (separator.empty()) {
    AddTokenAnnotation(TokenAnnotation::POSTPROC_ATTACH_TO_NEXT_TOKEN, left_token);
    return;
  }
  TokenAnnotation* space =
      AddTokenAnnotation(TokenAnnotation::POSTPROC_HAS_PRECEDING_SPACE, right_token);
  // The default " " is stored as a label-less annotation, which GetSeparator reads back as " ".
  // Any other text, such as " / ", becomes the only label. clear_label drops any label a reused
  // annotation still carries.
  if (IsDefaultSeparator(separator)) return;
  space->clear_label();
  space->add_label()->set_text(std::string(separator));
}

std::string PostprocUtilities::GetDefaultSeparator() { return kDefaultSeparator; }

bool PostprocUtilities::IsDefaultSeparator(absl::string_view s) { return s == kDefaultSeparator; }

bool PostprocUtilities::IsTitleOrHeadline(const Segment& segment) {
  return PreprocUtilities::GetSegmentAnnotation(segment,
                                                SegmentAnnotation::POSTPROC_TITLE_OR_HEADLINE) !=
         nullptr;
}

bool PostprocUtilities::IsPartialSentence(const Segment& segment) {
  return PreprocUtilities::GetSegmentAnnotation(
             segment, SegmentAnnotation::POSTPROC_PARTIAL_SENTENCE) != nullptr;
}

// Turning a flag on adds nothing if it is already present; turning it off deletes the one
// annotation at the reported index.
void PostprocUtilities::SetTitleOrHeadline(bool on, Segment* segment) {
  if (on) {
    AddSegmentAnnotation(SegmentAnnotation::POSTPROC_TITLE_OR_HEADLINE, segment);
  } else {
    RemoveSegmentAnnotation(SegmentAnnotation::POSTPROC_TITLE_OR_HEADLINE, segment);
  }
}

void PostprocUtilities::SetPartialSentence(bool on, Segment* segment) {
  if (on) {
    AddSegmentAnnotation(SegmentAnnotation::POSTPROC_PARTIAL_SENTENCE, segment);
  } else {
    RemoveSegmentAnnotation(SegmentAnnotation::POSTPROC_PARTIAL_SENTENCE, segment);
  }
}

}  // namespace nlp
