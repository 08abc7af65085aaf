// Separates the characters of one character set from their neighbours. Option "set" chooses it:
//   doublequotes  straight double quotes, except where a Hebrew letter stands on the tested side
//   brackets      ()[]<>{}             every run of one repeated character gets spaces around it
//   separators    !?:;|\               likewise
//   misc          / @ & ... and 92 other symbols
//   constrained   commas not between digits ("1,000" stays) and middle dots not between l or L
// No new piece is fixed; a token that is only a run of the symbol is left alone.
#ifndef NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_SYMBOL_SEPARATOR_H_
#define NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_SYMBOL_SEPARATOR_H_

#include <memory>
#include <string>
#include <vector>

#include "nlp/preproc/upp2/rule_helpers.h"
#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "re2/re2.h"

namespace nlp {
namespace universal_preprocessor {

class UniversalPreprocSymbolSeparator : public UniversalPreprocComponent {
 public:
  static const char kDoubleQuotes[];
  static const char kBrackets[];
  static const char kSeparators[];
  static const char kMiscSymbols[];
  static const char kConstrained[];

  // INVALID_ARGUMENT "unknown argument: <key>" for a key other than "set", "unknown character
  // set: <value>" for a missing or unknown set. Discards what an earlier call built.
  absl::Status Initialize(absl::string_view options) override;
  void Tokenize(i18n::languages::Language language, const std::list<Token>& tokens,
                const std::list<Token>::const_iterator& current,
                std::vector<Token>* new_tokens) const override;

  // "(" + one alternative "(<quoted character>+)" per character of `set`, joined by "|" + ")".
  static std::string BuildRegexp(absl::string_view set);
  // The distinct first bytes of the UTF-8 characters of `set`.
  static std::string GetStringOfFirstBytesOfUTF8(absl::string_view set);

 private:
  absl::Status AddRule(absl::string_view pattern, absl::string_view replacement);
  // What the expression of BuildRegexp(set) replaced by " \\1 " everywhere makes of `text`:
  // every run of one repeated symbol with a space on each side. False when there is none.
  bool SpaceRunsOfSymbols(absl::string_view text, std::string* replaced) const;

  // Sets of rules (doublequotes, constrained): expressions tried in order, the first that
  // replaces anything decides.
  std::vector<std::unique_ptr<RE2>> regexps_;
  std::vector<std::string> replacements_;
  // Sets of runs (brackets, separators, misc): the set's characters, scanned for by hand.
  std::vector<std::string> symbols_;
  // The first bytes of the set's characters: a token without any is left alone.
  rule_internal::ByteSet first_bytes_;
};

}  // namespace universal_preprocessor
}  // namespace nlp

#endif  // NLP_PREPROC_UPP2_UNIVERSAL_PREPROC_SYMBOL_SEPARATOR_H_
