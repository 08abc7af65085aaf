// Arbitrary option strings and texts through the dictionary's preprocessing components. The
// first byte picks a component type, a todo and a language; the bytes up to the first newline
// are options for a new component of that type (which must be accepted or refused with a
// status), the rest is the text the dictionary's preprocessor runs the todo on. Whatever the
// input, a run that succeeds leaves every token's byte range inside its segment's user input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/components/component_factory.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "testing/dictionary_preproc_specs.h"

namespace {

constexpr const char* kTypes[] = {"PreprocUniversalPreprocessing", "PreprocB2A",
                                  "PreprocLowercaser", "PreprocAddPeriod"};
constexpr const char* kTodos[] = {"upp:b2a:lc:add_period30", "upp_noseg:lc:add_period150",
                                  "upp_charseg:lc", "upp"};
constexpr i18n::languages::Language kLanguages[] = {
    i18n::languages::ENGLISH, i18n::languages::TAMIL,  i18n::languages::TURKISH,
    i18n::languages::HINDI,   i18n::languages::CHINESE, i18n::languages::UNKNOWN_LANGUAGE,
    i18n::languages::BURMESE, i18n::languages::MANX};

const nlp::ExtendedPreprocessor& DictionaryPreprocessor() {
  static const auto* const preprocessor = new nlp::ExtendedPreprocessor(
      testing_util::kDictionaryPreprocSpecs, "", "", "", false, false);
  CHECK(preprocessor->status().ok()) << preprocessor->status();
  return *preprocessor;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t selector = data[0];
  absl::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t newline = rest.find('\n');
  const absl::string_view options = rest.substr(0, newline);
  const absl::string_view text =
      newline == absl::string_view::npos ? absl::string_view() : rest.substr(newline + 1);

  {
    nlp::PreprocComponentFactory factory;
    factory
        .CreateComponentWithStatus<nlp::ComponentWorkerSpec>(
            absl::StrCat(kTypes[selector % 4], "/fuzzed:", options), nullptr)
        .status()
        .IgnoreError();
  }

  nlp::ExtendedPreprocOptions call_options(kLanguages[(selector >> 4) % 8]);
  call_options.inference_mode = (selector & 0x80) != 0;
  std::vector<nlp::Segment> segments;
  const absl::Status status = DictionaryPreprocessor().PreprocessUsingText(
      call_options, kTodos[(selector >> 2) % 4], text, &segments);
  if (status.ok()) CHECK(nlp::PreprocUtilities::IsUserInputConsistent(segments));
  return 0;
}
