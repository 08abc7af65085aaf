// Fuzzes the rule components' readers of outside data: option strings of component specs and
// contraction-list texts, and then the configured component on token texts.
//
// Input: one byte choosing the component type, the option string up to the first line feed,
// then text that is read both as a contraction list and as tokens separated by spaces.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/str_split.h"
#include "absl/strings/string_view.h"
#include "nlp/preproc/upp2/universal_preproc_component.h"
#include "nlp/preproc/upp2/universal_preproc_component_factory.h"
#include "nlp/preproc/upp2/universal_preproc_contractions.h"

namespace {

using nlp::universal_preprocessor::Token;
using nlp::universal_preprocessor::UniversalPreprocComponent;
using nlp::universal_preprocessor::UniversalPreprocComponentFactory;

constexpr const char* kTypes[] = {
    "UniversalPreprocAmpersand",     "UniversalPreprocContractions",
    "UniversalPreprocDates",         "UniversalPreprocEmoticons",
    "UniversalPreprocFinalPunct",    "UniversalPreprocIdentity",
    "UniversalPreprocLeftOpenings",  "UniversalPreprocLongText",
    "UniversalPreprocNumbers",       "UniversalPreprocPlaceholder",
    "UniversalPreprocPunctSequence", "UniversalPreprocRightClosings",
    "UniversalPreprocSymbolSeparator", "UniversalPreprocTags",
    "UniversalPreprocUnits",         "UniversalPreprocUPP1HyphenSplitter",
};

void TokenizeEach(const UniversalPreprocComponent& component, absl::string_view text) {
  std::list<Token> tokens;
  tokens.emplace_back(text);
  for (absl::string_view piece : absl::StrSplit(text, ' ', absl::SkipEmpty())) {
    tokens.emplace_back(piece);
  }
  for (auto it = tokens.cbegin(); it != tokens.cend(); ++it) {
    std::vector<Token> new_tokens;
    component.Tokenize(i18n::languages::UNKNOWN_LANGUAGE, tokens, it, &new_tokens);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* type = kTypes[data[0] % (sizeof(kTypes) / sizeof(kTypes[0]))];
  const absl::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t line_end = input.find('\n');
  const absl::string_view options = input.substr(0, line_end);
  const absl::string_view text =
      line_end == absl::string_view::npos ? absl::string_view() : input.substr(line_end + 1);

  nlp::universal_preprocessor::UniversalPreprocContractions contractions;
  contractions.LoadContractionList(text).IgnoreError();

  UniversalPreprocComponentFactory factory;
  auto component = factory.CreateComponentWithStatus<nlp::ComponentWorkerSpec>(
      absl::StrCat(type, "/fuzz:", options), nullptr);
  if (component.ok()) TokenizeEach(**component, text);
  return 0;
}
