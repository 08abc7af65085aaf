/*
 * Danda postprocessor: the Latin postprocessor with the danda punctuation map installed, except
 * for Marathi, plus its registered component.
 */
#include "nlp/postproc/legacy/danda_postprocessing.h"

#include "nlp/postproc/internal/ascii_utf8_utils.h"

namespace nlp {
namespace legacy_postproc {

DandaPostProcessor::DandaPostProcessor(Language language) : LatinPostProcessor(language) {
  // Marathi keeps whatever map LatinPostProcessor set, so its full stop stays.
  if (language != i18n::languages::MARATHI) {
    ascii_to_utf8_map_ = ASCIIUTF8Utils::DandaAsciiToUTF8Map();
  }
}

}  // namespace legacy_postproc

std::unique_ptr<legacy_postproc::BasePostProcessor> DandaPostprocessor::NewPostProcessor(
    i18n::languages::Language language) const {
  return std::make_unique<legacy_postproc::DandaPostProcessor>(language);
}

REGISTER_NLP_COMPONENT(nlp::PostprocComponent, DandaPostprocessor);

}  // namespace nlp
