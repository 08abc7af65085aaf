// Fuzz target: option strings of the model-input components, which come from model packages.
// Initialising the UPP2 component, the target-language token, the SentencePiece and WordPiece
// components and the sub-sentence splitter with any text returns a status and never stops the process; a component
// that accepted its options then runs over a small segment.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "absl/log/check.h"
#include "nlp/components/component_spec.h"
#include "nlp/preproc/internal/preproc_add_trg_lang_token.h"
#include "nlp/preproc/internal/preproc_sentence_piece_model.h"
#include "nlp/preproc/internal/preproc_sub_sentence_splitter.h"
#include "nlp/preproc/internal/preproc_upp2.h"
#include "nlp/preproc/internal/preproc_wordpiecemodel_mobile.h"

namespace {

void RunTokenize(const nlp::PreprocComponent& component) {
  nlp::Segment segment;
  nlp::TokenizableSegment view(&segment);
  view.SetText("hello world");
  view.InsertMetaToken(0, "<2de>");
  nlp::ExtendedPreprocOptions options;
  options.AddOptions("2xx=de");
  if (component.GetMode() == nlp::PREPROC_TOKENIZE) {
    component.Tokenize(options, {&view}).IgnoreError();
  } else if (component.GetMode() == nlp::PREPROC_ANNOTATE) {
    nlp::AnnotatableSegment annotatable(&segment);
    component.Annotate(options, {&annotatable}).IgnoreError();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string options(reinterpret_cast<const char*>(data), size);

  nlp::PreprocUpp2 upp2;
  if (upp2.Initialize(options).ok()) RunTokenize(upp2);
  nlp::PreprocAddTrgLangToken target;
  if (target.Initialize(options).ok()) RunTokenize(target);
  nlp::PreprocSentencePieceModel spm;
  if (spm.Initialize(options).ok()) {
    CHECK(spm.GetMode() == nlp::PREPROC_TOKENIZE || spm.GetMode() == nlp::PREPROC_ANNOTATE);
    RunTokenize(spm);
  }
  nlp::PreprocWordPieceModelMobile wpm;
  if (wpm.Initialize(options).ok()) {
    CHECK(wpm.GetMode() == nlp::PREPROC_TOKENIZE || wpm.GetMode() == nlp::PREPROC_ANNOTATE);
    RunTokenize(wpm);
  }

  // The splitter builds a light preprocessor from the specs it is given; nested splitters would
  // only repeat this target, so specs are left to the light preprocessor's own checks.
  nlp::PreprocSubSentenceSplitter splitter;
  splitter.SetSpec(std::make_unique<nlp::ComponentWorkerSpec>("PreprocSubSentenceSplitter/ss"));
  if (splitter.Initialize(options).ok()) CHECK_EQ(splitter.GetMode(), nlp::PREPROC_SPLIT);
  return 0;
}
