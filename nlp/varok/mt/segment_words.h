// How the decoder reads a preprocessed `nlp::Segment`: as a sequence of surface words, optionally
// in the order a word-reordering step wrote into the tokens, with one token annotation per word.
// A token's surface text may hold several words separated by spaces; the decoder works on those
// words, so the per-word results split the token texts.
//
// The reordering position of token i is field 4 of the first label of its first REORDERING
// annotation, or i when that annotation, its label or the field is missing. Positions should be a
// permutation of the token indexes; one outside the tokens is an OUT_OF_RANGE error, and a
// position that no token takes contributes no words.
#ifndef NLP_VAROK_MT_SEGMENT_WORDS_H_
#define NLP_VAROK_MT_SEGMENT_WORDS_H_

#include <string>
#include <vector>

#include "absl/status/statusor.h"
#include "nlp/preproc/internal/segment.pb.h"

namespace varok_mt {

// The reordering position of `token`, whose own index is `index`.
int GetPosition(int index, const nlp::Token& token);

// The surface words of the segment, split at spaces (empty pieces dropped), in token order or,
// with `reorder`, in reordering-position order. When two tokens share a position the later one
// wins.
absl::StatusOr<std::vector<std::string>> GetSurfaceTokens(const nlp::Segment& segment,
                                                          bool reorder);

// Per surface word, the first annotation of `type` on the word's token, or null. Words are counted
// by splitting token texts at spaces (`split_on_space`) or at tabs. A token without the
// annotation takes the annotation of the next annotated token; words after the last annotated
// token get null.
absl::StatusOr<std::vector<const nlp::TokenAnnotation*>> GetTokenAnnotations(
    const nlp::Segment& segment, nlp::TokenAnnotation::AnnotationTypes type, bool reorder,
    bool split_on_space);

// The raw text of every token in token order, unsplit.
std::vector<std::string> GetRawTokens(const nlp::Segment& segment);

}  // namespace varok_mt

#endif  // NLP_VAROK_MT_SEGMENT_WORDS_H_
