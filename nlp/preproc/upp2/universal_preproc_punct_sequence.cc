#include "nlp/preproc/upp2/universal_preproc_punct_sequence.h"

#include <cstring>
#include <utility>

#include "absl/log/log.h"
#include "absl/strings/match.h"
#include "absl/strings/str_cat.h"
#include "nlp/preproc/upp2/rule_helpers.h"

namespace nlp {
namespace universal_preprocessor {

const char UniversalPreprocPunctSequence::kPuncts[] =
    "\\!\\@\\#\\$\\%\\^\\&\\*\\(\\)\\_\\-\\+\\=\\[\\{\\]\\}\\;\\:\\'\\<\\,\\.\\>\\?\\/\\\\\\\"";

namespace {

// Whether three bytes in a row are ASCII punctuation of kPuncts (the backslashes there quote
// the characters and are themselves one of them): without that the expression cannot match.
bool HasThreeInARow(absl::string_view text) {
  int run = 0;
  for (char c : text) {
    const bool punct =
        c != '\0' && std::strchr(UniversalPreprocPunctSequence::kPuncts, c) != nullptr;
    run = punct ? run + 1 : 0;
    if (run == 3) return true;
  }
  return false;
}

}  // namespace

absl::Status UniversalPreprocPunctSequence::Initialize(absl::string_view /*options*/) {
  auto sequence = rule_internal::Compile(absl::StrCat("([", kPuncts, "]{3,})"));
  if (!sequence.ok()) return sequence.status();
  sequence_ = *std::move(sequence);
  return absl::OkStatus();
}

void UniversalPreprocPunctSequence::Tokenize(
    i18n::languages::Language /*language*/, const std::list<Token>& /*tokens*/,
    const std::list<Token>::const_iterator& current, std::vector<Token>* new_tokens) const {
  const std::string& text = current->text();
  if (absl::StrContains(text, "://")) {
    VLOG(1) << GetShortName() << " skip entry: " << text;
    return;
  }
  if (!HasThreeInARow(text)) return;
  std::string replaced = text;
  if (!rule_internal::ReplaceFirst(*sequence_, " \\1 ", &replaced)) return;
  TextToTokens(replaced, new_tokens);
  if (new_tokens->size() == 1) new_tokens->clear();
}

REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocPunctSequence);

}  // namespace universal_preprocessor
}  // namespace nlp
