/*
 * Implements the postprocessor for Thai, Lao, Burmese and Khmer on top of the CJK postprocessor,
 * and the component that creates one per language. The constructor fixes three word sets and, for
 * Burmese and Khmer, replaces the ASCII-to-UTF-8 map. Finish runs on the text after the CJK pass
 * and only ever sets the space flags of tokens, using the three set predicates, so spaces chosen
 * earlier stay.
 */
#include "nlp/postproc/legacy/thai_postprocessing.h"

#include "absl/log/log.h"
#include "nlp/postproc/internal/ascii_utf8_utils.h"

namespace nlp {
namespace legacy_postproc {

// Languages other than Burmese and Khmer keep ascii_to_utf8_map_ as the CJK base constructor left
// it.
ThaiPostProcessor::ThaiPostProcessor(Language language)
    : CJKPostProcessor(language, /*no_ascii_boundary_space=*/false),
      space_offset_set_{"\u0E46",
                        "\u0EC6",
                        "\u17D7",
                        "\u0E2F\u0E25\u0E2F",
                        "\u0E2F\u0EA5\u0E2F",
                        "\u17D4\u179B\u17D4",
                        "\u17D4\u1794\u17D4",
                        "\u0E2F\u0E1E\u0E13\u0E2F",
                        "\u0E13",
                        "\u0E18",
                        "\u0E1A\u0E23\u0E34\u0E29\u0E31\u0E17",
                        "\u0E08\u0E33\u0E01\u0E31\u0E14",
                        "\u0E44\u0E14\u0E49\u0E41\u0E01\u0E48"},
      space_before_set_{"\u0E41\u0E15\u0E48"},
      space_after_set_{"\u0E2F", "\u0EAF", "\u17D4", "\u104B", "\u104A"} {
  if (language == i18n::languages::BURMESE) {
    ascii_to_utf8_map_ = ASCIIUTF8Utils::BurmeseAsciiToUTF8Map();
  } else if (language == i18n::languages::KHMER) {
    ascii_to_utf8_map_ = ASCIIUTF8Utils::KhmerAsciiToUTF8Map();
  }
}

bool ThaiPostProcessor::SpaceOffset(absl::string_view s) const {
  // The size is in bytes, so "ab." counts but a lone "." does not.
  return (s.size() > 1 && s.back() == '.') || space_offset_set_.contains(s);
}

bool ThaiPostProcessor::SpaceBefore(absl::string_view s) const {
  return space_before_set_.contains(s);
}

bool ThaiPostProcessor::SpaceAfter(absl::string_view s) const {
  return space_after_set_.contains(s);
}

// For each token: an offset-word predecessor gives both tokens a space before them; an offset or
// space-before word gets a space; and a space-after predecessor gives this token a space. For
// example, "ดี แต่ แพง" becomes "ดี แต่แพง" because only แต่ takes a space.
bool ThaiPostProcessor::Finish(PreProcText* text) const {
  VLOG(2) << "ThaiPostProcessor, After CJK postproc: '" << text->GetString(" ", "\n") << "'";
  const bool zero_width_spaces =
      language_ == i18n::languages::KHMER || language_ == i18n::languages::LAOTHIAN;
  for (int u = 0; u < text->NUnits(); ++u) {
    TextUnit* unit = text->GetUnit(u);
    ::Token* previous = nullptr;
    for (int i = 0; i < unit->NTokens(); ++i) {
      ::Token* token = unit->GetToken(i);
      const std::string& s = token->string_;
      if (previous != nullptr && SpaceOffset(previous->string_)) {
        previous->space_precedes_ = true;
        token->space_precedes_ = true;
      }
      if (SpaceOffset(s) || SpaceBefore(s)) token->space_precedes_ = true;
      if (previous != nullptr) {
        if (SpaceAfter(previous->string_)) token->space_precedes_ = true;
        // This is checked after every space rule for the token, so the zero-width space goes only
        // where no real space was set. Because `previous` must be non-null, a unit's first token
        // never gets one.
        if (zero_width_spaces && !token->space_precedes_) {
          token->zero_width_space_precedes_ = true;
        }
      }
      previous = token;
    }
  }
  // Always true; the text is changed only through the token flags.
  return true;
}

}  // namespace legacy_postproc

// A new postprocessor is built for each requested language.
std::unique_ptr<legacy_postproc::BasePostProcessor> ThaiPostprocessor::NewPostProcessor(
    i18n::languages::Language language) const {
  return std::make_unique<legacy_postproc::ThaiPostProcessor>(language);
}

REGISTER_NLP_COMPONENT(nlp::PostprocComponent, ThaiPostprocessor);

}  // namespace nlp
