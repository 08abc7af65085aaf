// The preprocessing component "PreprocSentencePieceModel": cuts words into SentencePiece subword
// pieces. In annotate mode (the default) each token's output surface becomes its pieces joined
// with spaces; in tokenize mode each token is replaced by one token per piece, annotated with the
// piece's byte span in the space-joined text of the segment's tokens. At training calls it can
// sample a segmentation (subword regularisation, or BPE dropout) instead of the best one.
//
//   PreprocSentencePieceModel/spm:mode=annotate:model=/models/en.spm
//   PreprocSentencePieceModel/spm:serialized_model=#BINDATA#16:MZXW6YTBOIFAUERB
//
// Options: "model" (a path) or "serialized_model" (Base32 bytes of a model), "mode" ("annotate"
// or "tokenize"), "bpe_dropout", "regularization_alpha" (both in [0, 1]), "regularization_l"
// (n-best size; negative for all, not 0) and "strict". Without a model, or with a path holding an
// unreplaced "${...}" variable, or with a model that does not load, the component passes text
// through unless strict, when Initialize fails instead; a call with the strict option then fails
// too.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_SENTENCE_PIECE_MODEL_H_
#define NLP_PREPROC_INTERNAL_PREPROC_SENTENCE_PIECE_MODEL_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/preproc/internal/preproc_component.h"

namespace nlp {

class SentencePieceProcessor;

class PreprocSentencePieceModel : public PreprocComponent {
 public:
  PreprocSentencePieceModel();
  ~PreprocSentencePieceModel() override;

  absl::Status Initialize(absl::string_view options) override;
  absl::Status Tokenize(const ExtendedPreprocOptions& options,
                        const std::vector<TokenizableSegment*>& segments) const override;
  absl::Status Annotate(const ExtendedPreprocOptions& options,
                        const std::vector<AnnotatableSegment*>& segments) const override;

  bool has_model() const { return processor_ != nullptr; }
  float regularization_alpha() const { return alpha_; }
  int regularization_l() const { return l_; }

 private:
  absl::Status CheckModel(const ExtendedPreprocOptions& options) const;
  // The sampling parameters of a call: none at inference calls.
  std::pair<float, int> SamplingFor(const ExtendedPreprocOptions& options) const;

  std::unique_ptr<SentencePieceProcessor> processor_;
  float bpe_dropout_ = 0.0f;
  float alpha_ = 0.0f;
  int l_ = 1;
  bool strict_ = false;
  std::string model_;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_SENTENCE_PIECE_MODEL_H_
