// Word lookups of a 50,000-word vocabulary (a loaded image, policies 0 and 1, and class names)
// in lookups per second.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

constexpr int kWords = 50000;

// Each word is "w" followed by i * 7919 % 1000003. The product stays below 2^31 for i < 50000, and
// since 1000003 is prime and does not divide 7919, the 50000 words are distinct. For example, i =
// 200 gives 1583800 % 1000003 = 583797, so "w583797".
std::vector<std::string> Words() {
  std::vector<std::string> words;
  for (int i = 0; i < kWords; ++i) words.push_back(absl::StrCat("w", i * 7919 % 1000003));
  return words;
}

// A table built with `policy`, persisted and loaded back, as a reader would hold it.
std::unique_ptr<WordIDTable> LoadedTable(uint32_t policy, MemoryChunk* image) {
  // Slots 0 to 5 take ids 0 to 5. The class range is 150010 to 151009 (1000 ids), just above the
  // highest word id: 50005 under policy 0, 6 + 3 * 49999 = 150003 under policy 1.
  WordIDTable built(/*with_class_ids=*/true);
  for (int type = 0; type < 6; ++type) built.SetSpecialWordID(type, type);
  // Word ids stay below 6 + 3 * kWords (policy 1 spreads them out); classes lie above.
  built.SetSpecialWordID(WordIDTable::FIRST_CLASS_ID, 3 * kWords + 10);
  built.SetSpecialWordID(WordIDTable::LAST_CLASS_ID, 3 * kWords + 1009);
  const std::vector<std::string> words = Words();
  bool ok = false;
  // Policy 0 numbers the trie keys from 6. Otherwise each word i gets 6 + 3i through explicit
  // pairs, so the mapped policy has non-contiguous ids.
  if (policy == WordIDTable::CONSECUTIVE_WORD_IDS) {
    ok = built.SetWords(6, words);
  } else {
    std::vector<std::pair<std::string, uint32_t>> pairs;
    for (int i = 0; i < kWords; ++i) pairs.emplace_back(words[i], 6 + 3 * i);
    ok = built.SetWordsWithID(pairs);
  }
  MemoryChunkStoragePersister persister(image);
  // Any failure to set words, persist or load returns null, and the benchmark then skips with an
  // error.
  if (!ok || !built.Persist(&persister)) return nullptr;
  auto table = std::make_unique<WordIDTable>(true);
  if (!table->LoadFromMemoryChunk(*image, "").ok()) return nullptr;
  return table;
}

void BM_GetWordId(benchmark::State& state) {
  MemoryChunk image;
  // The benchmark argument selects the word id policy.
  std::unique_ptr<WordIDTable> table = LoadedTable(static_cast<uint32_t>(state.range(0)), &image);
  if (table == nullptr) {
    state.SkipWithError("the table did not build or load");
    return;
  }
  const std::vector<std::string> words = Words();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table->GetWordId(words[i]));
    // A stride of 7 is coprime with 50000, so every word is visited once before any repeats, and
    // the lookups do not just walk the trie in list order.
    i = (i + 7) % words.size();
  }
  // One lookup per iteration, so the reported rate is lookups per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetWordId)->Arg(WordIDTable::CONSECUTIVE_WORD_IDS)->Arg(WordIDTable::MAPPED_WORD_IDS);

void BM_GetWordIdOfClassName(benchmark::State& state) {
  MemoryChunk image;
  std::unique_ptr<WordIDTable> table = LoadedTable(WordIDTable::CONSECUTIVE_WORD_IDS, &image);
  if (table == nullptr) {
    state.SkipWithError("the table did not build or load");
    return;
  }
  std::vector<std::string> names;
  // Indices 0, 37, ..., 962 (27 names), all inside the 1000-id class range, so each resolves to
  // 150010 plus its index.
  for (int i = 0; i < 1000; i += 37) names.push_back(absl::StrCat(WordIDTable::kWordClassPrefix, i));
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table->GetWordId(names[i]));
    i = (i + 1) % names.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetWordIdOfClassName);

void BM_GetWordString(benchmark::State& state) {
  MemoryChunk image;
  std::unique_ptr<WordIDTable> table = LoadedTable(static_cast<uint32_t>(state.range(0)), &image);
  if (table == nullptr) {
    state.SkipWithError("the table did not build or load");
    return;
  }
  std::vector<uint32_t> ids;
  // Collecting the ids through GetWordId makes the same loop valid for both policies.
  for (const std::string& word : Words()) ids.push_back(table->GetWordId(word));
  std::string text;
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(table->GetWordString(ids[i], &text));
    i = (i + 7) % ids.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetWordString)
    ->Arg(WordIDTable::CONSECUTIVE_WORD_IDS)
    ->Arg(WordIDTable::MAPPED_WORD_IDS);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
