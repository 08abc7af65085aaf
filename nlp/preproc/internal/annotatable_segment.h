// The view of the annotate stage: adds and removes annotations of one Segment message and
// records surface edits (insertions left and right, annotations, replacements, user-visible
// output) as labels on the token, without changing the token sequence. The edits become the
// token's final surface at the end of a preprocessing run.
//
//   nlp::AnnotatableSegment view(&segment);
//   view.ReplaceTokenSurface(2, "colour");
//
// Errors: asking for an annotation that is missing (GetSegmentAnnotation) and a null segment stop
// the process; ClearTokenAnnotationsForSurface logs an index outside the tokens. The other
// accessors and edits do not check indices.
//
// The view does not own the segment; copying copies the pointer. Thread-compatible.
#ifndef NLP_PREPROC_INTERNAL_ANNOTATABLE_SEGMENT_H_
#define NLP_PREPROC_INTERNAL_ANNOTATABLE_SEGMENT_H_

#include <string>

#include "absl/strings/string_view.h"
#include "nlp/preproc/internal/segment.pb.h"
#include "util/proto2.h"

namespace nlp {

class AnnotatableSegment {
 public:
  using TokenType = TokenAnnotation::AnnotationTypes;
  using SegmentType = SegmentAnnotation::AnnotationTypes;

  explicit AnnotatableSegment(Segment* segment);

  Segment* segment() const { return segment_; }
  int tokens_size() const { return segment_->token_size(); }
  const proto2::RepeatedPtrField<Token>& tokens() const { return segment_->token(); }
  const Token& tokens(int i) const { return segment_->token(i); }
  absl::string_view raw(int i) const { return segment_->token(i).raw(); }
  const std::string& surface(int i) const { return segment_->token(i).surface(); }
  const proto2::RepeatedPtrField<TokenAnnotation>& annotations(int i) const {
    return segment_->token(i).annotation();
  }

  // Token i's annotation of `type`, added when missing (both names do the same).
  TokenAnnotation* AddTokenAnnotation(int i, const TokenType& type);
  TokenAnnotation* FindAnnotation(int i, TokenType type) { return AddTokenAnnotation(i, type); }
  // False for an index outside the tokens.
  bool HasTokenAnnotation(int i, const TokenType& type) const;
  static int GetTokenAnnotationIndex(const Token& token, TokenType type);

  SegmentAnnotation* AddSegmentAnnotation(const SegmentType& type);
  int GetSegmentAnnotationIndex(const SegmentType& type) const;
  // Stops the process when missing.
  SegmentAnnotation* GetSegmentAnnotation(const SegmentType& type);
  bool HasSegmentAnnotation(const SegmentType& type) const;
  // Removes every segment annotation of `type`; the others keep their order.
  void RemoveSegmentAnnotation(const SegmentType& type);

  // Surface edits: each adds one label with `text` to token i's annotation of the named type.
  void InsertTokenSurfaceToLeft(int i, absl::string_view text);   // SURFACE_INSERTION_LEFT
  void InsertTokenSurfaceToRight(int i, absl::string_view text);  // SURFACE_INSERTION_RIGHT
  void AnnotateTokenSurface(int i, absl::string_view text);       // SURFACE_ANNOTATION
  void ReplaceTokenSurface(int i, absl::string_view text);        // SURFACE_REPLACEMENT
  void ReplaceTokenUserOutput(int i, absl::string_view text);     // POSTPROC_USER_OUTPUT
  // Replaces the surface by "" and drops the token's insertions and annotations.
  void RemoveTokenSurface(int i);
  // Removes the labels of token i's SURFACE_INSERTION_LEFT, SURFACE_INSERTION_RIGHT and
  // SURFACE_ANNOTATION annotations (the annotations stay).
  void ClearTokenAnnotationsForSurface(int i);

 private:
  void AddSurfaceLabel(int i, TokenType type, absl::string_view text);

  Segment* segment_;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_ANNOTATABLE_SEGMENT_H_
