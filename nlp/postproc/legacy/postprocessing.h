// The base of every language postprocessor. A translated sentence arrives as a legacy text model
// (`PreProcText`: units of tokens with spacing flags); `PostProcess` runs a fixed sequence of
// passes over it, each a virtual hook that language classes override:
//
//   RemoveSuffixes, SelectiveTrueCase, ApplyUnicodeMapping, MapCharacters, MergeCompoundParts,
//   SetSpace, Glue, MergeContractions, DeHyphenate, Transliterate, SelectiveTitleCase, Finish
//
// The base implements the spacing of tokens around punctuation, quotes and apostrophes (quotes
// pair up by count across the whole text: odd ones open, even ones close), lone hyphens that
// join their neighbours, per-token character mapping and the replacement of tokens through an
// ASCII-to-native punctuation map. Every other hook does nothing here.
//
//   nlp::legacy_postproc::BasePostProcessor post(i18n::languages::ENGLISH);
//   PreProcText text("He said , \" hello \" .");
//   post.PostProcess(i18n::languages::ENGLISH, "", false, false, &text);
//   text.GetRawString(" ", "\n");  // He said, "hello".
//
// Rule for overriders: a hook works in place and never adds or removes tokens; merging two
// tokens empties the output of the absorbed one and attaches it (`attached_to_next_`,
// `space_precedes_`). The selector refuses a result whose token count changed.
//
// Thread-safety: every operation is const and keeps its working state in locals and in the
// caller's text, so one postprocessor serves any number of threads.
#ifndef NLP_POSTPROC_LEGACY_POSTPROCESSING_H_
#define NLP_POSTPROC_LEGACY_POSTPROCESSING_H_

#include <string>

#include "absl/container/flat_hash_map.h"
#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/preproc/internal/preproc_text.h"

namespace nlp {
namespace legacy_postproc {

// Whether `s` is not empty and every character of it is a digit by CharClasses::IsDigit.
bool IsDigits(absl::string_view s);

class BasePostProcessor {
 public:
  using Language = i18n::languages::Language;
  using AsciiToUtf8Map = absl::flat_hash_map<std::string, std::string>;

  explicit BasePostProcessor(const Language& language) : language_(language) {}
  BasePostProcessor(const BasePostProcessor&) = delete;
  BasePostProcessor& operator=(const BasePostProcessor&) = delete;
  virtual ~BasePostProcessor() = default;

  Language GetLanguage() const { return language_; }

  // Runs the passes over `text` in the order of the file comment. Always OK.
  virtual absl::Status PostProcess(const Language& language, absl::string_view source_text,
                                   bool is_partial_sentence, bool is_title_or_headline,
                                   PreProcText* text) const;

  // Spacing defaults: whether a token is preceded by a space unless a rule says otherwise, and
  // whether an ASCII-like token is followed by one.
  virtual bool SpacePrecedesDefault() const;
  virtual bool SpaceFollowsASCIIDefault() const;
  // Spacing around the n-th quote (or lone apostrophe) of the text, counting from 1: odd ones
  // open (space before, none after), even ones close.
  virtual bool SpacePrecedesQuote(int n) const;
  virtual bool SpaceFollowsQuote(int n) const;

  // Spacing of all units; the apostrophe and quote counts run on across units.
  virtual void SetSpace(PreProcText* text) const;
  virtual void SetSpaceUnit(TextUnit* unit, int* apostrophe_count, int* quote_count) const;
  // The spacing rules for `current`: reads and writes the space before it (`space_precedes`)
  // and after it (`space_follows`), sets its flags and may attach `previous`. Returns false
  // when the token must lose its preceding space although the rules left it (CJK only).
  virtual bool SetSpaceToken(bool odd_apostrophes, bool* space_precedes, bool* space_follows,
                             int* apostrophe_count, int* quote_count, bool* is_ascii_like,
                             bool* previous_is_ascii_like, std::string* ascii_form,
                             std::string* previous_ascii_form, ::Token* previous, ::Token* current,
                             ::Token* next) const;
  // Whether the token counts as ASCII for spacing; `ascii_form` gets the form the spacing
  // rules examine. Base: the token's matching string, always ASCII-like.
  virtual bool TokenIsASCIILike(::Token* token, std::string* ascii_form) const;

  // A lone "-" joins both neighbours; a "--" becomes "-" with its spacing kept.
  virtual void DeHyphenate(PreProcText* text) const;
  virtual void RemoveSuffixes(PreProcText* text) const;
  virtual void SelectiveTrueCase(absl::string_view source_text, bool is_partial_sentence,
                                 bool is_title_or_headline, PreProcText* text) const;
  virtual void SelectiveTitleCase(absl::string_view source_text, bool is_partial_sentence,
                                  bool is_title_or_headline, PreProcText* text) const;
  virtual void Glue(PreProcText* text) const;
  // Replaces every token whose normalised matching string is a key of the installed
  // ASCII-to-native map by the mapped value (both strings). Nothing without a map.
  virtual void ApplyUnicodeMapping(PreProcText* text) const;
  virtual void MapCharactersInToken(const Language& language, std::string* s) const;
  // Not called by PostProcess.
  virtual void MergeSpecialCharacters(PreProcText* text) const;
  virtual void Transliterate(PreProcText* text) const;
  virtual void MergeCompoundParts(Language language, PreProcText* text) const;
  virtual void MergeContractions(Language language, PreProcText* text) const;
  virtual bool FinishPostProcessing(::Token* token) const;
  // FinishPostProcessing on every token in order; false at the first false.
  virtual bool Finish(PreProcText* text) const;

  // MapCharactersInToken applied to both strings of every token.
  void MapCharacters(const Language& language, PreProcText* text) const;
  // Clears `text`, fills one unit with the space-separated words of `target_text` and runs
  // PostProcess.
  absl::Status PostProcessString(const Language& language, absl::string_view target_text,
                                 absl::string_view source_text, bool is_partial_sentence,
                                 bool is_title_or_headline, PreProcText* text) const;

  // Whether the unit holds an odd number of tokens whose matching string is exactly "'".
  static bool OddNumberApostrophes(TextUnit* unit);

 protected:
  // Installed by language classes; not owned, read-only, null for none.
  const AsciiToUtf8Map* ascii_to_utf8_map_ = nullptr;
  const Language language_;
};

}  // namespace legacy_postproc
}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_POSTPROCESSING_H_
