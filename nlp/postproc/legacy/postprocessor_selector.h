// The one call through which every translated sentence is postprocessed for its target language:
//
//   const auto* selector =
//       nlp::legacy_postproc::PostProcessorSelector::GetSingletonPostProcessorSelector();
//   PreProcText text;
//   RETURN_IF_ERROR(selector->PostProcessString(i18n::languages::FRENCH, "le chat dort .",
//                                               "The cat sleeps.", false, false, &text));
//   std::string output = text.GetRawString(" ", "\n");  // "Le chat dort."
//
// Building the selector creates, through the postprocessing component factory, one component for
// every language value 0 to 182: Arabic, Chinese, Korean, Japanese, Kazakh, Thai and Danda
// postprocessors for the languages that need them, the Latin postprocessor for all others. The
// spec of a language's component is "<type>/<language code>:language=<language name>".
//
// Every postprocessor must keep the number of tokens (merges empty a token and attach it instead
// of removing it). The selector checks this: a changed count is logged as an error report and
// answered with INTERNAL, whatever the component returned. The Latin postprocessor rebuilds the
// text and so drops empty tokens; text set from a string never has any, but a caller that hands
// PostProcess a text holding empty tokens gets the INTERNAL answer for a Latin-script language.
//
// Errors: PostProcessString and PostProcess return INVALID_ARGUMENT "pptext is null",
// INVALID_ARGUMENT "No postprocessor for language: <name>" for a value outside 0..182, INTERNAL
// "Postprocessing changed the number of tokens.", or the component's own status. Nothing stops
// the process on a sentence; building the selector stops it when a component cannot be made
// (the registrations are missing from the binary).
//
// Thread-safety: the selector is immutable; any thread may postprocess at any time. The text
// belongs to the caller.
#ifndef NLP_POSTPROC_LEGACY_POSTPROCESSOR_SELECTOR_H_
#define NLP_POSTPROC_LEGACY_POSTPROCESSOR_SELECTOR_H_

#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/preproc/internal/preproc_text.h"

namespace nlp {
namespace legacy_postproc {

class PostProcessorSelector {
 public:
  using Language = i18n::languages::Language;

  // Creates the component of every language in the process-wide factory (see the file comment).
  PostProcessorSelector();
  PostProcessorSelector(const PostProcessorSelector&) = delete;
  PostProcessorSelector& operator=(const PostProcessorSelector&) = delete;

  // The process-wide selector, built on first use and never destroyed. Translators call it at
  // initialisation so that all components exist before the first sentence.
  static const PostProcessorSelector* GetSingletonPostProcessorSelector();

  // The component type that postprocesses `language`: "LatinPostprocessor" unless another type
  // is named for it.
  static std::string ComponentTypeFor(Language language);

  // Sets `pptext` from `target_text` (one unit per tab-separated part, one token per word) and
  // postprocesses it.
  absl::Status PostProcessString(const Language& trg_lang, absl::string_view target_text,
                                 absl::string_view source_text, bool is_partial_sentence,
                                 bool is_title_or_headline, PreProcText* pptext) const;

  // Postprocesses `pptext` in place with the component of `trg_lang`.
  absl::Status PostProcess(const Language& trg_lang, absl::string_view source_text,
                           bool is_partial_sentence, bool is_title_or_headline,
                           PreProcText* pptext) const;
};

}  // namespace legacy_postproc
}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_POSTPROCESSOR_SELECTOR_H_
