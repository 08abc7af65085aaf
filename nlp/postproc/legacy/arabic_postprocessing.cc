/*
 * Implements ArabicPostProcessor. Finish runs DeNormalize over every token of every text unit.
 * DeNormalize handles "@" glue markers by clearing space_precedes_, then rewrites the token
 * through DeNormalizeToken, which copies it character by character and swaps in the values of
 * punctuation_map_. The ArabicPostprocessor component creates one processor for the requested
 * language.
 */
#include "nlp/postproc/legacy/arabic_postprocessing.h"

#include <algorithm>

#include "absl/strings/strip.h"
#include "i18n/utf8/letters_and_case.h"

namespace nlp {
namespace legacy_postproc {

ArabicPostProcessor::ArabicPostProcessor(Language language)
    : BasePostProcessor(language),
      punctuation_map_{{",", "\u060C"}, {";", "\u061B"}, {"?", "\u061F"}, {"%", "\u066A"}} {}

bool ArabicPostProcessor::Finish(PreProcText* text) const {
  DeNormalize(text);
  return true;
}

void ArabicPostProcessor::DeNormalize(PreProcText* text) const {
  for (int u = 0; u < text->NUnits(); ++u) {
    TextUnit* unit = text->GetUnit(u);
    // glue_next carries a trailing "@" over to the next token of the same unit, and it starts
    // false in each unit.
    bool glue_next = false;
    for (int i = 0; i < unit->NTokens(); ++i) {
      ::Token* token = unit->GetToken(i);
      absl::string_view s = token->string_;
      // A lone "@" skips the glue handling: its own spacing is untouched, and glue_next passes
      // through it unchanged to the token after.
      if (s != "@") {
        // For example, for "@@" the prefix is consumed, which clears the token's space flag; the
        // remaining "@" is consumed as a suffix, which sets glue_next; the token becomes empty.
        if (absl::ConsumePrefix(&s, "@") || glue_next) token->space_precedes_ = false;
        glue_next = absl::ConsumeSuffix(&s, "@");
      }
      std::string out;
      DeNormalizeToken(s, &out);
      token->SetString(out);
      token->SetRawString(out);
    }
  }
}

bool ArabicPostProcessor::DeNormalizeToken(absl::string_view in, std::string* out) const {
  const size_t start = out->size();
  const absl::string_view original = in;
  while (!in.empty()) {
    // Advances by the letter's byte length, clamped to at least 1 so an invalid byte still moves
    // forward, and to at most the remaining size so a truncated sequence is not read past its end.
    const int length = std::clamp(UTF8FirstLetterNumBytes(in.data(), static_cast<int>(in.size())),
                                  1, static_cast<int>(in.size()));
    const absl::string_view character = in.substr(0, length);
    const auto mapped = punctuation_map_.find(character);
    if (mapped == punctuation_map_.end()) {
      out->append(character.data(), character.size());
    } else {
      out->append(mapped->second);
    }
    in.remove_prefix(length);
  }
  // Compares only the text appended by this call, so anything already in *out does not affect the
  // result.
  return absl::string_view(*out).substr(start) != original;
}

}  // namespace legacy_postproc

std::unique_ptr<legacy_postproc::BasePostProcessor> ArabicPostprocessor::NewPostProcessor(
    i18n::languages::Language language) const {
  return std::make_unique<legacy_postproc::ArabicPostProcessor>(language);
}

REGISTER_NLP_COMPONENT(nlp::PostprocComponent, ArabicPostprocessor);

}  // namespace nlp
