// PreprocUniversalPreprocessing: the tokenize-stage component through which an extended
// preprocessor uses the universal preprocessor's core (UniversalPreprocessor2). For each segment
// it has the core tokenise the segment's text with the component's todo, re-splits hyphenated
// words, cuts tokens at white space and invisible characters, normalises every token text, and
// replaces the segment by one holding these tokens (with their byte ranges in the text) and a
// USER_INPUT annotation with the text the user typed.
//
//   nlp::PreprocComponentFactory factory;
//   ASSIGN_OR_RETURN(nlp::PreprocComponent* upp,
//                    factory.CreateComponentWithStatus<nlp::ComponentWorkerSpec>(
//                        "PreprocUniversalPreprocessing/upp:use_offline_settings=true", nullptr));
//
// Options (":"-separated): upp_todo=<todo> replaces the todo (by default the core's default
// todo); use_offline_settings=<bool> selects the offline todo, whatever the order of the options;
// skip_pre_normalization=<bool> is kept and has no effect; skip_post_normalization=<bool> skips
// the white-space cut and the normalisation of token texts. Todo pieces that name no component
// of the core are logged and skipped by the core.
//
// Errors: Initialize returns INVALID_ARGUMENT for an unknown option or a malformed boolean.
// Tokenize returns INVALID_ARGUMENT for a malformed USER_INPUT annotation (the segments before it
// are already rewritten) and when a rewritten segment's tokens do not fit its user input.
//
// Thread-safety: configured once by Initialize, then Tokenize is const and may run on several
// threads at once.
#ifndef NLP_PREPROC_INTERNAL_PREPROC_UNIVERSAL_PREPROCESSING_H_
#define NLP_PREPROC_INTERNAL_PREPROC_UNIVERSAL_PREPROCESSING_H_

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "nlp/preproc/internal/extended_preproc_options.h"
#include "nlp/preproc/internal/preproc_component.h"
#include "nlp/preproc/internal/tokenizable_segment.h"
#include "nlp/preproc/upp2/token.h"
#include "nlp/preproc/upp2/universal_preprocessor2.h"

namespace nlp {

class PreprocUniversalPreprocessing : public PreprocComponent {
 public:
  using UppToken = universal_preprocessor::Token;

  // The todo that use_offline_settings=true selects.
  static constexpr char kOfflineTodo[] =
      "left:finalpunct:emoticons:right:punctseq:symboldquot:symbolbrack:units:num:symbolsep:"
      "symbolmisc:symbolcons:contractions_light:dates:lumo_segment:";
  // The bytes after which a token is never taken for a web or e-mail address (the core's list).
  static constexpr const char* kSymbolsTrailingURL =
      universal_preprocessor::UniversalPreprocessor2::kSymbolsTrailingURL;

  absl::Status Initialize(absl::string_view options) override;
  absl::Status Tokenize(const ExtendedPreprocOptions& options,
                        const std::vector<TokenizableSegment*>& segments) const override;

  const std::string& todo() const { return todo_; }

  // The steps of Tokenize, each rewriting its argument in place.
  void SplitHyphenatedWords(const ExtendedPreprocOptions& options,
                            std::vector<UppToken>* tokens) const;
  void SplitMultiWords(const ExtendedPreprocOptions& options, std::vector<UppToken>* tokens) const;
  void NormalizeAfterUPP2(const ExtendedPreprocOptions& options,
                          std::vector<UppToken>* tokens) const;
  void NormalizeSingleWordAfterUPP2(const ExtendedPreprocOptions& options,
                                    std::string* text) const;
  void NormalizeMultigraphs(std::string* text) const;

  // Replaces the labels of the segment's USER_INPUT annotation by one label with one span
  // [0, number of tokens) holding `user_input`.
  void SetUserInputAnnotation(absl::string_view user_input, TokenizableSegment* segment) const;

  // Whether `text` is a web or e-mail address: it holds a "." and does not end in one of
  // kSymbolsTrailingURL.
  bool IsUrlOrEmail(absl::string_view text) const;
  bool EndsWithTrailingSymbol(absl::string_view text) const;

 private:
  absl::Status TokenizeSegment(const ExtendedPreprocOptions& options,
                               TokenizableSegment* segment) const;

  std::string todo_;
  bool skip_pre_normalization_ = false;
  bool skip_post_normalization_ = false;
};

}  // namespace nlp

#endif  // NLP_PREPROC_INTERNAL_PREPROC_UNIVERSAL_PREPROCESSING_H_
