/*
 * Exercises DirectTokenDictionary through its built form, its serialized image and both of its
 * iterators. Most tests build a dictionary from fixture meta and codepoint ranges, then check
 * token ids. The expectations compose each id by OR-ing three parts: a source or target bit, the
 * category shifted to bit 29, and either the codepoint itself or a sequential code from 0xF0000
 * for strings longer than one character. Loading tests copy an image into a MemoryChunk. The
 * iterator tests push segments into the depth-first iterator and feed lattice edges to the
 * breadth-first one.
 */
#include "i18n/input/engine/hmm/internal/storage/direct_token_dictionary.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/decoder/input_edge.h"
#include "i18n/input/engine/hmm/internal/decoder/token_value.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk_utils.h"
#include "testing/direct_token_dictionary_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::direct_token_dictionary_testing::BuildDirectTokenDictionary;
using ::direct_token_dictionary_testing::DirectImageOf;
using ::direct_token_dictionary_testing::DirectMeta;
using ::direct_token_dictionary_testing::RawDirectImage;
using ::testing::ElementsAre;
using Input = TokenDictionaryBFSIterator::TokenDictBFSIteratorInput;
using lib::lattice::EdgeStub;

// Bits the expectations OR into token ids: kSource for ids read from source strings, kTarget for
// ids from target strings, and kCategory1 for category 1 placed at bit 29.
constexpr uint64_t kSource = uint64_t{1} << 23;
constexpr uint64_t kTarget = uint64_t{1} << 24;
constexpr uint64_t kCategory1 = uint64_t{1} << 29;

// Builds a chunk holding the bytes from offset 0, the form LoadFromMemoryChunk takes.
MemoryChunk ChunkOf(const std::string& bytes) {
  MemoryChunk chunk;
  memory_chunk_utils::ResizeAndCopy(bytes.data(), bytes.size(), 0, &chunk);
  return chunk;
}

// Category 1, Hindi (35), case-insensitive, not reversed: a-z and U+00E0-U+00FF.
std::unique_ptr<DirectTokenDictionary> Latin(int32_t reversed = 0) {
  // Each range pair is a first codepoint and a count, so {0xE0, 32} covers 0xE0 through 0xFF.
  return BuildDirectTokenDictionary(DirectMeta(1, 35, 0, reversed), {{0x61, 26}, {0xE0, 32}});
}

TEST(DirectTokenDictionaryTest, RoundTripsThroughPersistWithItsSize) {
  auto built = Latin();
  ASSERT_TRUE(built->GetCategory() == 1);
  const std::string image = DirectImageOf(*built);
  // 16 bytes of meta, two 8-byte headers, two tables of two 7-bit (a-z) / 8-bit values in one
  // word each, padded to 8.
  EXPECT_EQ(image.size(), built->GetSerializedSizeInBytes());
  EXPECT_EQ(image.size(), 16u + 16u + 16u);
  const MemoryChunk chunk = ChunkOf(image);
  DirectTokenDictionary loaded;
  // The consumed count must match the whole image, and a reserialization of the loaded dictionary
  // must then be byte-identical.
  absl::StatusOr<size_t> consumed = loaded.LoadFromMemoryChunk(chunk, "");
  ASSERT_TRUE(consumed.ok()) << consumed.status();
  EXPECT_EQ(*consumed, image.size());
  EXPECT_EQ(DirectImageOf(loaded), image);
  EXPECT_EQ(loaded.GetCategory(), 1);
  EXPECT_EQ(loaded.GetLanguage(), 35);
  EXPECT_FALSE(loaded.IsTokenStringReversed());
  // 0xE9 falls inside the second range and 0x100 lies just past its end.
  EXPECT_TRUE(loaded.IsValidCodepoint(0xE9));
  EXPECT_FALSE(loaded.IsValidCodepoint(0x100));
}

// A default-constructed dictionary has no image, yet it still answers fixed defaults rather than
// failing.
TEST(DirectTokenDictionaryTest, UnloadedDictionaryAnswersDefaults) {
  DirectTokenDictionary dictionary;
  EXPECT_EQ(dictionary.GetCategory(), -2);
  EXPECT_EQ(dictionary.GetLanguage(), 26);
  EXPECT_EQ(dictionary.GetSerializedSizeInBytes(), 0u);
  EXPECT_EQ(dictionary.GetIterator(), nullptr);
  EXPECT_EQ(dictionary.GetBFSIterator(), nullptr);
  EXPECT_EQ(dictionary.GetBFSIterator(DictionaryIteratorOptions()), nullptr);
  EXPECT_TRUE(dictionary.IsTokenStringReversed());
  EXPECT_TRUE(DirectImageOf(dictionary).empty());
  TokenValue value;
  value.id = kTarget | 0x61;
  // Without tables no codepoint is valid, so no encoded string is built, even for a target id.
  EXPECT_FALSE(dictionary.UpdateEncodedString(&value));
  std::string text;
  EXPECT_FALSE(dictionary.GetToken(value, &text));
  value.encoded_string = "ba";
  ASSERT_TRUE(dictionary.GetToken(value, &text));  // from the value alone, reversed by default
  EXPECT_EQ(text, "ab");
  int position = 0;
  std::vector<std::string> texts;
  std::vector<int> languages;
  EXPECT_FALSE(dictionary.GetTokenStringsFromEncodedString(0, "a", &position, &texts, &languages));
}

// Each truncated or malformed image must fail with kInternal and its exact message, and the failed
// load must leave the earlier dictionary (category 7, the digit range) in place.
TEST(DirectTokenDictionaryTest, RefusesBrokenImagesAndKeepsItsContents) {
  const auto meta = DirectMeta(1, 35, 0, 0);
  const std::string good = RawDirectImage(meta, {0x61}, {26});
  const std::string meta_message = "[DirectTokenDictionary] Failed to load the meta data table.";
  const std::string ranges_message =
      "[DirectTokenDictionary] Failed to load the valid codepoint ranges table.";
  struct Case {
    std::string image;
    std::string message;
  };
  // Fifteen bytes cut the 16-byte meta; sixteen leave the meta whole but no range table; one byte
  // short cuts the table; and the last image has two entries in its first list against one in its
  // second.
  const std::vector<Case> cases = {
      {good.substr(0, 15), meta_message},
      {good.substr(0, 16), ranges_message},
      {good.substr(0, good.size() - 1), ranges_message},
      {RawDirectImage(meta, {0x61, 0x100}, {26}), ranges_message},
  };
  // Its values differ from every image's, so a partial overwrite by a failed load would show.
  auto dictionary = BuildDirectTokenDictionary(DirectMeta(7, 26, 1, 1), {{0x30, 10}});
  for (const Case& c : cases) {
    const MemoryChunk chunk = ChunkOf(c.image);
    absl::StatusOr<size_t> result = dictionary->LoadFromMemoryChunk(chunk, "");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().code(), absl::StatusCode::kInternal);
    EXPECT_EQ(result.status().message(), c.message);
    EXPECT_EQ(dictionary->GetCategory(), 7);
    EXPECT_TRUE(dictionary->IsValidCodepoint(0x30));
  }
}

// Empty tables still load: the empty string passes validation, but every codepoint is rejected, so
// lookups of any character fail.
TEST(DirectTokenDictionaryTest, EmptyRangeTableMakesNothingValid) {
  const std::string image = RawDirectImage(DirectMeta(0, 26, 1, 0), {}, {});
  const MemoryChunk chunk = ChunkOf(image);
  DirectTokenDictionary dictionary;
  ASSERT_TRUE(dictionary.LoadFromMemoryChunk(chunk, "").ok());
  EXPECT_FALSE(dictionary.IsValidCodepoint(0));
  EXPECT_FALSE(dictionary.IsValidCodepoint(0x61));
  EXPECT_TRUE(dictionary.IsValidString(""));
  uint64_t id = 0;
  EXPECT_FALSE(dictionary.GetTokenIdByString("a", false, &id));
}

// The cases probe the edges of each range: the first codepoint, the last (start plus count minus
// one, so 0x303 for {0x300, 4}) and the one after it.
TEST(DirectTokenDictionaryTest, CodepointValidity) {
  auto dictionary = BuildDirectTokenDictionary(DirectMeta(0, 26, 1, 0),
                                               {{0x61, 26}, {0x100, 1}, {0x200, 0}, {0x300, 4}});
  const std::vector<std::pair<uint32_t, bool>> cases = {
      {0x0, false},   {0x60, false},  {0x61, true},  {0x7A, true},  {0x7B, false},
      {0x100, true},  {0x101, false}, {0x200, true}, {0x201, false}, {0x303, true},
      {0x304, false}, {0xFFFFFFFF, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(dictionary->IsValidCodepoint(c.first), c.second) << std::hex << c.first;
  }
  // A string is valid only if every UTF-8 character decodes and lies in a range; '{' is 0x7B, one
  // past z.
  EXPECT_TRUE(dictionary->IsValidString("az"));
  EXPECT_FALSE(dictionary->IsValidString("a{"));
  EXPECT_FALSE(dictionary->IsValidString("\xC3"));  // a cut-off character
}

TEST(DirectTokenDictionaryTest, TokenIdsOfStrings) {
  auto dictionary = Latin();
  uint64_t id = 0;
  // Source strings are lower-cased before lookup, so "A" yields 0x61, while a target keeps 0x41.
  ASSERT_TRUE(dictionary->GetTokenIdByString("A", false, &id));
  EXPECT_EQ(id, kSource | 0x61 | kCategory1);
  ASSERT_TRUE(dictionary->GetTokenIdByString("A", true, &id));
  EXPECT_EQ(id, kTarget | 0x41 | kCategory1);
  ASSERT_TRUE(dictionary->GetTokenIdByString("\u4E2D", true, &id));  // targets are not validated
  EXPECT_EQ(id, kTarget | 0x4E2D | kCategory1);
  // An empty source string yields an id with no codepoint part.
  ASSERT_TRUE(dictionary->GetTokenIdByString("", false, &id));
  EXPECT_EQ(id, kSource | kCategory1);
  id = 99;
  // A failed lookup leaves the output untouched.
  EXPECT_FALSE(dictionary->GetTokenIdByString("a1", false, &id));
  EXPECT_EQ(id, 99u);
  // Multi-character strings take sequential codes from 0xF0000, shared by source and target ids:
  // "ab" gets the first code and "xyz" the next.
  ASSERT_TRUE(dictionary->GetTokenIdByString("ab", false, &id));
  EXPECT_EQ(id, kSource | 0xF0000 | kCategory1);
  ASSERT_TRUE(dictionary->GetTokenIdByString("xyz", true, &id));
  EXPECT_EQ(id, kTarget | 0xF0001 | kCategory1);
}

// Category -1 lands as 0xFFFFFFFF shifted left by 29, not sign-extended across all 64 bits.
TEST(DirectTokenDictionaryTest, CategoryFillsTheHighBitsAsUnsigned) {
  auto dictionary = BuildDirectTokenDictionary(DirectMeta(-1, 26, 1, 0), {{0x61, 1}});
  uint64_t id = 0;
  ASSERT_TRUE(dictionary->GetTokenIdByString("a", false, &id));
  EXPECT_EQ(id, (uint64_t{0xFFFFFFFF} << 29) | kSource | 0x61);
}

TEST(DirectTokenDictionaryTest, EncodedStringsAndTokens) {
  auto dictionary = Latin(/*reversed=*/1);
  TokenValue value;
  value.id = kSource | 0xE9;
  ASSERT_TRUE(dictionary->UpdateEncodedString(&value));
  EXPECT_EQ(value.encoded_string, "\u00E9");
  value.id = kSource;
  ASSERT_TRUE(dictionary->UpdateEncodedString(&value));
  EXPECT_EQ(value.encoded_string, "");
  value.id = kSource | 0x41;  // not a valid source character
  EXPECT_FALSE(dictionary->UpdateEncodedString(&value));
  value.id = kTarget | 0x41;
  ASSERT_TRUE(dictionary->UpdateEncodedString(&value));
  EXPECT_EQ(value.encoded_string, "A");

  std::string text;
  TokenValue unknown;
  // This id carries neither the source nor the target bit (bit 28 instead), so the text comes from
  // its codepoint and its encoded string is not read.
  unknown.id = (uint64_t{1} << 28) | 0x4E2D;
  unknown.encoded_string = "ignored";
  ASSERT_TRUE(dictionary->GetToken(unknown, &text));
  EXPECT_EQ(text, "\u4E2D");
  TokenValue stored;
  // A multi-character code carries no codepoint, so the text comes from the encoded string, which
  // this reversed dictionary turns back.
  stored.id = kSource | 0xF0000;
  stored.encoded_string = "a\u00E9";
  ASSERT_TRUE(dictionary->GetToken(stored, &text));
  EXPECT_EQ(text, "\u00E9a");  // reversed by characters
  TokenValue bare;
  // A single-character id needs no encoded string; an invalid source codepoint fails instead.
  bare.id = kSource | 0x62;
  ASSERT_TRUE(dictionary->GetToken(bare, &text));
  EXPECT_EQ(text, "b");
  bare.id = kSource | 0x41;
  EXPECT_FALSE(dictionary->GetToken(bare, &text));
}

TEST(DirectTokenDictionaryTest, SplitsEncodedStringsByCharacterBytes) {
  auto dictionary = Latin();
  struct Case {
    std::string encoded;
    int start;
    bool consumed;
    int position;
    std::vector<std::string> texts;
  };
  const std::vector<Case> cases = {
      {"a\u00E9", 0, true, 3, {"a", "\u00E9"}},
      {"\u00E9b", 2, true, 3, {"b"}},
      {"a1b", 0, false, 1, {"a"}},
      {"ab", 7, true, 7, {}},  // past the end: nothing read, position kept
      {"", 0, true, 0, {}},
  };
  for (const Case& c : cases) {
    int position = c.start;
    std::vector<std::string> texts;
    std::vector<int> languages;
    // A start past the end always expects false, so the "ab" case at 7 expects failure with
    // nothing read.
    EXPECT_EQ(dictionary->GetTokenStringsFromEncodedString(0, c.encoded, &position, &texts,
                                                           &languages),
              c.consumed && c.start <= static_cast<int>(c.encoded.size()))
        << c.encoded;
    EXPECT_EQ(position, c.position) << c.encoded;
    EXPECT_EQ(texts, c.texts) << c.encoded;
    // Every text is tagged with the dictionary's language, 35.
    EXPECT_EQ(languages, std::vector<int>(c.texts.size(), 35)) << c.encoded;
  }
}

TEST(DirectTokenDictionaryTest, DepthFirstIteratorHoldsOneSegment) {
  auto dictionary = Latin();
  std::unique_ptr<TokenDictionaryIterator, TokenDictionaryIteratorDeleter> it(
      dictionary->GetIterator());
  ASSERT_NE(it, nullptr);
  EXPECT_TRUE(it->Done());
  EXPECT_EQ(it->GetNumQuerySegments(), 0);
  // An empty source, a mismatched category or language, or an invalid character is refused, and no
  // segment is pushed.
  EXPECT_FALSE(it->PushSource(-1, 26, ""));
  EXPECT_FALSE(it->PushSource(2, 26, "a"));   // category clash
  EXPECT_FALSE(it->PushSource(1, 36, "a"));   // language clash
  EXPECT_FALSE(it->PushSource(-1, 26, "1"));  // not a valid character
  EXPECT_FALSE(it->PushSeparator());
  ASSERT_TRUE(it->PushSource(1, 35, "B"));
  // Only one segment is held, so a second push fails until Pop.
  EXPECT_FALSE(it->PushSource(-1, 26, "c"));
  EXPECT_EQ(it->GetNumQuerySegments(), 1);
  TokenValue value;
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.id, kSource | kCategory1 | 0x62);
  // The pushed "B" is lower-cased in both the id and the encoded string.
  EXPECT_EQ(value.encoded_string, "b");
  EXPECT_EQ(value.language, 35);
  EXPECT_EQ(it->GetScore(), 0.0f);
  // Each segment has one candidate, so a single Next exhausts it.
  it->Next();
  EXPECT_TRUE(it->Done());
  EXPECT_FALSE(it->GetTokenValue(&value));
  EXPECT_TRUE(it->Pop());
  // Pop succeeds once and empties the iterator, after which it has nothing left to pop.
  EXPECT_FALSE(it->Pop());

  EXPECT_FALSE(it->PushTarget(-1, 12, "Q"));  // language clash
  // Target text keeps its case, and language 26 passes where 12 did not.
  ASSERT_TRUE(it->PushTarget(-1, 26, "Q"));
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.id, kTarget | kCategory1 | 0x51);
  EXPECT_EQ(value.encoded_string, "Q");
  EXPECT_EQ(value.language, 26);  // the target's own language
  // Reset clears the held segment as well as the read position.
  it->Reset();
  EXPECT_TRUE(it->Done());
  EXPECT_EQ(it->GetNumQuerySegments(), 0);
}

// Builds a breadth-first input for an edge from vertex start to vertex end. With type 0 the tests
// read source ids, and the default category -1 and language 26 pass Latin()'s checks.
Input Edge(int start, int end, float weight, absl::string_view text, int edge_index,
           int type = 0, int category = -1, int language = 26) {
  Input input;
  input.start = start;
  input.end = end;
  input.weight = weight;
  input.text = text;
  input.edge_index = edge_index;
  input.type = type;
  input.category = category;
  input.language = language;
  return input;
}

// One breadth-first candidate, read back through the status-id accessors.
struct Found {
  uint64_t id;
  std::string text;
  lib::lattice::Range range;
  float weight;
  std::vector<EdgeStub> path;
};

// Prepares the candidates ending at vertex and reads each one; every accessor is expected to
// succeed for every candidate it visits.
std::vector<Found> Collect(TokenDictionaryBFSIterator* it, int vertex) {
  std::vector<Found> found;
  for (it->PrepareEntries(vertex); !it->Done(); it->Next()) {
    Found f;
    uint64_t status = 0;
    TokenValue value;
    EXPECT_TRUE(it->GetStatusId(&status));
    EXPECT_TRUE(it->GetTokenValue(&value));
    EXPECT_TRUE(it->GetPathRange(status, &f.range));
    EXPECT_TRUE(it->GetPathWeight(status, &f.weight));
    EXPECT_TRUE(it->GetReversedLatticeEdgePath(status, &f.path));
    f.id = value.id;
    f.text = value.encoded_string;
    found.push_back(f);
  }
  return found;
}

TEST(DirectTokenDictionaryTest, BreadthFirstJoinsAnEmptyEdgeToItsPriorEdges) {
  auto dictionary = Latin();
  std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter> it(
      dictionary->GetBFSIterator());
  ASSERT_NE(it, nullptr);
  // An empty edge extends each candidate ending at its start. Joining "b" over 0-1 with the empty
  // 1-2 edge gives one candidate over 0-2 with weight -1.0 + -0.5 = -1.5.
  it->Add(Edge(0, 1, -1.0f, "b", 0));
  it->Add(Edge(1, 2, -0.5f, "", 3));
  it->Add(Edge(0, 2, -2.0f, "", 4));  // empty from vertex 0: nothing
  std::vector<Found> at2 = Collect(it.get(), 2);
  ASSERT_EQ(at2.size(), 1u);
  EXPECT_EQ(at2[0].id, kSource | kCategory1 | 0x62);
  EXPECT_EQ(at2[0].text, "b");
  EXPECT_EQ(at2[0].range.start, 0);
  EXPECT_EQ(at2[0].range.end, 2);
  EXPECT_FLOAT_EQ(at2[0].weight, -1.5f);
  // The path lists edges last first, each as its end vertex and its edge index.
  EXPECT_THAT(at2[0].path, ElementsAre(EdgeStub{2, 3}, EdgeStub{1, 0}));
  // The joined candidate does not replace the original one at vertex 1.
  std::vector<Found> at1 = Collect(it.get(), 1);
  ASSERT_EQ(at1.size(), 1u);
  EXPECT_THAT(at1[0].path, ElementsAre(EdgeStub{1, 0}));
  // No edge ends at vertex 5, so nothing is collected.
  EXPECT_TRUE(Collect(it.get(), 5).empty());
}

TEST(DirectTokenDictionaryTest, BreadthFirstFiltersInputs) {
  auto dictionary = Latin();
  std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter> it(
      dictionary->GetBFSIterator());
  it->Add(Edge(0, 1, 0, "A", 0));                                // lower-cased
  it->Add(Edge(0, 1, 0, "1", 1));                                // invalid
  it->Add(Edge(0, 1, 0, "a", 2, 0, /*category=*/2));             // category clash
  it->Add(Edge(0, 1, 0, "a", 3, 0, -1, /*language=*/36));        // language clash
  it->Add(Edge(0, 1, 0, "Z", 4, TARGET_TOKEN_INPUT));            // target, kept as typed
  it->Add(Edge(0, 1, 0, "ab", 5, TARGET_TOKEN_INPUT));           // target of two characters
  it->Add(Edge(0, 1, 0, "ab", 6));                               // two source characters
  std::vector<Found> found = Collect(it.get(), 1);
  // Only the lower-cased "A", the target "Z" and the two-character source survive; the
  // two-character target yields no candidate.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].id, kSource | kCategory1 | 0x61);
  EXPECT_EQ(found[1].id, kTarget | kCategory1 | 0x5A);
  EXPECT_EQ(found[1].text, "Z");
  // This dictionary is fresh, so "ab" takes the first multi-character code.
  EXPECT_EQ(found[2].id, kSource | kCategory1 | 0xF0000);
  EXPECT_EQ(found[2].text, "ab");

  it->PrepareEntries(1);
  TokenValue value;
  // After one Next, the read position is on the target candidate.
  it->Next();
  ASSERT_TRUE(it->GetTokenValue(&value));
  EXPECT_EQ(value.language, 26);  // the target input's own
  it->ResetFrom(1);  // drops everything ending at 1 and the read position
  EXPECT_TRUE(it->Done());
  EXPECT_TRUE(Collect(it.get(), 1).empty());
}

TEST(DirectTokenDictionaryTest, StatusIdsBeyondTheirPackingAreRefused) {
  auto dictionary = Latin();
  std::unique_ptr<TokenDictionaryBFSIterator, TokenDictionaryIteratorDeleter> it(
      dictionary->GetBFSIterator());
  it->Add(Edge(16383, 16384, 0, "a", 0));
  it->Add(Edge(16382, 16383, 0, "a", 0));
  uint64_t id = 0;
  // The status id puts the end vertex at bit 18 and above, so the first candidate at 16383 gives
  // 16383 << 18; vertex 16384 no longer fits and is refused.
  it->PrepareEntries(16383);
  ASSERT_FALSE(it->Done());
  ASSERT_TRUE(it->GetStatusId(&id));
  EXPECT_EQ(id, uint64_t{16383} << 18);
  it->PrepareEntries(16384);
  ASSERT_FALSE(it->Done());
  EXPECT_FALSE(it->GetStatusId(&id));

  // At vertex 1, 512 Nexts land on candidate 512, whose index no longer fits the status id.
  for (int i = 0; i < 513; ++i) it->Add(Edge(0, 1, 0, "b", i));
  it->PrepareEntries(1);
  for (int i = 0; i < 512; ++i) it->Next();
  ASSERT_FALSE(it->Done());
  EXPECT_FALSE(it->GetStatusId(&id));
  std::vector<EdgeStub> path;
  EXPECT_FALSE(it->GetReversedLatticeEdgePath(uint64_t{9} << 18, &path));  // no such vertex
}

// CreateByTypeName resolves the registered name to a DirectTokenDictionary, and the instance loads
// a built image through the generic interface.
TEST(DirectTokenDictionaryTest, IsCreatedByItsRegisteredName) {
  std::unique_ptr<DataModelInterface> model(
      DataModelFactory::CreateByTypeName("DirectTokenDictionary"));
  auto* dictionary = dynamic_cast<DirectTokenDictionary*>(model.get());
  ASSERT_NE(dictionary, nullptr);
  EXPECT_EQ(dictionary->GetClassName(), "DirectTokenDictionary");
  EXPECT_TRUE(DataModelInterfaceAliasRegisterer::Contains("DirectTokenDictionary"));
  const MemoryChunk chunk = ChunkOf(DirectImageOf(*Latin()));
  EXPECT_TRUE(model->LoadFromMemoryChunk(chunk, "").ok());
}

// Eight threads each ask 500 times for a code for the same "ab". Each call hands out a fresh code,
// so all 4000 ids differ, and the smallest one is the first code, 0xF0000.
TEST(DirectTokenDictionaryTest, ConcurrentLookupsGetDistinctPrivateCodes) {
  auto dictionary = Latin();
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  std::vector<std::vector<uint64_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        uint64_t id = 0;
        if (dictionary->GetTokenIdByString("ab", false, &id)) ids[t].push_back(id);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<uint64_t> distinct;
  for (const auto& list : ids) distinct.insert(list.begin(), list.end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kPerThread));
  EXPECT_EQ(*distinct.begin(), kSource | kCategory1 | 0xF0000);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
