/*
 * Rebuilds a token with blanks around each inner run of hyphens and hands the result to
 * TextToTokens. Tokens with no hyphen, or with nothing but hyphens, are left alone. A run that
 * starts or ends the token, or sits between two ASCII digits, is copied unchanged. If no blank was
 * added, new_tokens stays empty and the token is kept as it is.
 */
#include "nlp/preproc/upp2/universal_preproc_upp1_hyphen_splitter.h"

#include <algorithm>

#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"

namespace nlp {
namespace universal_preprocessor {

namespace {

bool IsDigitAt(const std::string& text, size_t i) {
  return i < text.size() && absl::ascii_isdigit(static_cast<unsigned char>(text[i]));
}

}  // namespace

void UniversalPreprocUPP1HyphenSplitter::Tokenize(
    i18n::languages::Language /*language*/, const std::list<Token>& /*tokens*/,
    const std::list<Token>::const_iterator& current, std::vector<Token>* new_tokens) const {
  const std::string& text = current->text();
  if (text.find('-') == std::string::npos ||
      text.find_first_not_of('-') == std::string::npos) {
    return;
  }
  std::string rebuilt;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '-') {
      rebuilt.push_back(text[i++]);
      continue;
    }
    // find_first_not_of gives npos when the run reaches the end of the text, and min turns that
    // into the text size.
    const size_t run_end = std::min(text.find_first_not_of('-', i), text.size());
    const absl::string_view run(text.data() + i, run_end - i);
    // In "1-2" the run at index 1 has a digit on both sides and is kept, while "a--b" becomes "a
    // -- b".
    const bool between_digits = i > 0 && IsDigitAt(text, i - 1) && IsDigitAt(text, run_end);
    if (i == 0 || run_end == text.size() || between_digits) {
      absl::StrAppend(&rebuilt, run);
    } else {
      absl::StrAppend(&rebuilt, " ", run, " ");
    }
    i = run_end;
  }
  if (rebuilt.find(' ') != std::string::npos) {
    TextToTokens(rebuilt, new_tokens);
  } else {
    VLOG(1) << "No match for hyphens: " << text;
  }
}

REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocUPP1HyphenSplitter);

}  // namespace universal_preprocessor
}  // namespace nlp
