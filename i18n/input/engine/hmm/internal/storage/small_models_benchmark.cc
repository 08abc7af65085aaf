// The blacklist's flag lookup (a fingerprint and up to four filter probes) and the polyphone
// dictionary's generation score (a scan of one word's records), in lookups per second.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "benchmark/benchmark.h"
#include "i18n/input/engine/hmm/internal/storage/base_polyphone_word_dictionary.h"
#include "i18n/input/engine/hmm/internal/storage/bloom_filter_blacklist.h"
#include "i18n/input/engine/hmm/internal/storage/polyphone_word_dictionary.pb.h"
#include "i18n/input/engine/lib/internal/existence_filter.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "util/hash/fingerprint2011.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

// Number of listed words; every filter is sized for all of them, whatever its stride.
constexpr int kBlacklistedWords = 10000;

// Multiplying i by 7919 modulo the prime 1000003 gives scattered suffixes that stay distinct for
// any count below 1000003; i = 2 gives 15838. "ok" and "bad" words share the numbers but not the
// prefix.
std::vector<std::string> Words(const char* prefix, int count) {
  std::vector<std::string> words;
  for (int i = 0; i < count; ++i) words.push_back(absl::StrCat(prefix, i * 7919 % 1000003));
  return words;
}

// Sized for every word at a 0.001 false-positive target, but only every stride-th word is
// inserted. Stride 3 over 10000 words inserts 3334.
std::unique_ptr<ExistenceFilter> FilterOf(const std::vector<std::string>& words, int stride) {
  auto filter = std::make_unique<ExistenceFilter>();
  filter->InitializeWithOptimalParameters(static_cast<int>(words.size()), 0.001);
  for (size_t i = 0; i < words.size(); i += stride) {
    filter->Insert(Fingerprint2011(words[i].data(), words[i].size()));
  }
  return filter;
}

void BM_GetSensitiveFlag(benchmark::State& state) {
  const std::vector<std::string> listed = Words("bad", kBlacklistedWords);
  BloomFilterBlacklist blacklist;
  // The four filters hold every word, every second, every third and every fifth word.
  blacklist.InitializeWithFilters(FilterOf(listed, 1), FilterOf(listed, 2), FilterOf(listed, 3),
                                  FilterOf(listed, 5));
  // Half the queries are listed words, half are not.
  std::vector<std::string> queries = Words("ok", 512);
  const std::vector<std::string> hits = Words("bad", 512);
  queries.insert(queries.end(), hits.begin(), hits.end());
  // Cycles through the 1024 queries so that the hit and miss mix stays fixed across iterations.
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(blacklist.GetSensitiveFlag(queries[i++ % queries.size()]));
  }
}
BENCHMARK(BM_GetSensitiveFlag);

template <typename Int>
void Append(Int value, std::string* bytes) {
  // Appends the value's bytes in host byte order and at its own width.
  bytes->append(reinterpret_cast<const char*>(&value), sizeof(value));
}

MemoryChunk ChunkOf(const std::string& bytes) {
  MemoryChunk chunk;
  // The copy result is ignored; an empty chunk would only show up when the dictionary is built.
  memory_chunk_utils::ResizeAndCopy(bytes.data(), bytes.size(), 0, &chunk);
  return chunk;
}

// 200 polyphone words with `records` context records each, over 4 tokens per word.
std::unique_ptr<BasePolyphoneWordDictionary> PolyphoneDictionary(int records) {
  constexpr int kCharacters = 200;
  std::string characters;
  std::string words;
  std::string tokens;
  for (int c = 0; c < kCharacters; ++c) {
    // Each character record holds its id (1000 upward), the index of its first word record and the
    // byte offset of its tokens.
    Append<int32_t>(1000 + c, &characters);
    Append<int32_t>(c * records, &characters);
    Append<int32_t>(static_cast<int32_t>(tokens.size()), &characters);
    // Four 8-byte tokens per character, such as "tok0xxxx".
    for (int t = 0; t < 4; ++t) tokens += absl::StrCat("tok", t, "xxxx").substr(0, 8);
    for (int r = 0; r < records; ++r) {
      // Each record holds a token number from 0 to 3, three context ids r, r+1 and r+2, and a
      // final number, 100 + r.
      Append<uint32_t>(r % 4, &words);
      Append<int32_t>(r, &words);
      Append<int32_t>(r + 1, &words);
      Append<int32_t>(r + 2, &words);
      Append<uint32_t>(100 + r, &words);
    }
  }
  proto::PolyphoneWordDictionaryMetaData metadata;
  metadata.set_character_count(kCharacters);
  metadata.set_word_count(kCharacters * records);
  return std::make_unique<BasePolyphoneWordDictionary>(metadata, ChunkOf(characters),
                                                       ChunkOf(words), ChunkOf(tokens));
}

void BM_GetGenerationScore(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const auto dictionary = PolyphoneDictionary(records);
  // The context of the last record, with its token: the whole range is scanned.
  const int r = records - 1;
  const std::vector<int32_t> context = {r, r + 1, r + 2};
  const std::string token = absl::StrCat("tok", r % 4, "xxxx").substr(0, 8);
  int32_t word = 1000;
  for (auto _ : state) {
    benchmark::DoNotOptimize(dictionary->GetGenerationScore(word, token, 0, -1.0f, context));
    // Cycles through the 200 ids 1000 to 1199 so that every character's records are used in turn.
    word = word == 1199 ? 1000 : word + 1;
  }
}
// Four and thirty-two records per character, to show how the score cost grows with the scan
// length.
BENCHMARK(BM_GetGenerationScore)->Arg(4)->Arg(32);

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
