/*
 * Kazakh Finish pass on top of a Latin postprocessor. Within each unit, straight double quotes
 * become angle quotes in turn, and every token still goes through the FinishPostProcessing hook.
 * The component builds one per language and registers it.
 */
#include "nlp/postproc/legacy/kazakh_postprocessing.h"

namespace nlp {
namespace legacy_postproc {

bool KazakhPostProcessor::Finish(PreProcText* text) const {
  for (int u = 0; u < text->NUnits(); ++u) {
    TextUnit* unit = text->GetUnit(u);
    // Reset per unit, so "\" а\t\" б" gives « in both units.
    int quotes = 0;
    for (int i = 0; i < unit->NTokens(); ++i) {
      ::Token* token = unit->GetToken(i);
      if (token->string_ == kASCIIQuotation) {
        const char* angle =
            quotes % 2 == 0 ? kUTF8LeftDoubleAngleQuotation : kUTF8RightDoubleAngleQuotation;
        token->SetString(angle);
        // Both views change, so the strings and the raw text agree.
        token->SetRawString(angle);
        ++quotes;
      }
      // The base hook keeps every token; its answer does not stop the pass.
      static_cast<void>(FinishPostProcessing(token));
    }
  }
  return true;
}

}  // namespace legacy_postproc

std::unique_ptr<legacy_postproc::BasePostProcessor> KazakhPostprocessor::NewPostProcessor(
    i18n::languages::Language language) const {
  return std::make_unique<legacy_postproc::KazakhPostProcessor>(language);
}

REGISTER_NLP_COMPONENT(nlp::PostprocComponent, KazakhPostprocessor);

}  // namespace nlp
