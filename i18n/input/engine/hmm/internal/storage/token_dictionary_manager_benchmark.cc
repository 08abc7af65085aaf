// The token dictionary manager's merged depth-first push over three trie members of one category
// (5,000 tokens each): push a token's text, read every match, pop.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/strings/str_cat.h"
#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/token_dictionary_manager.h"
#include "testing/token_dictionary_fixtures.h"
#include "testing/token_dictionary_manager_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr int kTokensPerMember = 5000;
constexpr int kMembers = 3;

std::string Text(int i) { return absl::StrCat("t", i * 7919 % 100003); }

struct Fixture {
  DataManager data_manager;
  SettingManager setting_manager;
  std::unique_ptr<TokenDictionaryManager> manager;

  Fixture() {
    proto::TokenDictionaryDataSetting setting;
    for (int member = 0; member < kMembers; ++member) {
      // Members share half of their texts, so that a push usually matches in two of them.
      std::vector<token_dictionary_testing::TokenEntry> tokens;
      for (int i = 1; i <= kTokensPerMember; ++i) {
        tokens.push_back({Text(i + member * kTokensPerMember / 2), static_cast<uint64_t>(i)});
      }
      const std::string id = absl::StrCat("member", member);
      CHECK(token_dictionary_testing::EnrollTrieTokenDictionary(&data_manager, id, tokens, 0,
                                                                member + 1));
      setting.add_data_id(id);
    }
    CHECK(setting_manager.EnrollSetting("engine", "user", proto::TOKEN_DICTIONARY_DATA_SETTING,
                                        setting.SerializeAsString()));
    manager = std::make_unique<TokenDictionaryManager>(&data_manager, &setting_manager, "engine",
                                                       "user", false);
    CHECK(manager->RefreshData());
  }
};

void BM_MergedDepthFirstPush(benchmark::State& state) {
  static Fixture* fixture = new Fixture();
  std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
      fixture->manager->GetIterator());
  std::vector<std::string> texts;
  for (int i = 1; i <= 2 * kTokensPerMember; i += 7) texts.push_back(Text(i));
  size_t next = 0;
  int64_t matches = 0;
  TokenValue value;
  for (auto _ : state) {
    if (it->PushSource(-1, 26, texts[next])) {
      for (; !it->Done(); it->Next()) {
        it->GetTokenValue(&value);
        ++matches;
      }
      it->Pop();
    }
    next = next + 1 == texts.size() ? 0 : next + 1;
  }
  benchmark::DoNotOptimize(matches);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MergedDepthFirstPush);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
