// Arbitrary translated text through the selector, for every language, and through the
// Polynesian postprocessor, which no language reaches through the selector. The first two bytes
// choose the language and the flags; the rest, up to the first NUL, is the target text, and the
// bytes after it the source text. Text set from a string has no empty tokens, so every
// postprocessor must keep the token count and the selector must answer OK.
#include <cstddef>
#include <cstdint>

#include "absl/log/check.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/postproc/legacy/polynesian_postprocessing.h"
#include "nlp/postproc/legacy/postprocessor_selector.h"
#include "nlp/preproc/internal/preproc_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int choice = data[0] | (data[1] << 8);
  const auto language =
      static_cast<i18n::languages::Language>(choice % i18n::languages::NUM_LANGUAGES);
  const bool partial = (choice & 0x4000) != 0;
  const bool headline = (choice & 0x8000) != 0;
  absl::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const size_t nul = rest.find('\0');
  const absl::string_view target = rest.substr(0, nul);
  const absl::string_view source =
      nul == absl::string_view::npos ? absl::string_view() : rest.substr(nul + 1);

  const auto* selector =
      nlp::legacy_postproc::PostProcessorSelector::GetSingletonPostProcessorSelector();
  PreProcText text;
  const absl::Status status =
      selector->PostProcessString(language, target, source, partial, headline, &text);
  CHECK(status.ok()) << status;
  text.GetRawString(" ", "\n");

  static const auto* const hawaiian =
      new nlp::legacy_postproc::PolynesianPostProcessor(i18n::languages::HAWAIIAN);
  PreProcText okina_text(target);
  CHECK(hawaiian->PostProcess(i18n::languages::HAWAIIAN, source, partial, headline, &okina_text)
            .ok());
  okina_text.GetRawString(" ", "\n");
  return 0;
}
