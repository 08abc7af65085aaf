// The token expander manager's chained expansion: ManagerIterator::Reset over an INITIAL
// expander (each token to 4 candidates) followed by a FUZZY one (each candidate to 3 variants),
// with every result read.
#include <cstdint>
#include <memory>
#include <vector>

#include "absl/log/check.h"
#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/in_memory_token_expander.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/token_expander_manager.h"
#include "testing/token_expander_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr uint64_t kTokens = 10000;

// Built once: two in-memory expanders enrolled as data, a setting naming both, and a manager
// loaded from it.
struct Fixture {
  DataManager data_manager;
  SettingManager setting_manager;
  std::unique_ptr<TokenExpanderManager> manager;

  void Enroll(const char* id, const TokenExpanderInterface& expander) {
    CHECK(data_manager.EnrollData(
        id, DataInfo(proto::TOKEN_EXPANDER_DICTIONARY_DATA,
                     token_expander_testing::ChunkOf(
                         token_expander_testing::NamedImageOf(expander)))));
  }

  Fixture() {
    std::vector<TokenExpanderBuilderInterface::Entry> initials;
    std::vector<TokenExpanderBuilderInterface::Entry> fuzzy;
    // Token t gets initials (4t+k) mod kTokens at -0.5k for k 1 to 4, and variants (t+17k) mod
    // kTokens at -k for k 1 to 3. E.g. token 2 gives 9, 10, 11, 12, and 9 gives 26, 43, 60.
    for (uint64_t token = 0; token < kTokens; ++token) {
      TokenExpanderBuilderInterface::Entry entry{token, {}, {}};
      for (uint64_t k = 1; k <= 4; ++k) {
        entry.target_ids.push_back((token * 4 + k) % kTokens);
        entry.scores.push_back(-0.5f * static_cast<float>(k));
      }
      initials.push_back(entry);
      TokenExpanderBuilderInterface::Entry variants{token, {}, {}};
      for (uint64_t k = 1; k <= 3; ++k) {
        variants.target_ids.push_back((token + 17 * k) % kTokens);
        variants.scores.push_back(-1.0f * static_cast<float>(k));
      }
      fuzzy.push_back(variants);
    }
    Enroll("initial", InMemoryTokenExpander(proto::INITIAL, 26, -1, false, initials));
    // The fuzzy expander keeps unmatched tokens, unlike the initial one.
    Enroll("fuzzy", InMemoryTokenExpander(proto::FUZZY, 26, -1, true, fuzzy));
    proto::DataIdList setting;
    setting.add_data_id("initial");
    setting.add_data_id("fuzzy");
    CHECK(setting_manager.EnrollSetting("engine", "user", proto::TOKEN_EXPANDER_DATA_SETTING,
                                        setting.SerializeAsString()));
    manager = std::make_unique<TokenExpanderManager>(&data_manager, &setting_manager, "engine",
                                                     "user");
    // The first load happens here; the CHECK below stops the run if either expander is missing.
    manager->RefreshData();
    CHECK(manager->IsExpanderSupported(proto::INITIAL) &&
          manager->IsExpanderSupported(proto::FUZZY));
  }
};

void BM_InitialThenFuzzyReset(benchmark::State& state) {
  // Built on the first run and kept for the rest of the process, so setup stays outside the timed
  // loop.
  static Fixture* fixture = new Fixture();
  const proto::TokenExpansionType kTypes[] = {proto::INITIAL, proto::FUZZY};
  // One iterator serves every iteration, so the timing covers Reset and the walk, not GetIterator.
  std::unique_ptr<TokenExpanderInterface::Iterator, TokenExpanderIteratorDeleter> it(
      fixture->manager->GetIterator(kTypes));
  TokenValue token;
  TokenValue value;
  float score = 0.0f;
  int64_t results = 0;
  for (auto _ : state) {
    // The token changes each iteration and wraps within kTokens ids.
    token.id = (token.id + 7919) % kTokens;
    // Each token fans out to its initials, then to their variants, merged in the iterator's map.
    it->Reset(token);
    for (; !it->Done(); it->Next()) {
      it->Get(&value, &score);
      ++results;
    }
  }
  benchmark::DoNotOptimize(results);
  // One token is expanded per iteration; results only keeps the walk from being optimized away.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InitialThenFuzzyReset);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
