// Fuzzes UniversalPreprocessor2 on text an app passes in: the first byte chooses the language and
// whether the default todo or the offline one applies, the rest is the text. Every token must be
// a span of the input at its offsets, or one the preprocessor reported as not mappable back
// (offset -1).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/preproc/upp2/universal_preprocessor2.h"

namespace {

using nlp::universal_preprocessor::Token;
using nlp::universal_preprocessor::UniversalPreprocessor2;

constexpr i18n::languages::Language kLanguages[] = {
    i18n::languages::UNKNOWN_LANGUAGE, i18n::languages::ENGLISH, i18n::languages::JAPANESE,
    i18n::languages::CHINESE, i18n::languages::GERMAN, i18n::languages::MALAYALAM};

constexpr const char kOfflineTodo[] =
    "left:finalpunct:emoticons:right:punctseq:symboldquot:symbolbrack:units:num:symbolsep:"
    "symbolmisc:symbolcons:contractions_light:dates:lumo_segment:";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const i18n::languages::Language language = kLanguages[data[0] % 6];
  const bool offline = (data[0] / 6) % 2 == 1;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const UniversalPreprocessor2* upp = UniversalPreprocessor2::GetSingleton();
  std::vector<Token> tokens;
  if (offline) {
    upp->Tokenize(language, kOfflineTodo, text, &tokens);
  } else {
    upp->Tokenize(language, text, &tokens);
  }
  for (const Token& token : tokens) {
    if (token.GetBegin() == -1 || token.GetEnd() == -1) continue;
    CHECK_LE(0, token.GetBegin());
    CHECK_LE(token.GetBegin(), token.GetEnd());
    CHECK_LE(token.GetEnd(), static_cast<int>(text.size()));
    CHECK_EQ(token.text(), text.substr(token.GetBegin(), token.GetEnd() - token.GetBegin()));
  }
  std::string normalized = text;
  UniversalPreprocessor2::Normalize(language, &normalized, nullptr, false);
  return 0;
}
