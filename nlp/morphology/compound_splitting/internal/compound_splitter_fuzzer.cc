// A compound-splitting model and a text from arbitrary bytes: the first two bytes give the
// model's length (little-endian), the model's bytes follow, and the rest (at most 512 bytes) is
// the text. A model that parses and builds must split any text without failing, and must leave
// the text of a language it lacks unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/morphology/compound_splitting/internal/compound_splitter.h"
#include "nlp/morphology/compound_splitting/internal/compound_splitting.pb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t model_size = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
  const std::string model_bytes(reinterpret_cast<const char*>(data) + 2, model_size);
  const size_t text_size = std::min<size_t>(size - 2 - model_size, 512);
  const std::string text(reinterpret_cast<const char*>(data) + 2 + model_size, text_size);

  nlp::CompoundVocabularies model;
  if (!model.ParseFromString(model_bytes)) return 0;
  auto splitter = CompoundSplitter::Create(model);
  if (!splitter.ok()) return 0;
  for (const nlp::CompoundVocabulary& vocabulary : model.vocabulary()) {
    const auto language = static_cast<i18n::languages::Language>(vocabulary.language());
    std::string rewritten = text;
    CompoundSplitterOptions options;
    options.attach_joint_morphemes = vocabulary.language() % 2 == 0;
    (*splitter)->SplitAndReplace(language, options, &rewritten);
    std::vector<std::string> parts;
    std::vector<std::string> lemmas;
    std::vector<std::string> joints;
    (*splitter)->Split(text, language, options, &parts, &lemmas, &joints);
  }
  if (!(*splitter)->IsSupportedLanguage(i18n::languages::UNKNOWN_LANGUAGE)) {
    std::string unchanged = text;
    CHECK(!(*splitter)->SplitAndReplace(i18n::languages::UNKNOWN_LANGUAGE, &unchanged));
    CHECK(unchanged == text);
  }
  return 0;
}
