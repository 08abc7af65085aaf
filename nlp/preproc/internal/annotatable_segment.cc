/*
 * Implements the annotation view over one Segment by handing lookups and additions to the
 * segment_annotations helpers. Every surface edit goes through AddSurfaceLabel, which takes the
 * token's annotation of a type and appends one label. Only HasTokenAnnotation and
 * ClearTokenAnnotationsForSurface check the token index; RemoveSegmentAnnotation compacts the
 * repeated field in place.
 */
#include "nlp/preproc/internal/annotatable_segment.h"

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "nlp/preproc/internal/segment_annotations.h"

namespace nlp {

namespace annotations = segment_annotations;

AnnotatableSegment::AnnotatableSegment(Segment* segment) : segment_(segment) {
  // Stops the process on null, so the other methods can dereference segment_ unchecked.
  CHECK(segment_ != nullptr);
}

TokenAnnotation* AnnotatableSegment::AddTokenAnnotation(int i, const TokenType& type) {
  return annotations::FindOrAddTokenAnnotation(segment_->mutable_token(i), type);
}

bool AnnotatableSegment::HasTokenAnnotation(int i, const TokenType& type) const {
  // Out-of-range indices answer false here instead of reaching token(i).
  if (i < 0 || i >= tokens_size()) return false;
  return annotations::TokenAnnotationIndex(segment_->token(i), type) >= 0;
}

// Static: works on any Token, with no view needed.
int AnnotatableSegment::GetTokenAnnotationIndex(const Token& token, TokenType type) {
  return annotations::TokenAnnotationIndex(token, type);
}

SegmentAnnotation* AnnotatableSegment::AddSegmentAnnotation(const SegmentType& type) {
  return annotations::FindOrAddSegmentAnnotation(segment_, type);
}

int AnnotatableSegment::GetSegmentAnnotationIndex(const SegmentType& type) const {
  return annotations::SegmentAnnotationIndex(*segment_, type);
}

SegmentAnnotation* AnnotatableSegment::GetSegmentAnnotation(const SegmentType& type) {
  // Dies when the segment has no annotation of `type`.
  return annotations::GetSegmentAnnotationOrDie(segment_, type);
}

bool AnnotatableSegment::HasSegmentAnnotation(const SegmentType& type) const {
  return GetSegmentAnnotationIndex(type) >= 0;
}

// Keeps the other annotations in order by swapping them forward, then cuts the tail. Traced for
// [A,B,A,C] when removing A: B swaps to 0, then C swaps to 1, giving [B,C,A,A]; DeleteSubrange(2,
// 2) leaves [B,C].
void AnnotatableSegment::RemoveSegmentAnnotation(const SegmentType& type) {
  proto2::RepeatedPtrField<SegmentAnnotation>* field = segment_->mutable_annotation();
  int kept = 0;
  for (int i = 0; i < field->size(); ++i) {
    if (field->Get(i).type() == type) continue;
    if (i != kept) field->SwapElements(i, kept);
    ++kept;
  }
  // When nothing matched, kept equals size and nothing is deleted.
  field->DeleteSubrange(kept, field->size() - kept);
}

void AnnotatableSegment::AddSurfaceLabel(int i, TokenType type, absl::string_view text) {
  // Each call appends a label, so two replacements of the same token leave two labels on one
  // annotation.
  AddTokenAnnotation(i, type)->add_label()->set_text(std::string(text));
}

void AnnotatableSegment::InsertTokenSurfaceToLeft(int i, absl::string_view text) {
  AddSurfaceLabel(i, TokenAnnotation::SURFACE_INSERTION_LEFT, text);
}

void AnnotatableSegment::InsertTokenSurfaceToRight(int i, absl::string_view text) {
  AddSurfaceLabel(i, TokenAnnotation::SURFACE_INSERTION_RIGHT, text);
}

void AnnotatableSegment::AnnotateTokenSurface(int i, absl::string_view text) {
  AddSurfaceLabel(i, TokenAnnotation::SURFACE_ANNOTATION, text);
}

void AnnotatableSegment::ReplaceTokenSurface(int i, absl::string_view text) {
  AddSurfaceLabel(i, TokenAnnotation::SURFACE_REPLACEMENT, text);
}

void AnnotatableSegment::ReplaceTokenUserOutput(int i, absl::string_view text) {
  AddSurfaceLabel(i, TokenAnnotation::POSTPROC_USER_OUTPUT, text);
}

// The empty replacement is added first; the clear that follows leaves SURFACE_REPLACEMENT labels
// alone, so the "" stays.
void AnnotatableSegment::RemoveTokenSurface(int i) {
  ReplaceTokenSurface(i, "");
  ClearTokenAnnotationsForSurface(i);
}

void AnnotatableSegment::ClearTokenAnnotationsForSurface(int i) {
  // Logs and returns, leaving the segment untouched.
  if (i < 0 || i >= tokens_size()) {
    LOG(ERROR) << "Invalid token index: " << i;
    return;
  }
  for (TokenAnnotation& annotation : *segment_->mutable_token(i)->mutable_annotation()) {
    switch (annotation.type()) {
      case TokenAnnotation::SURFACE_INSERTION_LEFT:
      case TokenAnnotation::SURFACE_INSERTION_RIGHT:
      case TokenAnnotation::SURFACE_ANNOTATION:
        // Only the labels go; the annotation entry itself and its type remain.
        annotation.clear_label();
        break;
      // Replacement, user-output and all other annotation types keep their labels.
      default:
        break;
    }
  }
}

}  // namespace nlp
