#include "nlp/preproc/internal/segment_annotations.h"

#include "absl/log/check.h"
#include "absl/log/log.h"

namespace nlp {
namespace segment_annotations {

// The scan is linear over the token's annotations and returns the first match, so a later
// annotation of the same type is never found.
int TokenAnnotationIndex(const Token& token, TokenAnnotation::AnnotationTypes type) {
  for (int i = 0; i < token.annotation_size(); ++i) {
    if (token.annotation(i).type() == type) return i;
  }
  return -1;
}

int SegmentAnnotationIndex(const Segment& segment, SegmentAnnotation::AnnotationTypes type) {
  for (int i = 0; i < segment.annotation_size(); ++i) {
    if (segment.annotation(i).type() == type) return i;
  }
  return -1;
}

TokenAnnotation* FindOrAddTokenAnnotation(Token* token, TokenAnnotation::AnnotationTypes type) {
  const int index = TokenAnnotationIndex(*token, type);
  // An existing annotation is returned with its labels intact, so callers that rewrite it must
  // clear them first.
  if (index >= 0) return token->mutable_annotation(index);
  // A new annotation is appended after all existing ones, with only its type set.
  TokenAnnotation* annotation = token->add_annotation();
  annotation->set_type(type);
  return annotation;
}

SegmentAnnotation* FindOrAddSegmentAnnotation(Segment* segment,
                                              SegmentAnnotation::AnnotationTypes type) {
  const int index = SegmentAnnotationIndex(*segment, type);
  if (index >= 0) return segment->mutable_annotation(index);
  SegmentAnnotation* annotation = segment->add_annotation();
  annotation->set_type(type);
  return annotation;
}

TokenAnnotation* GetTokenAnnotationOrDie(Token* token, TokenAnnotation::AnnotationTypes type) {
  const int index = TokenAnnotationIndex(*token, type);
  // The check stops the process when the type is missing, and the message names the type via
  // AnnotationTypes_Name.
  CHECK(index >= 0) << "Segment does not have an annotation of type: "
                    << TokenAnnotation::AnnotationTypes_Name(type);
  return token->mutable_annotation(index);
}

SegmentAnnotation* GetSegmentAnnotationOrDie(Segment* segment,
                                             SegmentAnnotation::AnnotationTypes type) {
  const int index = SegmentAnnotationIndex(*segment, type);
  CHECK(index >= 0) << "Segment does not have an annotation of type: "
                    << SegmentAnnotation::AnnotationTypes_Name(type);
  return segment->mutable_annotation(index);
}

bool HasAnyTokenAnnotation(const Token& token,
                           const std::set<TokenAnnotation::AnnotationTypes>& types) {
  for (const TokenAnnotation& annotation : token.annotation()) {
    // An empty set, or a token with no annotations, gives false.
    if (types.count(annotation.type()) > 0) return true;
  }
  return false;
}

bool GetUserInput(const Segment& segment, std::string* text) {
  const int index = SegmentAnnotationIndex(segment, SegmentAnnotation::USER_INPUT);
  if (index < 0) return false;
  const SegmentAnnotation& annotation = segment.annotation(index);
  // Any shape other than one label holding one span with text is refused, even when a text is
  // present somewhere.
  if (annotation.label_size() != 1 || annotation.label(0).span_size() != 1 ||
      !annotation.label(0).span(0).has_text()) {
    LOG(ERROR) << "Invalid USER_INPUT annotation: " << annotation.ShortDebugString();
    return false;
  }
  // With a null text, the call only checks that the annotation is there and well formed.
  if (text != nullptr) *text = annotation.label(0).span(0).text();
  return true;
}

void SetUserInput(Segment* segment, const std::string& text, int end) {
  SegmentAnnotation* annotation = FindOrAddSegmentAnnotation(segment, SegmentAnnotation::USER_INPUT);
  // Clearing the labels makes a second call replace the earlier user input rather than add a
  // second label.
  annotation->clear_label();
  SegmentAnnotation::Label::Span* span = annotation->add_label()->add_span();
  // The span always starts at 0, and end is stored as given rather than derived from the text.
  span->set_begin(0);
  span->set_end(end);
  span->set_text(text);
}

void SetBeginAndEndBytes(Token* token, int begin, int end) {
  TokenAnnotation* annotation =
      FindOrAddTokenAnnotation(token, TokenAnnotation::BEGIN_AND_END_BYTES);
  // Labels are cleared and then exactly two are added, begin first and end second; begin 3 and end
  // 7 give int labels [3, 7].
  annotation->clear_label();
  annotation->add_label()->set_int_value(begin);
  annotation->add_label()->set_int_value(end);
}

}  // namespace segment_annotations
}  // namespace nlp
