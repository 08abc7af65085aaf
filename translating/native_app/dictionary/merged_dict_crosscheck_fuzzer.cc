// Runs the cross-check over one fuzzed dictionary file: the first byte picks the direction, the
// rest is the file. Whatever the bytes, the cross-check must answer without reading outside the
// file, and a state it accepts must be complete.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "absl/log/check.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "translating/native_app/dictionary/merged_dict_model_factory.h"
#include "translating/native_app/dictionary/merged_dict_crosscheck.h"

namespace md = translating::native_app::mergeddict;

namespace {

// Builds an empty preprocessor: the component list is the same for every input, and building the
// real components on every run would only slow the search down.
class FuzzModelFactory : public md::MergedDictModelFactory {
 public:
  std::unique_ptr<nlp::ExtendedPreprocessor> CreatePreprocessor(
      const std::string& /*spec*/) const override {
    return std::make_unique<nlp::ExtendedPreprocessor>("", "", "", "", false, false);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool spanish_source = data[0] & 1;
  // Aligned copy of the exact size, so that reads past the end are caught.
  const size_t file_size = size - 1;
  std::unique_ptr<uint64_t[]> storage(new uint64_t[file_size / 8 + 1]);
  uint8_t* file = reinterpret_cast<uint8_t*>(storage.get());
  std::memcpy(file, data + 1, file_size);

  static const FuzzModelFactory* factory = new FuzzModelFactory;
  md::MergedDictState state;
  md::InitMergedDict(spanish_source ? "es" : "en", spanish_source ? "en" : "es", "", "", "", "",
                     "", "/nonexistent-package-directory", &state);
  state.model_factory = factory;
  state.files.push_back({file, static_cast<uint32_t>(file_size)});
  if (md::InitAndCrosscheckLoadedDict(&state)) {
    CHECK(state.src_encoding != nullptr && state.trg_encoding != nullptr);
    CHECK(!state.src_words.empty() && !state.trg_segments.empty());
    CHECK(state.preprocessor != nullptr);
  }
  return 0;
}
