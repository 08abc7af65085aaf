// Speed of composing typed jamo: each iteration offers 20 jamo one vertex at a time (Add, then
// PrepareEntries and reading the syllable ending there), as the token decoder does while typing.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/storage/korean_sm_token_dictionary.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

std::string Cp(int32_t cp) { return KoreanDataUtils::CodePointToString(cp); }

void BM_AddAndPrepareEntriesPerJamo(benchmark::State& state) {
  const KoreanSMTokenDictionary dictionary(
      1, 26, proto::KoreanSMTokenDictionaryMetaData::GENERAL,
      {{{Cp(0x1100), Cp(0x1100)}, Cp(0x1101)},
       {{Cp(0x1169), Cp(0x1161)}, Cp(0x116A)},
       {{Cp(0x11A8), Cp(0x11BA)}, Cp(0x11AA)}});
  // 한국어를 과감히 입력: compatibility letters as typed, 20 jamo.
  const std::vector<std::string> jamo = {
      Cp(0x314E), Cp(0x314F), Cp(0x3134), Cp(0x3131), Cp(0x315C), Cp(0x3131), Cp(0x3147),
      Cp(0x3153), Cp(0x3139), Cp(0x3161), Cp(0x3139), Cp(0x3131), Cp(0x3157), Cp(0x314F),
      Cp(0x3141), Cp(0x314F), Cp(0x3131), Cp(0x314E), Cp(0x3163), Cp(0x3147)};
  std::vector<TokenDictionaryBFSIterator::TokenDictBFSIteratorInput> inputs(jamo.size());
  for (size_t i = 0; i < jamo.size(); ++i) {
    inputs[i].start = static_cast<int32_t>(i);
    inputs[i].end = static_cast<int32_t>(i + 1);
    inputs[i].text = jamo[i];
    inputs[i].type = NORMAL_INPUT;
  }
  std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter> it(
      dictionary.GetBFSIterator());
  TokenValue value;
  for (auto _ : state) {
    it->ResetFrom(0);
    for (const auto& input : inputs) {
      it->Add(input);
      for (it->PrepareEntries(input.end); !it->Done(); it->Next()) {
        benchmark::DoNotOptimize(it->GetTokenValue(&value));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(inputs.size()));
}
BENCHMARK(BM_AddAndPrepareEntriesPerJamo);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
