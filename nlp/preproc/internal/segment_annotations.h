// Finding, adding and checking typed annotations of segment messages, shared by the segment
// views. Each token and each segment carries at most one annotation per type; the adders find
// the existing one first. The fatal lookups guard the views' own invariants: callers ask only
// for annotations they know are there.
#ifndef NLP_PREPROC_INTERNAL_SEGMENT_ANNOTATIONS_H_
#define NLP_PREPROC_INTERNAL_SEGMENT_ANNOTATIONS_H_

#include <set>
#include <string>

#include "nlp/preproc/internal/segment.pb.h"

namespace nlp {
namespace segment_annotations {

// Position of the first annotation of `type`, or -1.
int TokenAnnotationIndex(const Token& token, TokenAnnotation::AnnotationTypes type);
int SegmentAnnotationIndex(const Segment& segment, SegmentAnnotation::AnnotationTypes type);

// The annotation of `type`, added with only its type when missing.
TokenAnnotation* FindOrAddTokenAnnotation(Token* token, TokenAnnotation::AnnotationTypes type);
SegmentAnnotation* FindOrAddSegmentAnnotation(Segment* segment,
                                              SegmentAnnotation::AnnotationTypes type);

// The annotation of `type`; stops the process when there is none.
TokenAnnotation* GetTokenAnnotationOrDie(Token* token, TokenAnnotation::AnnotationTypes type);
SegmentAnnotation* GetSegmentAnnotationOrDie(Segment* segment,
                                             SegmentAnnotation::AnnotationTypes type);

// Whether any annotation of the token has a type in `types`.
bool HasAnyTokenAnnotation(const Token& token,
                           const std::set<TokenAnnotation::AnnotationTypes>& types);

// When the first USER_INPUT annotation holds exactly one label with exactly one span that has a
// text, stores that text in `*text` (when given) and returns true. Any other shape is logged at
// ERROR and gives false, as does a segment without USER_INPUT.
bool GetUserInput(const Segment& segment, std::string* text);

// Replaces the labels of the segment's USER_INPUT annotation (added when missing) by one label
// holding one span [0, end) with `text`.
void SetUserInput(Segment* segment, const std::string& text, int end);

// Sets the token's BEGIN_AND_END_BYTES annotation (added when missing) to two labels.
void SetBeginAndEndBytes(Token* token, int begin, int end);

}  // namespace segment_annotations
}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_SEGMENT_ANNOTATIONS_H_
