#include "nlp/preproc/upp2/universal_preproc_final_punct.h"

#include <cstring>
#include <utility>

#include "absl/log/log.h"
#include "absl/strings/str_cat.h"
#include "nlp/preproc/upp2/rule_helpers.h"

namespace nlp {
namespace universal_preprocessor {

const char UniversalPreprocFinalPunct::kPuncts[] = "!,;:.?";

absl::Status UniversalPreprocFinalPunct::Initialize(absl::string_view /*options*/) {
  const std::string quoted = RE2::QuoteMeta(kPuncts);
  auto word_punct =
      rule_internal::Compile(absl::StrCat("([^", quoted, "])([", quoted, "]{1,2}$)"));
  if (!word_punct.ok()) return word_punct.status();
  auto abbreviation_punct =
      rule_internal::Compile(absl::StrCat("([^", quoted, "]\\.)([\\!\\?\\,])$"));
  if (!abbreviation_punct.ok()) return abbreviation_punct.status();
  word_punct_ = *std::move(word_punct);
  abbreviation_punct_ = *std::move(abbreviation_punct);
  return absl::OkStatus();
}

namespace {

bool IsPunct(char c) {
  return c != '\0' && std::strchr(UniversalPreprocFinalPunct::kPuncts, c) != nullptr;
}

}  // namespace

// The expressions' answer where the character before the final punctuation is ASCII and the
// token has no blanks or line breaks (the common case); false where the expressions must decide.
// Both need a character outside kPuncts before one or two final punctuation characters:
// abbreviation_punct_ takes ".!", ".?" and ".," and cuts before the last one, word_punct_ cuts
// before all of them.
bool UniversalPreprocFinalPunct::SplitByHand(const std::string& text,
                                             std::vector<Token>* new_tokens) const {
  if (text.find_first_of(" \n") != std::string::npos) return false;
  size_t run = 0;
  while (run < text.size() && IsPunct(text[text.size() - 1 - run])) ++run;
  if (run == 0 || run == text.size()) return true;  // no match
  if (static_cast<unsigned char>(text[text.size() - 1 - run]) >= 0x80) return false;
  if (run > 2) return true;  // no match
  const bool abbreviation =
      run == 2 && text[text.size() - 2] == '.' && std::strchr("!?,", text.back()) != nullptr;
  const size_t cut = abbreviation ? 1 : run;
  new_tokens->emplace_back(absl::string_view(text).substr(0, text.size() - cut));
  new_tokens->emplace_back(absl::string_view(text).substr(text.size() - cut));
  return true;
}

void UniversalPreprocFinalPunct::Tokenize(
    i18n::languages::Language /*language*/, const std::list<Token>& /*tokens*/,
    const std::list<Token>::const_iterator& current, std::vector<Token>* new_tokens) const {
  const std::string& text = current->text();
  if (text.empty()) return;
  // The punctuation bytes; the NUL byte passes as well.
  const absl::string_view quick_bytes(kPuncts, sizeof(kPuncts));
  if (quick_bytes.find(text.back()) == absl::string_view::npos) return;

  if (SplitByHand(text, new_tokens)) return;
  std::string replaced = text;
  if (!rule_internal::ReplaceFirst(*abbreviation_punct_, "\\1 \\2", &replaced) &&
      !rule_internal::ReplaceFirst(*word_punct_, "\\1 \\2", &replaced)) {
    VLOG(1) << "No final punct match for: " << text;
    return;
  }
  TextToTokens(replaced, new_tokens);
  // Two pieces, unless the token carried spaces of its own: then it is left alone.
  if (new_tokens->size() != 2) {
    LOG(ERROR) << GetShortName() << ": expected 2 tokens for '" << text << "', got "
               << new_tokens->size();
    new_tokens->clear();
  }
}

REGISTER_NLP_COMPONENT(UniversalPreprocComponent, UniversalPreprocFinalPunct);

}  // namespace universal_preprocessor
}  // namespace nlp
