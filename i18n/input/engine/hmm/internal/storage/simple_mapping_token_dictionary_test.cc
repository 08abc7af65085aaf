/*
 * Tests drive SimpleMappingTokenDictionary through images built by the fixture helpers, most from
 * Image(), a three-character map of category 1. Load tests check the persist round trip and its
 * size, the answers of an uninitialised dictionary, and that a refused image leaves the old
 * contents in place. Query tests check single-character and synthetic multi-character tokens,
 * target pushes, and the decoding of encoded strings. Breadth-first tests check how inputs are
 * relayed per vertex, the refusal of target inputs, and case handling. The last tests check the
 * registered name and that concurrent synthetic draws never collide.
 */
#include "i18n/input/engine/hmm/internal/storage/simple_mapping_token_dictionary.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "testing/scoped_log_collector.h"
#include "testing/simple_mapping_token_dictionary_fixtures.h"
#include "util/coding/varint.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::simple_mapping_token_dictionary_testing::LoadedSimpleMapping;
using ::simple_mapping_token_dictionary_testing::LoadSimpleMapping;
using ::simple_mapping_token_dictionary_testing::SimpleMappingImage;
using ::simple_mapping_token_dictionary_testing::SimpleMappingMeta;
using ::testing::ElementsAre;
using Input = TokenDictionaryBFSIterator::TokenDictBFSIteratorInput;
using lib::lattice::EdgeStub;

// Synthetic ids carry bit 23. Category 1 puts a 1 in bit 29, and each mapped id below is that bit
// plus its code, for example 'a' maps to 0x20000101.
constexpr uint64_t kSource = uint64_t{1} << 23;
constexpr uint64_t kCategory1 = uint64_t{1} << 29;
constexpr uint64_t kIdA = kCategory1 | 0x101;
constexpr uint64_t kIdB = kCategory1 | 0x102;
constexpr uint64_t kIdBigA = kCategory1 | 0x103;

// The bytes Varint::Append32 writes for one value, used to build the encoded strings the
// dictionary should produce.
std::string VarintOf(uint32_t v) {
  std::string s;
  Varint::Append32(&s, v);
  return s;
}

// 'a' -> 0x101, 'b' -> 0x102, 'Q' -> 0x103; category 1, Hindi (35).
std::string Image(int32_t case_sensitive = 0) {
  // By default case_sensitive is 0, so pushed text is lower-cased before lookup. Per test
  // RoundTripsThroughPersistWithItsSize, the meta the fixture builds reads back as not reversed.
  return SimpleMappingImage(SimpleMappingMeta(1, 35, case_sensitive), {'a', 'b', 'Q'},
                            {kIdA, kIdB, kIdBigA});
}

TEST(SimpleMappingTokenDictionaryTest, RoundTripsThroughPersistWithItsSize) {
  const std::string image = Image();
  // 16 bytes of meta; code points 7 bits x 3 in one padded 32-bit word; ids 30 bits x 3 in two
  // 64-bit words; an 8-byte header before each table.
  EXPECT_EQ(image.size(), 16u + 16u + 24u);
  LoadedSimpleMapping loaded = LoadSimpleMapping(image);
  ASSERT_NE(loaded.dictionary, nullptr);
  EXPECT_EQ(loaded.dictionary->GetSerializedSizeInBytes(), image.size());
  EXPECT_EQ(loaded.dictionary->GetCategory(), 1);
  EXPECT_EQ(loaded.dictionary->GetLanguage(), 35);
  EXPECT_FALSE(loaded.dictionary->IsTokenStringReversed());
  MemoryChunk again;
  MemoryChunkStoragePersister persister(&again);
  // Persisting into a fresh chunk must give the loaded image back byte for byte.
  ASSERT_TRUE(loaded.dictionary->Persist(&persister));
  EXPECT_EQ(std::string(again.GetConstBasePointer(), again.GetSize()), image);
}

TEST(SimpleMappingTokenDictionaryTest, UnloadedOrMismatchedDictionaryAnswersNothing) {
  SimpleMappingTokenDictionary empty;
  EXPECT_EQ(empty.GetCategory(), -2);
  EXPECT_EQ(empty.GetLanguage(), 26);
  EXPECT_EQ(empty.GetSerializedSizeInBytes(), 0u);
  EXPECT_EQ(empty.GetIterator(), nullptr);
  EXPECT_EQ(empty.GetBFSIterator(), nullptr);
  // The first image has two code points but one id, and the second has two empty tables. Both load
  // without error, yet neither builds the maps.
  const std::vector<std::string> images = {
      SimpleMappingImage(SimpleMappingMeta(1, 35, 0), {'a', 'b'}, {kIdA}),
      SimpleMappingImage(SimpleMappingMeta(1, 35, 0), {}, {})};
  for (const std::string& image : images) {
    ASSERT_FALSE(image.empty());
    LoadedSimpleMapping loaded = LoadSimpleMapping(image);
    ASSERT_NE(loaded.dictionary, nullptr);  // the load itself succeeds
    EXPECT_EQ(loaded.dictionary->GetCategory(), -2);
    EXPECT_EQ(loaded.dictionary->GetIterator(), nullptr);
    TokenValue value;
    value.id = kIdA;
    // Even an id that a loaded table holds is refused while the dictionary is uninitialised.
    EXPECT_FALSE(loaded.dictionary->UpdateEncodedString(&value));
  }
}

TEST(SimpleMappingTokenDictionaryTest, RefusesBrokenImagesAndKeepsItsContents) {
  const std::string good = Image();
  struct Case {
    std::string image;
    std::string message;
  };
  // Two zero-width tables claiming more entries than there are code points, in no bytes.
  std::string huge = good.substr(0, 16);
  const std::string huge_table("\x01\x00\x11\x00\x00\x00\x00\x00", 8);  // 0x110001 x 0 bits
  huge += huge_table + huge_table;
  // Each case is cut short in a different part. At 15 bytes the meta data is incomplete; at
  // exactly 16 the meta data is whole but there are no tables; and one byte short of the full
  // image the tables are incomplete.
  const std::vector<Case> cases = {
      {good.substr(0, 15), "[SimpleMappingTokenDictionary] Failed to load the meta data table."},
      {huge, "[SimpleMappingTokenDictionary] Failed to load token data table."},
      {good.substr(0, 16), "[SimpleMappingTokenDictionary] Failed to load token data table."},
      {good.substr(0, good.size() - 1),
       "[SimpleMappingTokenDictionary] Failed to load token data table."},
  };
  LoadedSimpleMapping loaded = LoadSimpleMapping(good);
  for (const Case& c : cases) {
    MemoryChunk chunk;
    memory_chunk_utils::ResizeAndCopy(c.image.data(), c.image.size(), 0, &chunk);
    absl::StatusOr<size_t> result = loaded.dictionary->LoadFromMemoryChunk(chunk, "");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().code(), absl::StatusCode::kInternal);
    EXPECT_EQ(result.status().message(), c.message);
    // Category 1 survives each failed load, so the dictionary still holds what the good image gave
    // it.
    EXPECT_EQ(loaded.dictionary->GetCategory(), 1);
  }
}

TEST(SimpleMappingTokenDictionaryTest, TwoCharacterPushGetsASyntheticIdJoiningBoth) {
  LoadedSimpleMapping loaded = LoadSimpleMapping(Image());
  const SimpleMappingTokenDictionary& dictionary = *loaded.dictionary;
  std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
      dictionary.GetIterator());
  ASSERT_TRUE(it->PushSource(7, 99, "ab"));  // category and language are not compared
  // While a segment is pushed, a second push is refused; the iterator holds one segment.
  EXPECT_FALSE(it->PushSource(-1, 26, "a"));
  TokenValue value;
  ASSERT_TRUE(it->GetTokenValue(&value));
  // This dictionary has never drawn a synthetic id, so its first draw gets code 0xF0000.
  EXPECT_EQ(value.id & 0x1FFFFF, 0xF0000u);
  EXPECT_EQ(value.id, kCategory1 | kSource | 0xF0000);
  // Source ids lack bit 24, so each varint is just the code shifted left once: 0x101 becomes
  // 0x202.
  EXPECT_EQ(value.encoded_string, VarintOf(0x101 << 1) + VarintOf(0x102 << 1));
  // The token takes the dictionary's language, 35, not the 99 passed to the push.
  EXPECT_EQ(value.language, 35);
  std::string text;
  ASSERT_TRUE(dictionary.GetToken(value, &text));
  EXPECT_EQ(text, "ab");
  int position = 0;
  std::vector<std::string> texts;
  std::vector<int> languages;
  // Decoding splits the encoded string into one text per varint, gives each the dictionary's
  // language, and leaves position at the end of the string.
  EXPECT_TRUE(dictionary.GetTokenStringsFromEncodedString(0, value.encoded_string, &position,
                                                          &texts, &languages));
  EXPECT_THAT(texts, ElementsAre("a", "b"));
  EXPECT_THAT(languages, ElementsAre(35, 35));
  EXPECT_EQ(position, static_cast<int>(value.encoded_string.size()));

  // Next finishes the single token. The first Pop removes the segment, and the second finds
  // nothing to remove.
  it->Next();
  EXPECT_TRUE(it->Done());
  EXPECT_TRUE(it->Pop());
  EXPECT_FALSE(it->Pop());
  EXPECT_FALSE(it->PushSource(-1, 26, "ax"));  // unmapped character
  EXPECT_EQ(it->GetNumQuerySegments(), 0);
  // Empty text is refused even though it would draw a synthetic id.
  EXPECT_FALSE(it->PushSource(-1, 26, ""));
  // The second multi-character push draws the next code, 0xF0001, from the same dictionary's
  // counter.
  ASSERT_TRUE(it->PushSource(-1, 26, "ba"));
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.id & 0x1FFFFF, 0xF0001u);
}

TEST(SimpleMappingTokenDictionaryTest, SingleCharactersAndTargets) {
  LoadedSimpleMapping loaded = LoadSimpleMapping(Image());
  const SimpleMappingTokenDictionary& dictionary = *loaded.dictionary;
  std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
      dictionary.GetIterator());
  TokenValue value;
  ASSERT_TRUE(it->PushSource(-1, 26, "A"));  // case-insensitive: finds 'a'
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.id, kIdA);
  std::string text;
  ASSERT_TRUE(dictionary.GetToken(value, &text));
  EXPECT_EQ(text, "a");
  // Reset drops the pushed segment, which frees the iterator for the target pushes below.
  it->Reset();

  // A target push accepts only one character; two are refused.
  EXPECT_FALSE(it->PushTarget(-1, 12, "xy"));
  // A target character is not looked up in the table. Its id is bit 24, plus the category bit,
  // plus its code point, so U+0915 gives varint 0x915 * 2 + 1 = 0x122B, and the push's language 12
  // is kept.
  ASSERT_TRUE(it->PushTarget(-1, 12, "\u0915"));
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.id, (uint64_t{1} << 24) | kCategory1 | 0x915);
  EXPECT_EQ(value.encoded_string, VarintOf(0x915 * 2 + 1));
  EXPECT_EQ(value.language, 12);
  ASSERT_TRUE(dictionary.GetToken(value, &text));
  EXPECT_EQ(text, "\u0915");

  TokenValue stored;
  stored.id = kIdB;
  // UpdateEncodedString rewrites the encoded string from the stored id alone: 0x102 shifted left
  // once.
  ASSERT_TRUE(dictionary.UpdateEncodedString(&stored));
  EXPECT_EQ(stored.encoded_string, VarintOf(0x102 << 1));
  stored.id = kCategory1 | 0x999;  // no such code
  stored.encoded_string = "kept";
  // A refused update leaves the old encoded string untouched.
  EXPECT_FALSE(dictionary.UpdateEncodedString(&stored));
  EXPECT_EQ(stored.encoded_string, "kept");
  TokenValue unknown;
  // An id with bit 28 set is treated as an unknown token: its low bits are output directly as a
  // code point, here U+4E2D.
  unknown.id = (uint64_t{1} << 28) | 0x4E2D;
  ASSERT_TRUE(dictionary.GetToken(unknown, &text));
  EXPECT_EQ(text, "\u4E2D");
}

TEST(SimpleMappingTokenDictionaryTest, DecodingStopsBeforeAnUnknownOrCutVarint) {
  LoadedSimpleMapping loaded = LoadSimpleMapping(Image());
  const SimpleMappingTokenDictionary& dictionary = *loaded.dictionary;
  struct Case {
    std::string encoded;
    bool consumed;
    int position;
    std::vector<std::string> texts;
  };
  const std::string a = VarintOf(0x101 << 1);
  // First case: the code 0x999 maps to nothing, so decoding stops after 'a'. Second: the byte 0x80
  // starts a varint that never ends. Third: 0x61 * 2 + 1 = 0xC3 has bit 0 set, so it names code
  // point 0x61 itself, and as a value above 0x7F it takes two bytes.
  const std::vector<Case> cases = {
      {a + VarintOf(0x999 << 1) + a, false, static_cast<int>(a.size()), {"a"}},
      {a + "\x80", false, static_cast<int>(a.size()), {"a"}},
      {a + VarintOf(0x61 * 2 + 1), true, static_cast<int>(a.size()) + 2, {"a", "a"}},
  };
  for (const Case& c : cases) {
    int position = 0;
    std::vector<std::string> texts;
    std::vector<int> languages;
    EXPECT_EQ(dictionary.GetTokenStringsFromEncodedString(0, c.encoded, &position, &texts,
                                                          &languages),
              c.consumed);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(texts, c.texts);
  }
  std::string joined;
  // The joined decoder fails on the cut varint and clears its output rather than returning the
  // partial "a".
  EXPECT_FALSE(dictionary.GetTokenStringFromEncodedString(a + "\x80", &joined));
  EXPECT_EQ(joined, "");
  // An empty encoded string decodes to empty text and succeeds.
  EXPECT_TRUE(dictionary.GetTokenStringFromEncodedString("", &joined));
}

// Builds one breadth-first input. The type defaults to 0, which is not TARGET_TOKEN_INPUT.
Input Edge(int start, int end, float weight, absl::string_view text, int edge_index,
           int type = 0) {
  Input input;
  input.start = start;
  input.end = end;
  input.weight = weight;
  input.text = text;
  input.edge_index = edge_index;
  input.type = type;
  return input;
}

TEST(SimpleMappingTokenDictionaryTest, BreadthFirstRelaysMappedInputs) {
  LoadedSimpleMapping loaded = LoadSimpleMapping(Image());
  std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter> it(
      loaded.dictionary->GetBFSIterator());
  it->Add(Edge(0, 1, -1.0f, "a", 2));
  // Breadth-first lookup does not lower-case, so "B" finds nothing in a case-insensitive
  // dictionary; see UpperCaseIsFoundDepthFirstButIgnoredBreadthFirst.
  it->Add(Edge(0, 1, -1.0f, "B", 3));   // not mapped as typed: ignored
  it->Add(Edge(0, 2, -2.0f, "ab", 4));
  // Vertex 1 hands out the inputs that end there, so only "a" appears; "ab" ends at 2.
  it->PrepareEntries(1);
  ASSERT_FALSE(it->Done());
  TokenValue value;
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.id, kIdA);
  EXPECT_EQ(it->GetScore(), -1.0f);
  uint64_t id = 0;
  ASSERT_TRUE(it->GetStatusId(&id));
  // The only entry at vertex 1 has status id 1.
  EXPECT_EQ(id, 1u);
  std::vector<EdgeStub> path;
  ASSERT_TRUE(it->GetReversedLatticeEdgePath(id, &path));
  // The path holds one stub, which carries the edge index 2 that was added with "a".
  EXPECT_THAT(path, ElementsAre(EdgeStub{1, 2}));
  it->Next();
  EXPECT_TRUE(it->Done());

  // At vertex 2, "ab" gets this dictionary's first synthetic code, because only multi-character
  // inputs draw one.
  it->PrepareEntries(2);
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.id & 0x1FFFFF, 0xF0000u);
  EXPECT_EQ(value.encoded_string, VarintOf(0x101 << 1) + VarintOf(0x102 << 1));
  ASSERT_TRUE(it->GetStatusId(&id));
  lib::lattice::Range range;
  float weight = 0;
  ASSERT_TRUE(it->GetPathRange(id, &range));
  ASSERT_TRUE(it->GetPathWeight(id, &weight));
  EXPECT_EQ(range.start, 0);
  EXPECT_EQ(range.end, 2);
  EXPECT_EQ(weight, -2.0f);
  // Adding 1 << 16 to a valid id names an entry that was never added, so the range query fails.
  EXPECT_FALSE(it->GetPathRange(id + (uint64_t{1} << 16), &range));

  // After ResetFrom(2), the inputs added for vertex 2 no longer exist, so preparing that vertex
  // again yields nothing.
  it->ResetFrom(2);
  EXPECT_TRUE(it->Done());
  it->PrepareEntries(2);
  EXPECT_TRUE(it->Done());
}

TEST(SimpleMappingTokenDictionaryTest, BreadthFirstRefusesTargetsWithAnError) {
  LoadedSimpleMapping loaded = LoadSimpleMapping(Image());
  std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter> it(
      loaded.dictionary->GetBFSIterator());
  it->Add(Edge(0, 1, 0, "a", 0));
  it->PrepareEntries(1);
  testing_util::ScopedLogCollector log;
  // A target-typed input is refused with one error log, and the entry being read stays current.
  it->Add(Edge(0, 1, 0, "b", 1, TARGET_TOKEN_INPUT));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("TargetToken is not supported in BFS iterator by now."));
  ASSERT_FALSE(it->Done());  // the read position stays
  it->Next();
  EXPECT_TRUE(it->Done());
}

TEST(SimpleMappingTokenDictionaryTest, UpperCaseIsFoundDepthFirstButIgnoredBreadthFirst) {
  // The meta marks this image case-insensitive and maps only 'a'. The depth-first push lower-cases
  // "A" and finds it; the breadth-first add does not.
  const std::string image =
      SimpleMappingImage(SimpleMappingMeta(1, 26, 0), {'a'}, {kIdA});
  LoadedSimpleMapping loaded = LoadSimpleMapping(image);
  std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
      loaded.dictionary->GetIterator());
  EXPECT_TRUE(it->PushSource(-1, 26, "A"));
  std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter> bfs(
      loaded.dictionary->GetBFSIterator());
  bfs->Add(Edge(0, 1, 0, "A", 0));
  bfs->PrepareEntries(1);
  EXPECT_TRUE(bfs->Done());
}

TEST(SimpleMappingTokenDictionaryTest, IsCreatedByItsRegisteredName) {
  std::unique_ptr<DataModelInterface> model(
      DataModelFactory::CreateByTypeName("SimpleMappingTokenDictionary"));
  ASSERT_NE(dynamic_cast<SimpleMappingTokenDictionary*>(model.get()), nullptr);
  EXPECT_TRUE(DataModelInterfaceAliasRegisterer::Contains("SimpleMappingTokenDictionary"));
}

// Eight threads draw 500 synthetic ids each. The 4000 ids must all differ, which holds well below
// the 0x110000 draws after which codes repeat.
TEST(SimpleMappingTokenDictionaryTest, ConcurrentPushesGetDistinctSyntheticIds) {
  LoadedSimpleMapping loaded = LoadSimpleMapping(Image());
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  std::vector<std::vector<uint64_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
          loaded.dictionary->GetIterator());
      for (int i = 0; i < kPerThread; ++i) {
        TokenValue value;
        // Only successful pushes are recorded. Pop frees the segment for the next round whether or
        // not the push succeeded.
        if (it->PushSource(-1, 26, "ab") && it->GetTokenValue(&value)) ids[t].push_back(value.id);
        it->Pop();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<uint64_t> distinct;
  for (const auto& list : ids) distinct.insert(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kPerThread));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
