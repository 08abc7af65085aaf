/*
 * Korean spacing. The particle set is built once from kKoreanParticles. SetSpaceUnit walks each
 * unit's tokens carrying a Spacing value: each token decides its own space and, through next, the
 * space of the token after it. A token given no space marks the previous token as attached to the
 * next. Quote and apostrophe counts live in SetSpace and run across all units, and PostProcess
 * does nothing else.
 */
#include "nlp/postproc/legacy/korean_postprocessing.h"

#include "absl/strings/str_split.h"
#include "i18n/utf8/letters_and_case.h"
#include "nlp/postproc/legacy/korean_particles.h"
#include "nlp/preproc/internal/char_classes.h"

namespace nlp {
namespace legacy_postproc {
namespace {

std::set<std::string> ParticleSet() {
  std::set<std::string> particles;
  // Empty pieces are kept, and the leading and trailing line feeds yield an empty string, so an
  // empty token counts as a particle.
  for (absl::string_view line : absl::StrSplit(kKoreanParticles, '\n')) {
    particles.emplace(line);
  }
  return particles;
}

bool IsOneCharacter(const std::string& s) {
  // True when the first UTF-8 character spans the whole string, e.g. "," or "가". A multi-character
  // token such as "라고" is always a particle candidate.
  return !s.empty() &&
         UTF8FirstLetterNumBytes(s.data(), static_cast<int>(s.size())) ==
             static_cast<int>(s.size());
}

// What a token does to the spacing around it.
struct Spacing {
  // Loaded from the previous token's next at the end of each step.
  bool space;  // a space before the token
  bool next;   // a space before the following token
};

}  // namespace

KoreanPostProcessor::KoreanPostProcessor(Language language)
    : BasePostProcessor(language), particles_(ParticleSet()) {}

absl::Status KoreanPostProcessor::PostProcess(const Language& /*language*/,
                                              absl::string_view /*source_text*/,
                                              bool /*is_partial_sentence*/,
                                              bool /*is_title_or_headline*/,
                                              PreProcText* text) const {
  SetSpace(text);
  return absl::OkStatus();
}

void KoreanPostProcessor::SetSpace(PreProcText* text) const {
  int apostrophe_count = 0;
  int quote_count = 0;
  for (int u = 0; u < text->NUnits(); ++u) {
    SetSpaceUnit(text->GetUnit(u), &apostrophe_count, &quote_count);
  }
}

void KoreanPostProcessor::SetSpaceUnit(TextUnit* unit, int* apostrophe_count,
                                       int* quote_count) const {
  Spacing spacing = {false, false};
  for (int i = 0; i < unit->NTokens(); ++i) {
    ::Token* token = unit->GetToken(i);
    ::Token* previous = i > 0 ? unit->GetToken(i - 1) : nullptr;
    // A lone "-" takes no space and gives none, so "A - B" becomes "A-B". A "--" becomes "-",
    // keeps the space decided before it and gives one after it, so "A -- B" becomes "A - B".
    if (token->string_ == "-") {
      spacing = {false, false};
    } else if (token->string_ == "--") {
      token->SetString("-");
      token->SetRawString("-");
      spacing.next = true;
    } else {
      spacing.next = true;
    }

    const std::string& s = token->string_;
    bool is_particle_candidate = true;
    if (IsOneCharacter(s)) {
      is_particle_candidate = false;
      if (s == "\"" || s == "'") {
        // Opening and closing come from the running parity. An odd-count quote keeps a space
        // before it, an even-count one does not, and neither has a space after. For example, "그 는
        // \" 안녕 \" 라고" gives "그는 \"안녕\"라고".
        int* count = s == "\"" ? quote_count : apostrophe_count;
        ++*count;
        spacing.next = false;
        spacing.space = *count % 2 != 0;
      } else if (CharClasses::IsCloseQuote(s)) {
        spacing = {false, false};
      } else if (CharClasses::IsOpenQuote(s)) {
        // The space before an opening quote is kept, and the token before it is not attached.
        token->space_precedes_ = true;
        // The continue skips the attach and carry steps, so the token before an opening quote
        // stays unattached and the token after it gets no space.
        spacing = {false, false};
        continue;
      } else if (CharClasses::IsEndSentencePunctuation(s) ||
                 CharClasses::IsCloseExpressionPunctuation(s) || s == "," || s == ";") {
        // Closing punctuation, "," and ";" lose the space before them but still give one after.
        spacing.space = false;
      } else if (CharClasses::IsOpenExpressionPunctuation(s)) {
        // Opening punctuation keeps its own space but gives none after, as in "(괄호".
        spacing.next = false;
      } else {
        is_particle_candidate = true;
      }
    }
    // A particle loses the space before it whatever the carried value, e.g. "와" after "친구".
    if (is_particle_candidate && particles_.count(s) != 0) spacing.space = false;

    token->space_precedes_ = spacing.space;
    // A token with no space glues the previous token to it.
    if (previous != nullptr && !spacing.space) previous->attached_to_next_ = true;
    spacing.space = spacing.next;
  }
  // This runs after the loop, so it overrides even the forced space of an opening quote.
  if (unit->NTokens() > 0) unit->GetToken(0)->space_precedes_ = false;
}

}  // namespace legacy_postproc

std::unique_ptr<legacy_postproc::BasePostProcessor> KoreanPostprocessor::NewPostProcessor(
    i18n::languages::Language language) const {
  return std::make_unique<legacy_postproc::KoreanPostProcessor>(language);
}

REGISTER_NLP_COMPONENT(nlp::PostprocComponent, KoreanPostprocessor);

}  // namespace nlp
