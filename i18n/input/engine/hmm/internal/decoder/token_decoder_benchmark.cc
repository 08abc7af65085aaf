// DecodeFrom per appended character: a 30-character chain typed one character at a time, each
// append decoded from its new vertex, through a forward token dictionary of 5,000 keys.
#include <cstdint>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/bfs_token_decoder.h"
#include "i18n/input/engine/hmm/internal/decoder/token_decoder.h"
#include "testing/forward_token_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr int kKeys = 5000;
constexpr int kChainLength = 30;

// Keys of one to four letters of a small alphabet, so that most chain positions start and
// continue many keys.
const ForwardTokenDictionary& Dictionary() {
  static const ForwardTokenDictionary* const dictionary = [] {
    std::mt19937 random(7);
    std::set<std::string> keys;
    while (static_cast<int>(keys.size()) < kKeys) {
      std::string key(1 + random() % 4, 'a');
      for (char& c : key) c = static_cast<char>('a' + random() % 12);
      keys.insert(key);
    }
    forward_token_dictionary_testing::ForwardRows rows;
    uint64_t code = 1;
    for (const std::string& key : keys) rows.push_back({key, {{(uint64_t{1} << 29) | code++}}});
    proto::ForwardTokenDictionaryMetaData meta;
    meta.set_category(1);
    meta.set_language(26);
    return forward_token_dictionary_testing::BuildForwardTokenDictionary(rows, meta).release();
  }();
  return *dictionary;
}

template <typename Decoder>
void BM_DecodeFromPerAppendedCharacter(benchmark::State& state) {
  std::mt19937 random(11);
  std::string chain(kChainLength, 'a');
  for (char& c : chain) c = static_cast<char>('a' + random() % 12);

  InputLattice input(8);
  SeparatorManager separators;
  LatticeBestPathToEndRecorder best(8);
  LatticeBestPathToEndRecorder scores(8);
  proto::TokenDecoderSetting token_setting;
  token_setting.set_enable_least_unknown_filter(true);
  Decoder decoder(input, separators, &best, &scores, token_setting);
  proto::DecoderSetting setting;
  setting.set_max_token_lattice_in_edges(16);
  decoder.ResetDecoderSetting(setting);
  decoder.SetTokenDictionary(&Dictionary());

  for (auto _ : state) {
    input.ResetFrom(0);
    for (int i = 0; i < kChainLength; ++i) {
      input.AddEdge(InputEdge(0.0f, 0.0f, NORMAL_INPUT, chain.substr(i, 1),
                              static_cast<int16_t>(i), static_cast<int16_t>(i + 1)));
      benchmark::DoNotOptimize(decoder.DecodeFrom(i + 1));
    }
    benchmark::DoNotOptimize(decoder.lattice().vertex_count());
  }
  state.SetItemsProcessed(state.iterations() * kChainLength);
}

BENCHMARK_TEMPLATE(BM_DecodeFromPerAppendedCharacter, TokenDecoder);
BENCHMARK_TEMPLATE(BM_DecodeFromPerAppendedCharacter, BFSTokenDecoder);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
