/*
 * Chinese postprocessor built on the CJK spacing. The constructor joins ASCII runs to native text
 * and installs the Chinese punctuation map, and quotes never take spaces. Finish turns straight
 * double quotes into curly ones, alternating within each unit. The component builds one for the
 * requested language and registers it.
 */
#include "nlp/postproc/legacy/chinese_postprocessing.h"

#include "nlp/postproc/internal/ascii_utf8_utils.h"

namespace nlp {
namespace legacy_postproc {

const char kLeftDoubleQuotation[] = "\u201C";
const char kRightDoubleQuotation[] = "\u201D";

ChinesePostProcessor::ChinesePostProcessor(Language language)
    : CJKPostProcessor(language, /*no_ascii_boundary_space=*/true) {
  ascii_to_utf8_map_ = ASCIIUTF8Utils::ChineseAsciiToUTF8Map();
}

bool ChinesePostProcessor::SpacePrecedesQuote(int /*n*/) const { return false; }

bool ChinesePostProcessor::SpaceFollowsQuote(int /*n*/) const { return false; }

bool ChinesePostProcessor::FinishPostProcessing(::Token* /*token*/) const { return true; }

bool ChinesePostProcessor::Finish(PreProcText* text) const {
  for (int u = 0; u < text->NUnits(); ++u) {
    TextUnit* unit = text->GetUnit(u);
    // The count restarts in each unit, so an unpaired quote in one unit does not flip the quotes
    // of the next.
    int quotes = 0;
    for (int i = 0; i < unit->NTokens(); ++i) {
      ::Token* token = unit->GetToken(i);
      if (token->string_ != "\"") continue;
      const char* curly = quotes % 2 == 0 ? kLeftDoubleQuotation : kRightDoubleQuotation;
      token->SetString(curly);
      // Both the string and the raw string change, so the two views agree.
      token->SetRawString(curly);
      ++quotes;
    }
  }
  return true;
}

}  // namespace legacy_postproc

std::unique_ptr<legacy_postproc::BasePostProcessor> ChinesePostprocessor::NewPostProcessor(
    i18n::languages::Language language) const {
  return std::make_unique<legacy_postproc::ChinesePostProcessor>(language);
}

REGISTER_NLP_COMPONENT(nlp::PostprocComponent, ChinesePostprocessor);

}  // namespace nlp
