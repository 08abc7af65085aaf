/*
 * Japanese postprocessor: the CJK spacing, with ASCII runs joined to native text and the Japanese
 * punctuation map installed, plus its registered component.
 */
#include "nlp/postproc/legacy/japanese_postprocessing.h"

#include "nlp/postproc/internal/ascii_utf8_utils.h"

namespace nlp {
namespace legacy_postproc {

JapanesePostProcessor::JapanesePostProcessor(Language language)
    : CJKPostProcessor(language, /*no_ascii_boundary_space=*/true) {
  ascii_to_utf8_map_ = ASCIIUTF8Utils::JapaneseAsciiToUTF8Map();
}

}  // namespace legacy_postproc

std::unique_ptr<legacy_postproc::BasePostProcessor> JapanesePostprocessor::NewPostProcessor(
    i18n::languages::Language language) const {
  return std::make_unique<legacy_postproc::JapanesePostProcessor>(language);
}

REGISTER_NLP_COMPONENT(nlp::PostprocComponent, JapanesePostprocessor);

}  // namespace nlp
