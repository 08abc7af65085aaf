// Arbitrary bytes as the option string of a decompounder: Initialize either fails with a status
// or yields a component that annotates any segment without failing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "absl/strings/string_view.h"
#include "nlp/preproc/internal/preproc_decompounder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view options(reinterpret_cast<const char*>(data), size);
  nlp::PreprocDecompounder decompounder;
  if (!decompounder.Initialize(options).ok()) return 0;
  CHECK_EQ(decompounder.GetMode(), nlp::PREPROC_ANNOTATE);
  for (int language = 0; language < 8; ++language) {
    nlp::Segment segment;
    segment.add_token()->set_surface("Haustür  Arbeitszeit");
    segment.add_token()->set_surface(std::string(options.substr(0, 64)));
    nlp::AnnotatableSegment view(&segment);
    const nlp::ExtendedPreprocOptions preproc_options(
        static_cast<i18n::languages::Language>(language));
    CHECK(decompounder.Annotate(preproc_options, {&view}).ok());
    CHECK_EQ(segment.token_size(), 2);
  }
  return 0;
}
