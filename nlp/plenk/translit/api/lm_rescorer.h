// Language-model costs for candidate texts. A text is cut into SentencePiece pieces, the pieces
// become a linear acceptor, and its composition with the language model, a weighted FST over the
// pieces, gives the cost: the cheapest path's tropical weight (smaller is better).
//
//   LMRescorer rescorer;
//   RETURN_IF_ERROR(rescorer.Load("/models/xx.spm", "/models/xx_lm.fst"));
//   ASSIGN_OR_RETURN(auto scored, rescorer.RescoreTransliteration("namaste"));  // (text, cost)
//
// The language model is an OpenFst vector FST over the standard arc, read from disk by OpenFst;
// its input symbol table names the pieces, and a piece missing from it is read as "<UNK>" when
// the table has that symbol. The SentencePiece model is read through the file layer.
//
// RescoreFunction is the pipeline's "rescore" base function: it puts each item's cost in its
// score, with a rescorer loaded from the init params' `spm_file` and `lm_file`.
//
// Errors: Load fails with INTERNAL naming "spm->Load(spm_file)", "Could not read FST file: " and
// the path, "Could not load empty FST." or a missing input symbol table; a text without a path
// through the model gives INTERNAL "LM FST composition failed.". After Load both classes are only
// read and may be used from several threads at once.
#ifndef NLP_PLENK_TRANSLIT_API_LM_RESCORER_H_
#define NLP_PLENK_TRANSLIT_API_LM_RESCORER_H_

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/types/span.h"
#include "compat/nlp_fst/openfst.h"
#include "nlp/plenk/pipeline/function.h"
#include "nlp/sentencepiece/sentencepiece_processor.h"

namespace translit {
namespace api {

class LMRescorer {
 public:
  LMRescorer();
  LMRescorer(const LMRescorer&) = delete;
  LMRescorer& operator=(const LMRescorer&) = delete;
  ~LMRescorer();

  // Loads the SentencePiece model and the language-model FST (arcs sorted by input label when
  // they are not). On an error the earlier FST stays.
  absl::Status Load(absl::string_view spm_file, absl::string_view lm_file);

  // (text, cost of its pieces under the model).
  absl::StatusOr<std::pair<std::string, float>> RescoreTransliteration(
      absl::string_view text) const;

  // Each candidate with its cost, in the given order; a candidate that cannot be scored keeps
  // its score.
  std::vector<std::pair<std::string, float>> RescoreTopKTransliterations(
      absl::Span<const std::pair<std::string, float>> candidates) const;

 private:
  std::unique_ptr<const nlp_fst::VectorFst<nlp_fst::StdArc>> lm_fst_;
  std::unique_ptr<const nlp::SentencePieceProcessor> spm_;
  std::unique_ptr<const nlp_fst::StringCompiler<nlp_fst::StdArc>> string_compiler_;
  // Whether the LM's symbol table has "<UNK>" for pieces it lacks.
  bool has_unknown_symbol_ = false;
};

class RescoreFunction : public nlp_plenk::pipeline::MultiItemFunction {
 public:
  using MultiItemFunction::MultiItemFunction;

  // Loads a rescorer from `spm_file` and `lm_file`; on an error the function stays as it was.
  absl::Status Load() override;
  // One item: the item's text with its cost as the score.
  absl::StatusOr<nlp_plenk::pipeline::IOMessage> ApplyOnItem(
      const nlp_plenk::pipeline::IOMessage_Item& item) const override;

 private:
  std::unique_ptr<const LMRescorer> rescorer_;
};

}  // namespace api
}  // namespace translit

#endif  // NLP_PLENK_TRANSLIT_API_LM_RESCORER_H_
