// Translates arbitrary bytes as a text over the sample dictionary, with the stand-in phrase
// decoders, in both directions, split into sentences and whole: the router must answer any text
// (invalid UTF-8 with INVALID_ARGUMENT and an empty translation) and never stop the process.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "testing/mergeddict/loaded_dictionary.h"
#include "testing/mergeddict/sample_dictionary.h"
#include "translating/native_app/dictionary/merged_dict_translation.h"

namespace md = translating::native_app::mergeddict;

namespace {

// Loads the sample dictionary for the pair and fills every `pbmt_decoders` slot with a default
// `LexiscopDecoder`, with the phrase-based path enabled, so a sentence routed there always finds a
// decoder; a failed load stops the process at the CHECK.
std::unique_ptr<testing_mergeddict::LoadedDictionary> LoadSample(const char* src,
                                                                 const char* trg) {
  std::unique_ptr<testing_mergeddict::LoadedDictionary> dict =
      testing_mergeddict::LoadedDictionary::Load(src, trg,
                                                 testing_mergeddict::WriteSampleDictionary());
  CHECK(dict != nullptr);
  md::MergedDictState& state = dict->state();
  state.is_pbmt_supported = true;
  for (auto& decoder : state.pbmt_decoders) {
    decoder = std::make_unique<LexiscopDecoder>(DecoderOptions());
  }
  return dict;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Inputs over 16384 bytes are skipped so that each run stays short.
  if (size > (1u << 14)) return 0;
  // Each direction is loaded once per process and released into a function-local static, so it
  // lives across all runs and is never freed.
  static testing_mergeddict::LoadedDictionary* const en_es = LoadSample("en", "es").release();
  static testing_mergeddict::LoadedDictionary* const es_en = LoadSample("es", "en").release();
  // The bytes are copied unchanged, so invalid UTF-8 and embedded NULs reach the router.
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (testing_mergeddict::LoadedDictionary* dict : {en_es, es_en}) {
    const md::MergedDictState& state = dict->state();
    for (const bool split : {false, true}) {
      std::string source_translit, translation, target_translit;
      translating::offline::service::ExecutionInfo info;
      md::LexiconItems lexicon;
      const absl::Status status =
          md::DoTranslate(state, state.src_lang_code, state.trg_lang_code, text, split,
                          &source_translit, &translation, &target_translit, &info, &lexicon);
      // Only INVALID_ARGUMENT has a rule to check (nothing is filled). Other codes such as
      // FAILED_PRECONDITION are accepted.
      if (status.code() == absl::StatusCode::kInvalidArgument) CHECK(translation.empty());
      std::vector<std::string> outputs;
      // The list form, with no pool and one decoder, must still give exactly one output per input,
      // even for the same text twice.
      md::DoTranslate(state, md::DecoderWorkerOption(nullptr, 1), state.src_lang_code,
                      state.trg_lang_code, split, {text, text}, &outputs);
      CHECK_EQ(outputs.size(), 2u);
    }
  }
  return 0;
}
