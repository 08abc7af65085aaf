// Arbitrary translated text through the Latin and CJK postprocessors and the helpers they use.
// The first byte chooses the language and the flags; the rest, up to the first NUL, is the target
// text, and the bytes after it the source text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/postproc/internal/ascii_utf8_utils.h"
#include "nlp/postproc/internal/postproc_utilities.h"
#include "nlp/postproc/legacy/cjk_postprocessing.h"
#include "nlp/postproc/legacy/latin_postprocessing.h"
#include "nlp/postproc/legacy/titlecase.h"
#include "nlp/preproc/internal/char_classes.h"
#include "nlp/preproc/internal/preproc_text.h"
#include "nlp/preproc/internal/unicode_normalizer.h"

namespace {

using nlp::legacy_postproc::CJKPostProcessor;
using nlp::legacy_postproc::LatinPostProcessor;

class MappedCJKPostProcessor : public CJKPostProcessor {
 public:
  MappedCJKPostProcessor() : CJKPostProcessor(i18n::languages::JAPANESE, true) {
    ascii_to_utf8_map_ = nlp::ASCIIUTF8Utils::JapaneseAsciiToUTF8Map();
  }
};

constexpr i18n::languages::Language kLanguages[] = {
    i18n::languages::ENGLISH, i18n::languages::ROMANIAN, i18n::languages::TURKISH,
    i18n::languages::AFRIKAANS};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  absl::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t nul = rest.find('\0');
  const absl::string_view target = rest.substr(0, nul);
  const absl::string_view source =
      nul == absl::string_view::npos ? absl::string_view() : rest.substr(nul + 1);
  const bool partial = (selector & 4) != 0;

  CharClasses::IsPunctuation(target);
  nlp::PostprocUtilities::StartsWithLowerCase(source);
  nlp::PostprocUtilities::IsPunctuation(target);
  nlp::UnicodeNormalizer::NormalizeString(target);

  const LatinPostProcessor latin(kLanguages[selector & 3]);
  PreProcText latin_text(target);
  CHECK(latin.PostProcess(latin.GetLanguage(), source, partial, false, &latin_text).ok());
  latin_text.GetRawString(" ", "\n");

  // Passes other than the Latin rebuild keep the number of tokens.
  const MappedCJKPostProcessor cjk;
  PreProcText cjk_text(target);
  const int tokens = cjk_text.NTokens();
  CHECK(cjk.PostProcess(cjk.GetLanguage(), source, partial, false, &cjk_text).ok());
  CHECK_EQ(cjk_text.NTokens(), tokens);
  cjk_text.GetRawString(" ", "\n");

  PreProcText title_text(target);
  nlp::legacy_postproc::TitleCase().Process(&title_text);
  CHECK_EQ(title_text.NTokens(), tokens);
  return 0;
}
