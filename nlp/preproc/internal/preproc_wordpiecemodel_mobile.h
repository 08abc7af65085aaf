// The preprocessing component "PreprocWordPieceModelMobile": cuts words into word pieces with a
// WordPiece model carried, Base32-escaped, inside its own spec. In annotate mode (the default)
// each token's surface becomes its word pieces joined by single spaces and the token list stays
// as it is; in tokenize mode each token is replaced by its word pieces.
//
//   PreprocWordPieceModelMobile/wpm:model_pb_base32_str=#BINDATA#12:MZXW6YTBOI2Q
//   PreprocWordPieceModelMobile/tok:mode=tokenize:model_pb_base32_str=#BINDATA#...
//
// Options: "model_pb_base32_str" (the serialized model, Base32) and "mode" ("annotate" or
// "tokenize", in any letter case). Without a model the component changes nothing. A token's text
// is cut at spaces and each word encoded; a token that yields no word pieces (empty or all
// spaces) is kept as it is.
//
// Errors: specs come from model packages. Initialize returns INVALID_ARGUMENT for a malformed
// option string, "Unknown option: <key>=<value>", "Unsupported mode: <value>", a value that is not
// Base32 and a model that does not load. Tokenize passes on the segment's refusal to split.
//
// Thread-safety: Tokenize and Annotate only read the model and may run concurrently.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_WORDPIECEMODEL_MOBILE_H_
#define NLP_PREPROC_INTERNAL_PREPROC_WORDPIECEMODEL_MOBILE_H_

#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/lexiscop/nmt_decoder/wordpiece_preprocessor.h"
#include "nlp/preproc/internal/preproc_component.h"

namespace nlp {

class PreprocWordPieceModelMobile : public PreprocComponent {
 public:
  PreprocWordPieceModelMobile();
  ~PreprocWordPieceModelMobile() override;

  absl::Status Initialize(absl::string_view options) override;
  absl::Status Tokenize(const ExtendedPreprocOptions& options,
                        const std::vector<TokenizableSegment*>& segments) const override;
  absl::Status Annotate(const ExtendedPreprocOptions& options,
                        const std::vector<AnnotatableSegment*>& segments) const override;

  bool has_model() const { return wpm_ != nullptr; }

 private:
  // The word pieces of the space-separated words of `text`, unknown-character runs merged.
  std::vector<std::string> EncodeWords(absl::string_view text) const;

  std::unique_ptr<WordPiecePreprocessor> wpm_;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_WORDPIECEMODEL_MOBILE_H_
