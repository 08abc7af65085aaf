/*
 * Runs the base legacy postprocessor: PostProcess applies a fixed sequence of passes to a
 * PreProcText in place, most of them virtual hooks that do nothing here. The base itself sets
 * spacing, joins tokens around hyphens, maps tokens through an optional ASCII-to-UTF-8 table, maps
 * characters through a hook and runs the finishing hook over the tokens. SetSpace walks every
 * unit's tokens, carrying apostrophe and quote counts across units, and for each token decides
 * whether a space precedes it and whether it attaches to the next, with quotes alternating open
 * and close by the parity of their count. PostProcessString turns a space-separated string into a
 * one-unit text and runs the same pipeline.
 */
#include "nlp/postproc/legacy/postprocessing.h"

#include <string>

#include "absl/log/log.h"
#include "absl/strings/str_split.h"
#include "i18n/utf8/encodingutils.h"
#include "i18n/utf8/letters_and_case.h"
#include "nlp/preproc/internal/char_classes.h"
#include "nlp/preproc/internal/unicode_normalizer.h"

namespace nlp {
namespace legacy_postproc {
namespace {

void LogText(absl::string_view what, const PreProcText& text) {
  VLOG(3) << "BasePostProcessor::PostProcess() " << what << text.GetRawString(" ", "\n");
}

// Marks that SetSpaceToken joins to the word before and follows by a space, such as "," or "%".
bool IsClosingMark(absl::string_view c) {
  return CharClasses::IsEndSentencePunctuation(c) ||
         CharClasses::IsCloseExpressionPunctuation(c) || CharClasses::IsClosePunctuation(c) ||
         CharClasses::IsTrailingSentencePunctuation(c) || c == "%" || c == "," || c == ":" ||
         c == ";";
}

// Marks that take no space after them and attach to the next token.
bool IsOpeningMark(absl::string_view c) {
  return CharClasses::IsStartSentencePunctuation(c) ||
         CharClasses::IsOpenExpressionPunctuation(c) || CharClasses::IsOpenPunctuation(c) ||
         CharClasses::IsLeadingSentencePunctuation(c);
}

}  // namespace

// Decodes one UTF-8 character at a time: "1990" gives true, "19a" and the empty string give false.
bool IsDigits(absl::string_view s) {
  if (s.empty()) return false;
  while (!s.empty()) {
    int c = 0;
    const int n = EncodingUtils::DecodeUTF8Char(s.data(), static_cast<int>(s.size()), &c);
    // A non-positive length means the bytes did not decode; returning here also keeps the loop
    // from never advancing.
    if (n <= 0 || !CharClasses::IsDigit(c)) return false;
    s.remove_prefix(n);
  }
  return true;
}

// SetSpace writes space_precedes_ for every token, so DeHyphenate has to run after it or its
// spacing would be overwritten. The result of Finish is not looked at, and the status is OK
// whatever the passes do.
absl::Status BasePostProcessor::PostProcess(const Language& language,
                                            absl::string_view source_text,
                                            bool is_partial_sentence, bool is_title_or_headline,
                                            PreProcText* text) const {
  LogText("Input: ", *text);
  RemoveSuffixes(text);
  LogText("After RemoveSuffixes(): ", *text);
  SelectiveTrueCase(source_text, is_partial_sentence, is_title_or_headline, text);
  LogText("After SelectiveTrueCase(): ", *text);
  ApplyUnicodeMapping(text);
  LogText("After ApplyUnicodeMapping(): ", *text);
  MapCharacters(language, text);
  MergeCompoundParts(language, text);
  LogText("After MergeCompoundParts(): ", *text);
  SetSpace(text);
  LogText("After SetSpace(): ", *text);
  Glue(text);
  LogText("After Glue(): ", *text);
  MergeContractions(language, text);
  LogText("After MergeContractions(): ", *text);
  DeHyphenate(text);
  LogText("After DeHyphenate(): ", *text);
  Transliterate(text);
  LogText("After Transliterate(): ", *text);
  SelectiveTitleCase(source_text, is_partial_sentence, is_title_or_headline, text);
  LogText("After SelectiveTitleCase(): ", *text);
  Finish(text);
  LogText("After Finish(): ", *text);
  return absl::OkStatus();
}

bool BasePostProcessor::SpacePrecedesDefault() const { return true; }
bool BasePostProcessor::SpaceFollowsASCIIDefault() const { return true; }
// With counts starting at 1, odd counts open (space before, none after) and even counts close (no
// space before, one after): 1 and 3 open, 2 and 4 close.
bool BasePostProcessor::SpacePrecedesQuote(int n) const { return n % 2 != 0; }
bool BasePostProcessor::SpaceFollowsQuote(int n) const { return n % 2 == 0; }

void BasePostProcessor::SetSpace(PreProcText* text) const {
  // Both counts run across all units of the text, so a quote opened in one unit is closed in the
  // next; they restart at 0 on each call.
  int apostrophe_count = 0;
  int quote_count = 0;
  for (int u = 0; u < text->NUnits(); ++u) {
    SetSpaceUnit(text->GetUnit(u), &apostrophe_count, &quote_count);
  }
}

void BasePostProcessor::SetSpaceUnit(TextUnit* unit, int* apostrophe_count,
                                     int* quote_count) const {
  // Counted per unit, unlike the apostrophe count passed in.
  const bool odd_apostrophes = OddNumberApostrophes(unit);
  bool space_precedes = SpacePrecedesDefault();
  bool previous_is_ascii_like = true;
  std::string ascii_form;
  std::string previous_ascii_form;
  for (int i = 0; i < unit->NTokens(); ++i) {
    ::Token* previous = nullptr;
    ::Token* current = nullptr;
    ::Token* next = nullptr;
    unit->GetTokenContext(i, &previous, &current, &next);
    bool space_follows = SpaceFollowsASCIIDefault();
    bool is_ascii_like = TokenIsASCIILike(current, &ascii_form);
    // The base SetSpaceToken always returns true; the forced false applies only to overrides that
    // return false while their default puts no space before tokens.
    if (!SetSpaceToken(odd_apostrophes, &space_precedes, &space_follows, apostrophe_count,
                       quote_count, &is_ascii_like, &previous_is_ascii_like, &ascii_form,
                       &previous_ascii_form, previous, current, next) &&
        !SpacePrecedesDefault()) {
      current->space_precedes_ = false;
    }
    // What the current token wants after it becomes the starting value for the next token;
    // SetSpaceToken may still change it for that token, for example a closing mark removes it.
    space_precedes = space_follows;
    previous_is_ascii_like = is_ascii_like;
    previous_ascii_form = ascii_form;
  }
  // Units are set apart by the unit separator, never by a token separator.
  if (unit->NTokens() > 0) unit->GetToken(0)->space_precedes_ = false;
}

bool BasePostProcessor::SetSpaceToken(bool odd_apostrophes, bool* space_precedes,
                                      bool* space_follows, int* apostrophe_count,
                                      int* quote_count, bool* /*is_ascii_like*/,
                                      bool* /*previous_is_ascii_like*/, std::string* ascii_form,
                                      std::string* /*previous_ascii_form*/, ::Token* previous,
                                      ::Token* current, ::Token* next) const {
  // Classification goes by the form's first character c; single means the form is only that
  // character.
  const std::string& s = *ascii_form;
  const int first_length = UTF8FirstLetterNumBytes(s.data(), static_cast<int>(s.size()));
  const absl::string_view c(s.data(), first_length);
  const bool single = s.size() <= c.size();

  if (!single) {
    // 's, 'll: the apostrophe attaches to the word before, unless a digit follows ('90).
    if (c == "'" && !CharClasses::IsDigit(static_cast<unsigned char>(s[1]))) {
      *space_precedes = false;
    }
    // l', d': a letter and an apostrophe attach to the word after.
    if (s.size() == c.size() + 1 && s.back() == '\'' && c != "'") *space_follows = false;
  } else if (c == "/") {
    // "1 / 2" becomes "1/2": both neighbours must be all digits, and the previous token, already
    // processed, is attached afterwards.
    if (previous != nullptr && next != nullptr && IsDigits(previous->string_) &&
        IsDigits(next->string_)) {
      previous->attached_to_next_ = true;
      current->attached_to_next_ = true;
      *space_precedes = false;
      *space_follows = false;
    }
  } else if (c == "'") {
    // Only an odd number of apostrophes in the unit makes a possessive: "the dogs ' bones" has one
    // and becomes "dogs' bones". This rule and the 'n rule test the postprocessor's own language_,
    // not the language passed to PostProcess, and leave the apostrophe count unchanged, so they do
    // not shift the open/close alternation.
    if (previous != nullptr && odd_apostrophes && language_ == i18n::languages::ENGLISH &&
        !previous->string_.empty() && previous->string_.back() == 's') {
      // The dogs' bones: a possessive apostrophe closes the plural before it.
      *space_precedes = false;
      *space_follows = true;
    } else if (next != nullptr && language_ == i18n::languages::AFRIKAANS &&
               next->string_ == "n") {
      // The Afrikaans article 'n.
      *space_precedes = true;
      *space_follows = false;
    } else {
      // Other apostrophes alternate like quotes, but on their own count.
      ++*apostrophe_count;
      *space_precedes = SpacePrecedesQuote(*apostrophe_count);
      *space_follows = SpaceFollowsQuote(*apostrophe_count);
      if (!*space_follows) current->attached_to_next_ = true;
    }
  } else if (CharClasses::IsOpenQuote(c) || CharClasses::IsCloseQuote(c)) {
    // In the base class the form equals the token, so this holds only when an override of
    // TokenIsASCIILike gives a form shorter than the token.
    if (current->string_.size() > c.size()) {
      // A longer native character normalised to a quote is not counted as one.
      *space_precedes = SpacePrecedesDefault();
      *space_follows = SpaceFollowsASCIIDefault();
    } else {
      ++*quote_count;
      *space_precedes = SpacePrecedesQuote(*quote_count);
      *space_follows = SpaceFollowsQuote(*quote_count);
      if (!*space_follows) current->attached_to_next_ = true;
    }
  } else if (IsClosingMark(c)) {
    *space_precedes = false;
    *space_follows = true;
  } else if (IsOpeningMark(c)) {
    *space_follows = false;
    current->attached_to_next_ = true;
  } else {
    *space_follows = SpaceFollowsASCIIDefault();
  }

  current->space_precedes_ = *space_precedes;
  // This pass only ever sets attached_to_next_, never clears it, so an attachment made earlier, as
  // for the token before a slash, is kept.
  if (!*space_follows) current->attached_to_next_ = true;
  return true;
}

// The base treats every token as ASCII-like, with its own string as the form.
bool BasePostProcessor::TokenIsASCIILike(::Token* token, std::string* ascii_form) const {
  *ascii_form = token->string_;
  return true;
}

void BasePostProcessor::DeHyphenate(PreProcText* text) const {
  for (int u = 0; u < text->NUnits(); ++u) {
    TextUnit* unit = text->GetUnit(u);
    for (int i = 0; i < unit->NTokens(); ++i) {
      ::Token* token = unit->GetToken(i);
      // "well - known" becomes "well-known": the hyphen and the token after it lose the space
      // before them, and the hyphen attaches to the next token. "--" is only shortened to "-" and
      // keeps the spacing SetSpace gave it.
      if (token->string_ == "-") {
        token->space_precedes_ = false;
        token->attached_to_next_ = true;
        if (i + 1 < unit->NTokens()) unit->GetToken(i + 1)->space_precedes_ = false;
      } else if (token->string_ == "--") {
        token->SetString("-");
        token->SetRawString("-");
      }
    }
  }
}

void BasePostProcessor::RemoveSuffixes(PreProcText* /*text*/) const {}

void BasePostProcessor::SelectiveTrueCase(absl::string_view /*source_text*/,
                                          bool /*is_partial_sentence*/,
                                          bool /*is_title_or_headline*/,
                                          PreProcText* /*text*/) const {}

void BasePostProcessor::SelectiveTitleCase(absl::string_view /*source_text*/,
                                           bool /*is_partial_sentence*/,
                                           bool /*is_title_or_headline*/,
                                           PreProcText* /*text*/) const {}

void BasePostProcessor::Glue(PreProcText* /*text*/) const {}

void BasePostProcessor::ApplyUnicodeMapping(PreProcText* text) const {
  if (ascii_to_utf8_map_ == nullptr || ascii_to_utf8_map_->empty()) return;
  for (int u = 0; u < text->NUnits(); ++u) {
    TextUnit* unit = text->GetUnit(u);
    for (int i = 0; i < unit->NTokens(); ++i) {
      ::Token* token = unit->GetToken(i);
      // The key is the normalised token string; on a hit both the string and the raw string become
      // the mapped text.
      auto it = ascii_to_utf8_map_->find(UnicodeNormalizer::NormalizeString(token->string_));
      if (it == ascii_to_utf8_map_->end()) continue;
      token->SetString(it->second);
      token->SetRawString(it->second);
    }
  }
}

void BasePostProcessor::MapCharactersInToken(const Language& /*language*/,
                                             std::string* /*s*/) const {}

void BasePostProcessor::MergeSpecialCharacters(PreProcText* /*text*/) const {}

void BasePostProcessor::Transliterate(PreProcText* /*text*/) const {}

void BasePostProcessor::MergeCompoundParts(Language /*language*/, PreProcText* /*text*/) const {}

void BasePostProcessor::MergeContractions(Language /*language*/, PreProcText* /*text*/) const {}

// The default accepts every token, so Finish visits them all.
bool BasePostProcessor::FinishPostProcessing(::Token* /*token*/) const { return true; }

bool BasePostProcessor::Finish(PreProcText* text) const {
  for (int u = 0; u < text->NUnits(); ++u) {
    TextUnit* unit = text->GetUnit(u);
    for (int i = 0; i < unit->NTokens(); ++i) {
      // Stops at the first refused token, leaving the later tokens unvisited.
      if (!FinishPostProcessing(unit->GetToken(i))) return false;
    }
  }
  return true;
}

void BasePostProcessor::MapCharacters(const Language& language, PreProcText* text) const {
  for (int u = 0; u < text->NUnits(); ++u) {
    TextUnit* unit = text->GetUnit(u);
    for (int i = 0; i < unit->NTokens(); ++i) {
      ::Token* token = unit->GetToken(i);
      // The hook edits a std::string in place, so string_ and raw_string_ are each copied, mapped
      // separately and set back through the setters.
      std::string copy = token->string_;
      MapCharactersInToken(language, &copy);
      token->SetString(copy);
      copy = token->raw_string_;
      MapCharactersInToken(language, &copy);
      token->SetRawString(copy);
    }
  }
}

absl::Status BasePostProcessor::PostProcessString(const Language& language,
                                                  absl::string_view target_text,
                                                  absl::string_view source_text,
                                                  bool is_partial_sentence,
                                                  bool is_title_or_headline,
                                                  PreProcText* text) const {
  text->Clear();
  TextUnit* unit = text->AppendNewUnit();
  // Splits on single spaces and skips empty pieces, so "a  b" gives two tokens and an empty target
  // gives a unit with none; all words go into the one unit.
  for (absl::string_view word : absl::StrSplit(target_text, ' ', absl::SkipEmpty())) {
    // Copied because AppendToken takes a C string, which needs the terminating NUL a string_view
    // lacks.
    const std::string copy(word);
    unit->AppendToken(copy.c_str());
  }
  return PostProcess(language, source_text, is_partial_sentence, is_title_or_headline, text);
}

// Counts only tokens that are exactly "'"; tokens such as "'s" or "l'" do not count.
bool BasePostProcessor::OddNumberApostrophes(TextUnit* unit) {
  int count = 0;
  for (int i = 0; i < unit->NTokens(); ++i) {
    if (unit->GetToken(i)->string_ == "'") ++count;
  }
  return count % 2 != 0;
}

}  // namespace legacy_postproc
}  // namespace nlp
