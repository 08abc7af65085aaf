/*
 * Builds expanders from hand-made tables through the shared fixtures and checks them by driving an
 * iterator over single tokens with the Expand helper. The cases cover the run search and the key
 * mask, list heads, and score decoding. They also cover which tokens an expander applies to,
 * pass-through, and lookups that leave a table. The rest check the round trip through a persisted
 * image and the data-model factory, and load failures at each piece of a short image.
 */
#include "i18n/input/engine/hmm/internal/storage/direct_mapping_token_expander.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "testing/token_expander_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using token_expander_testing::BuildDirectMappingExpander;
using token_expander_testing::BuildDirectMappingTables;
using token_expander_testing::ChunkOf;
using token_expander_testing::DirectMappingTables;
using token_expander_testing::ImageOf;

using Expansions = std::vector<std::pair<uint64_t, float>>;

// Bits 29 and up lie outside the 21-bit key, so these tags change the id without changing its
// slot.
constexpr uint64_t kCategory1 = uint64_t{1} << 29;
constexpr uint64_t kCategory2 = uint64_t{2} << 29;

// The score a byte stands for, before negation.
float Quantized(int byte) { return (20.0f / 255.0f) * static_cast<float>(byte); }

TokenValue Token(uint64_t id, int16_t language = 26, std::string encoded = "") {
  TokenValue token;
  token.id = id;
  token.language = language;
  token.encoded_string = std::move(encoded);
  return token;
}

// What the expander makes of `token`; nullopt-like empty with `applies` false when Reset refused.
Expansions Expand(const TokenExpanderInterface& expander, const TokenValue& token,
                  bool* applies = nullptr) {
  std::unique_ptr<TokenExpanderInterface::Iterator, TokenExpanderIteratorDeleter> it(
      expander.GetIterator());
  Expansions out;
  // When Reset refuses, the iterator has already cleared its state, so the loop below yields
  // nothing.
  const bool reset = it->Reset(token);
  if (applies != nullptr) *applies = reset;
  for (; !it->Done(); it->Next()) {
    TokenValue value;
    float score = 1.0f;
    EXPECT_TRUE(it->Get(&value, &score));
    out.emplace_back(value.id, score);
  }
  return out;
}

// Raw tables: keys [10, 20] with starts [0, 3]: keys 10, 11, 12 take slots 0 to 2, key 20 slot 3.
std::unique_ptr<DirectMappingTokenExpander> RunExpander() {
  DirectMappingTables tables;
  tables.keys = {10, 20};
  tables.starts = {0, 3};
  tables.targets = {100, 101, 102, 200};
  // Zero score bytes make every score negative zero, which compares equal to 0.0f.
  tables.score_bytes = std::string(4, '\0');
  tables.is_secondary_index = {false, false, false, false};
  return BuildDirectMappingExpander(proto::FUZZY, 26, -1, false, tables);
}

// A key inside the first run takes its slot from the run's start plus its distance from 10; key 21
// misses because the last run has no end.
TEST(DirectMappingTokenExpanderTest, RunSearchFindsSlotsWithinRuns) {
  std::unique_ptr<DirectMappingTokenExpander> expander = RunExpander();
  struct Case {
    uint64_t key;
    std::vector<uint64_t> targets;
  };
  for (const Case& c : std::vector<Case>{{10, {100}},
                                         {11, {101}},
                                         {12, {102}},
                                         {13, {}},  // slot 3 is the next run's start
                                         {20, {200}},
                                         {21, {}},  // the last run holds only its first key
                                         {25, {}},
                                         {9, {}}}) {
    std::vector<uint64_t> targets;
    for (const auto& [target, score] : Expand(*expander, Token(c.key))) targets.push_back(target);
    EXPECT_EQ(targets, c.targets) << "key " << c.key;
  }
  // Only the low 21 bits of a token id are the key.
  EXPECT_THAT(Expand(*expander, Token(kCategory1 | (uint64_t{1} << 24) | 12)),
              ElementsAre(Pair(102, 0.0f)));
}

// Key 5's slot 0 is a list head: target 7 is the first position and score byte 3 is the length. So
// positions 7 to 9 yield targets 70, 80 and 90 with bytes 0, 0x33 = 51 and 0xff, read as 0, -4 and
// -20; position 10 lies beyond the list.
TEST(DirectMappingTokenExpanderTest, SecondaryIndexSlotHeadsAList) {
  DirectMappingTables tables;
  tables.keys = {5};
  tables.starts = {0};
  tables.targets = {7, 0, 0, 0, 0, 0, 0, 70, 80, 90, 99};
  tables.score_bytes = std::string("\x03\0\0\0\0\0\0\x00\x33\xff\x01", 11);
  tables.is_secondary_index = {true};
  std::unique_ptr<DirectMappingTokenExpander> expander =
      BuildDirectMappingExpander(proto::INITIAL, 26, -1, false, tables);
  EXPECT_THAT(Expand(*expander, Token(5)),
              ElementsAre(Pair(70, 0.0f), Pair(80, -Quantized(51)), Pair(90, -20.0f)));
}

TEST(DirectMappingTokenExpanderTest, ScoreBytesAreQuantizedLogWeights) {
  DirectMappingTables tables =
      BuildDirectMappingTables({{1, {{11, 0}}}, {2, {{12, 255}}}, {3, {{13, 51}}}});
  std::unique_ptr<DirectMappingTokenExpander> expander =
      BuildDirectMappingExpander(proto::FUZZY, 26, -1, false, tables);
  Expansions zero = Expand(*expander, Token(1));
  ASSERT_EQ(zero.size(), 1u);
  EXPECT_EQ(zero[0].second, 0.0f);
  // EXPECT_EQ treats -0.0f as equal to 0.0f, so only signbit shows that the negation happened.
  EXPECT_TRUE(std::signbit(zero[0].second)) << "byte 0 reads as negative zero";
  EXPECT_THAT(Expand(*expander, Token(2)), ElementsAre(Pair(12, -20.0f)));
  uint64_t target = 0;
  uint8_t byte = 0;
  // The fixture lays the three single targets out at positions 0 to 2, so position 1 is key 2's
  // target and position 3 is out of range.
  ASSERT_TRUE(expander->GetExpansionByPosition(1, &target, &byte));
  EXPECT_EQ(target, 12u);
  EXPECT_EQ(byte, 255);
  EXPECT_FALSE(expander->GetExpansionByPosition(3, &target, &byte));
}

// Get writes only id and language: the caller's encoded string and prefix flag stay as they were.
TEST(DirectMappingTokenExpanderTest, ResultsTakeTheExpanderLanguageAndKeepTheRest) {
  DirectMappingTables tables = BuildDirectMappingTables({{4, {{kCategory1 | 40, 0}}}});
  std::unique_ptr<DirectMappingTokenExpander> expander =
      BuildDirectMappingExpander(proto::FUZZY, 5, 1, false, tables);
  std::unique_ptr<TokenExpanderInterface::Iterator, TokenExpanderIteratorDeleter> it(
      expander->GetIterator());
  ASSERT_TRUE(it->Reset(Token(kCategory1 | 4, 26)));
  TokenValue value = Token(0, 9, "kept");
  value.prefix_matched = true;
  ASSERT_TRUE(it->Get(&value, nullptr));
  EXPECT_EQ(value.id, kCategory1 | 40);
  EXPECT_EQ(value.language, 5);
  EXPECT_EQ(value.encoded_string, "kept");
  EXPECT_TRUE(value.prefix_matched);
  it->Next();
  EXPECT_TRUE(it->Done());
  // Once the iterator is Done, Get answers false and leaves value alone.
  EXPECT_FALSE(it->Get(&value, nullptr));
}

TEST(DirectMappingTokenExpanderTest, CategoryAndLanguageDecideWhetherItApplies) {
  DirectMappingTables tables = BuildDirectMappingTables({{4, {{kCategory1 | 40, 0}}}});
  struct Case {
    uint64_t id;
    int16_t language;
    bool keep_unmatched;
    bool applies;
    Expansions expansions;
  };
  // Key 5 has no slot in these tables, so it shows what an applicable but unmatched token yields.
  const uint64_t unknown = kCategory1 | 5;
  for (const Case& c : std::vector<Case>{
           {kCategory2 | 4, 26, false, false, {}},          // another category
           {kCategory1 | 4, 7, false, false, {}},           // another language
           {kCategory1 | 4, 26, false, true, {{kCategory1 | 40, 0.0f}}},
           {kCategory1 | 4, 5, false, true, {{kCategory1 | 40, 0.0f}}},
           {unknown, 5, false, true, {}},                    // dropped
           {unknown, 5, true, true, {{unknown, 0.0f}}},      // passed through
       }) {
    // Built per case because keeping unmatched tokens is fixed when the expander is made.
    std::unique_ptr<DirectMappingTokenExpander> expander =
        BuildDirectMappingExpander(proto::FUZZY, 5, 1, c.keep_unmatched, tables);
    bool applies = false;
    EXPECT_EQ(Expand(*expander, Token(c.id, c.language), &applies), c.expansions)
        << "id " << c.id << " language " << c.language;
    EXPECT_EQ(applies, c.applies) << "id " << c.id << " language " << c.language;
  }
}

// A passed-through token comes back whole, encoded string and prefix flag included, with score 0,
// and one Next ends it.
TEST(DirectMappingTokenExpanderTest, PassThroughCopiesTheWholeToken) {
  std::unique_ptr<DirectMappingTokenExpander> expander = BuildDirectMappingExpander(
      proto::FUZZY, 26, -1, true, BuildDirectMappingTables({{4, {{40, 0}}}}));
  std::unique_ptr<TokenExpanderInterface::Iterator, TokenExpanderIteratorDeleter> it(
      expander->GetIterator());
  TokenValue token = Token(77, 3, "enc");
  token.prefix_matched = true;
  ASSERT_TRUE(it->Reset(token));
  TokenValue value;
  float score = 1.0f;
  ASSERT_TRUE(it->Get(&value, &score));
  EXPECT_EQ(value.encoded_string, "enc");
  EXPECT_EQ(value.id, 77u);
  EXPECT_EQ(value.language, 3);
  EXPECT_TRUE(value.prefix_matched);
  EXPECT_EQ(score, 0.0f);
  it->Next();
  EXPECT_TRUE(it->Done());
}

// Tables that point outside themselves find nothing instead of reading past their ends.
TEST(DirectMappingTokenExpanderTest, LookupsThatLeaveATableFindNothing) {
  struct Case {
    const char* what;
    DirectMappingTables tables;
  };
  // The fields are keys, starts, targets, score bytes and flags. For example, the score-bytes case
  // heads a list at position 1 of length 2: three targets leave room for it, but two score bytes
  // leave room for only one.
  const std::vector<Case> cases = {
      {"list runs past the targets", {{5}, {0}, {1, 9}, std::string("\x05\x00", 2), {true}}},
      {"list head past the targets", {{5}, {0}, {50}, std::string("\x01", 1), {true}}},
      {"list runs past the score bytes", {{5}, {0}, {1, 9, 9}, std::string("\x02\x00", 2), {true}}},
      {"slot without a flag", {{5}, {0}, {9}, std::string("\x00", 1), {}}},
      {"slot without a score byte", {{5}, {0}, {9}, std::string(), {false}}},
      {"slot without a target", {{5}, {7}, {9}, std::string("\x00", 1), {false}}},
      {"no start for the key", {{5}, {}, {9}, std::string("\x00", 1), {false}}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<DirectMappingTokenExpander> expander =
        BuildDirectMappingExpander(proto::FUZZY, 26, -1, false, c.tables);
    EXPECT_THAT(Expand(*expander, Token(5)), IsEmpty()) << c.what;
  }
}

// Persisting, loading through the factory by the registered type name and persisting again must
// give the same image, and each key, including 13, which has no slot, must expand the same way on
// both expanders.
TEST(DirectMappingTokenExpanderTest, RoundTripsThroughItsStoredForm) {
  DirectMappingTables tables = BuildDirectMappingTables(
      {{3, {{30, 1}}}, {4, {{40, 2}, {41, 3}, {42, 4}}}, {9, {{90, 9}}}, {12, {{120, 12}}}});
  std::unique_ptr<DirectMappingTokenExpander> built =
      BuildDirectMappingExpander(proto::RECONVERSION, 6, 2, true, tables);
  const std::string image = ImageOf(*built);
  ASSERT_FALSE(image.empty());
  EXPECT_EQ(built->GetSerializedSizeInBytes(), image.size());

  std::unique_ptr<DataModelInterface> model(
      DataModelFactory::CreateByTypeName("DirectMappingTokenExpander"));
  auto* loaded = dynamic_cast<DirectMappingTokenExpander*>(model.get());
  ASSERT_NE(loaded, nullptr);
  const MemoryChunk chunk = ChunkOf(image);
  absl::StatusOr<size_t> consumed = loaded->LoadFromMemoryChunk(chunk, "");
  ASSERT_TRUE(consumed.ok()) << consumed.status();
  // The whole image is consumed because nothing follows the last flag byte.
  EXPECT_EQ(*consumed, image.size());
  EXPECT_EQ(loaded->GetExpansionType(), proto::RECONVERSION);
  EXPECT_EQ(loaded->GetSerializedSizeInBytes(), image.size());
  EXPECT_EQ(ImageOf(*loaded), image);
  for (uint64_t key : {3, 4, 9, 12, 13}) {
    const TokenValue token = Token(kCategory2 | key, 6);
    EXPECT_EQ(Expand(*loaded, token), Expand(*built, token)) << "key " << key;
  }
  EXPECT_THAT(Expand(*loaded, Token(kCategory2 | 4, 6)),
              ElementsAre(Pair(40, -Quantized(2)), Pair(41, -Quantized(3)), Pair(42, -Quantized(4))));
}

TEST(DirectMappingTokenExpanderTest, ShortImagesFailAtThePieceTheyLack) {
  // Two keys with one target each give a 2-byte score table and two flags.
  const std::string image = ImageOf(*BuildDirectMappingExpander(
      proto::FUZZY, 26, 1, false, BuildDirectMappingTables({{3, {{30, 1}}}, {4, {{40, 2}}}})));
  // Offsets of the pieces: meta data, three tables, score bytes, flag count, flags.
  const size_t meta = 4 + 8 + 4;   // u32 length, 8-byte message, padding
  const size_t table = 8 + 8;      // each table: header and one packed word
  const size_t scores = 8 + 8;     // u64 length, 2 bytes padded to 8
  struct Case {
    size_t length;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {0, "Failed to load the meta data table."},
           {meta, "Failed to load the key ids table."},
           {meta + table, "Failed to load the start position table."},
           {meta + 2 * table, "Failed to load the target id table."},
           {meta + 3 * table + 4, "Failed to load expansion score table."},
           {meta + 3 * table + scores, "Failed to load the is_secondary_index size."},
           {meta + 3 * table + scores + 5, "Failed to load the is_secondary_index_"},
       }) {
    ASSERT_LT(c.length, image.size());
    DirectMappingTokenExpander expander;
    absl::StatusOr<size_t> consumed = expander.LoadFromMemoryChunk(ChunkOf(image.substr(0, c.length)), "");
    ASSERT_FALSE(consumed.ok()) << "length " << c.length;
    EXPECT_EQ(consumed.status().code(), absl::StatusCode::kInternal);
    EXPECT_EQ(consumed.status().message(), std::string("[DirectMappingTokenExpander] ") + c.message)
        << "length " << c.length;
    // A failed load leaves no iterator to hand out.
    EXPECT_EQ(expander.GetIterator(), nullptr);
  }
  // 16 + 48 + 16 + 4 + 2 = 86 bytes, the last two being the unpadded flags.
  ASSERT_EQ(image.size(), meta + 3 * table + scores + 4 + 2);
}

// A one-byte chunk cannot hold the meta data, and the failure turns an already loaded expander
// back into a not-loaded one that persists nothing.
TEST(DirectMappingTokenExpanderTest, AFailedLoadLeavesItNotLoaded) {
  std::unique_ptr<DirectMappingTokenExpander> expander = RunExpander();
  EXPECT_FALSE(expander->LoadFromMemoryChunk(ChunkOf("x"), "").ok());
  EXPECT_EQ(expander->GetIterator(), nullptr);
  EXPECT_EQ(expander->GetExpansionType(), proto::UNDEFINED);
  EXPECT_EQ(expander->GetSerializedSizeInBytes(), 0u);
  EXPECT_EQ(ImageOf(*expander), "");
  EXPECT_FALSE(expander->GetExpansionByPosition(0, nullptr, nullptr));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
