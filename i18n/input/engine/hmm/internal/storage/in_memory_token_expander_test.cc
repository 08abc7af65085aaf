/*
 * Tests InMemoryTokenExpander through its interfaces: lookup by whole id, the category and
 * language filter, pass-through of unmatched tokens, warnings for skipped entries, round trips
 * through Persist and the data-model registry, and refused images. Expand drives a fresh iterator
 * to the end and collects (id, score) pairs. ImageWithTables writes images whose tables need not
 * agree with each other.
 */
#include "i18n/input/engine/hmm/internal/storage/in_memory_token_expander.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "testing/scoped_log_collector.h"
#include "testing/token_expander_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using token_expander_testing::ChunkOf;
using token_expander_testing::ImageOf;
using Entry = TokenExpanderBuilderInterface::Entry;

using Expansions = std::vector<std::pair<uint64_t, float>>;

// These ids have a high bit set. The tests use kCategory1 ids as tokens of the expander's category
// 1 and kCategory2 ids as another category, which a category 1 expander does not apply to.
constexpr uint64_t kCategory1 = uint64_t{1} << 29;
constexpr uint64_t kCategory2 = uint64_t{2} << 29;

// Builds a token to expand. The encoded string lets a test check that results do not carry it
// over.
TokenValue Token(uint64_t id, int16_t language = 26, std::string encoded = "") {
  TokenValue token;
  token.id = id;
  token.language = language;
  token.encoded_string = std::move(encoded);
  return token;
}

// Uses a fresh iterator per call, so one expansion cannot affect another; applies receives Reset's
// result. score starts at 1.0 so that a Get that wrote nothing would show up.
Expansions Expand(const TokenExpanderInterface& expander, const TokenValue& token,
                  bool* applies = nullptr) {
  std::unique_ptr<TokenExpanderInterface::Iterator, TokenExpanderIteratorDeleter> it(
      expander.GetIterator());
  Expansions out;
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

// The entries are listed out of source order and include one source with no targets. The static is
// never freed, so the reference stays valid for every test.
const std::vector<Entry>& SomeEntries() {
  static const auto* entries = new std::vector<Entry>{
      {kCategory1 | 9, {kCategory1 | 90}, {-0.5f}},
      {kCategory1 | 2, {kCategory1 | 20, kCategory1 | 21, kCategory1 | 22}, {-1.0f, -2.0f, -3.0f}},
      {kCategory1 | 5, {}, {}},
  };
  return *entries;
}

TEST(InMemoryTokenExpanderTest, ExpandsWholeTokenIds) {
  InMemoryTokenExpander expander(proto::INITIAL, 26, 1, false, SomeEntries());
  EXPECT_EQ(expander.GetExpansionType(), proto::INITIAL);
  EXPECT_THAT(Expand(expander, Token(kCategory1 | 2)),
              ElementsAre(Pair(kCategory1 | 20, -1.0f), Pair(kCategory1 | 21, -2.0f),
                          Pair(kCategory1 | 22, -3.0f)));
  EXPECT_THAT(Expand(expander, Token(kCategory1 | 9)), ElementsAre(Pair(kCategory1 | 90, -0.5f)));
  // Source 5 is known but has an empty run, so it yields nothing even though Reset accepts it.
  EXPECT_THAT(Expand(expander, Token(kCategory1 | 5)), IsEmpty());
  // The whole id is the key: other high bits make another token.
  EXPECT_THAT(Expand(expander, Token(kCategory1 | (uint64_t{1} << 24) | 9)), IsEmpty());
}

TEST(InMemoryTokenExpanderTest, ResultsTakeTheExpanderLanguageAndAnEmptyString) {
  InMemoryTokenExpander expander(proto::INITIAL, 4, 1, false, SomeEntries());
  std::unique_ptr<TokenExpanderInterface::Iterator, TokenExpanderIteratorDeleter> it(
      expander.GetIterator());
  ASSERT_TRUE(it->Reset(Token(kCategory1 | 9, 4, "in")));
  // value starts with a stale id, language and string to show which fields Get overwrites;
  // prefix_matched is set to show that Get leaves it alone.
  TokenValue value = Token(0, 9, "stale");
  value.prefix_matched = true;
  ASSERT_TRUE(it->Get(&value, nullptr));
  EXPECT_EQ(value.id, kCategory1 | 90);
  EXPECT_EQ(value.language, 4);
  EXPECT_EQ(value.encoded_string, "");
  EXPECT_TRUE(value.prefix_matched);
}

TEST(InMemoryTokenExpanderTest, CategoryLanguageAndUnmatchedTokens) {
  struct Case {
    uint64_t id;
    int16_t language;
    bool keep_unmatched;
    bool applies;
    Expansions expansions;
  };
  const uint64_t unknown = kCategory1 | 6;
  // Each case builds a new expander of language 4 and category 1, so keep_unmatched can vary. Only
  // a token that applies and is unknown is passed through, only when keep_unmatched is set, and
  // always with score 0.
  for (const Case& c : std::vector<Case>{
           {kCategory2 | 9, 26, true, false, {}},  // another category passes the expander by
           {kCategory1 | 9, 3, true, false, {}},   // another language too
           {kCategory1 | 9, 4, false, true, {{kCategory1 | 90, -0.5f}}},
           {unknown, 4, false, true, {}},
           {unknown, 4, true, true, {{unknown, 0.0f}}},
       }) {
    InMemoryTokenExpander expander(proto::FUZZY, 4, 1, c.keep_unmatched, SomeEntries());
    bool applies = false;
    EXPECT_EQ(Expand(expander, Token(c.id, c.language), &applies), c.expansions)
        << "id " << c.id << " language " << c.language;
    EXPECT_EQ(applies, c.applies) << "id " << c.id << " language " << c.language;
  }
}

// The passed-through result keeps the token's own language 3, not the expander's 26, and drops the
// token's encoded string.
TEST(InMemoryTokenExpanderTest, PassThroughKeepsIdAndLanguageOnly) {
  InMemoryTokenExpander expander(proto::FUZZY, 26, -1, true, SomeEntries());
  std::unique_ptr<TokenExpanderInterface::Iterator, TokenExpanderIteratorDeleter> it(
      expander.GetIterator());
  ASSERT_TRUE(it->Reset(Token(77, 3, "enc")));
  TokenValue value;
  float score = 1.0f;
  ASSERT_TRUE(it->Get(&value, &score));
  EXPECT_EQ(value.id, 77u);
  EXPECT_EQ(value.language, 3);
  EXPECT_EQ(value.encoded_string, "");
  EXPECT_EQ(score, 0.0f);
}

// Source 1 has two targets but only one score, so it is skipped with exactly one warning, and
// source 2 after it still loads.
TEST(InMemoryTokenExpanderTest, EntriesWithUnequalCountsAreSkippedWithAWarning) {
  testing_util::ScopedLogCollector log;
  InMemoryTokenExpander expander(proto::FUZZY, 26, -1, false,
                                 {{1, {10, 11}, {-1.0f}}, {2, {20}, {-2.0f}}});
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              ElementsAre("The numbers of TO IDs and conditional scores are not same."));
  EXPECT_THAT(Expand(expander, Token(1)), IsEmpty());
  EXPECT_THAT(Expand(expander, Token(2)), ElementsAre(Pair(20, -2.0f)));
}

// Source 1 appears twice; the stable sort keeps the one given first, and the later one costs a
// warning. Source 3 is checked after reloading because its run follows source 1's in the stored
// targets.
TEST(InMemoryTokenExpanderTest, RepeatedSourceIdsKeepTheFirstEntry) {
  testing_util::ScopedLogCollector log;
  InMemoryTokenExpander expander(proto::FUZZY, 26, -1, false,
                                 {{3, {30}, {-1.0f}}, {1, {10}, {-1.0f}}, {1, {11, 12}, {-2.0f, -3.0f}}});
  EXPECT_EQ(log.texts(absl::LogSeverity::kWarning).size(), 1u);
  EXPECT_THAT(Expand(expander, Token(1)), ElementsAre(Pair(10, -1.0f)));
  EXPECT_THAT(Expand(expander, Token(3)), ElementsAre(Pair(30, -1.0f)));
  // The stored form lines up with the map: each source finds its own targets again.
  InMemoryTokenExpander reloaded;
  const std::string image = ImageOf(expander);
  ASSERT_TRUE(reloaded.LoadFromMemoryChunk(ChunkOf(image), "").ok());
  EXPECT_THAT(Expand(reloaded, Token(3)), ElementsAre(Pair(30, -1.0f)));
}

TEST(InMemoryTokenExpanderTest, RoundTripsWithItsSizeEqualToTheBytesWritten) {
  // Four targets (an even count) and five (odd): the scores end the image without padding.
  for (const std::vector<Entry>& entries :
       {SomeEntries(), std::vector<Entry>{{1, {10, 11, 12, 13}, {-1.0f, -2.0f, -3.0f, -4.0f}}}}) {
    // In each round the built expander's size must match its image and the registry must create
    // this class by name. The load must consume the whole image and write it back unchanged, and
    // every source must expand the same way in both expanders.
    InMemoryTokenExpander built(proto::REVERSE_INITIAL, 26, 1, false, entries);
    const std::string image = ImageOf(built);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(built.GetSerializedSizeInBytes(), image.size());

    // CreateByTypeName relies on the name registered at the end of the expander's source file.
    std::unique_ptr<DataModelInterface> model(
        DataModelFactory::CreateByTypeName("InMemoryTokenExpander"));
    auto* loaded = dynamic_cast<InMemoryTokenExpander*>(model.get());
    ASSERT_NE(loaded, nullptr);
    absl::StatusOr<size_t> consumed = loaded->LoadFromMemoryChunk(ChunkOf(image), "");
    ASSERT_TRUE(consumed.ok()) << consumed.status();
    EXPECT_EQ(*consumed, image.size());
    EXPECT_EQ(loaded->GetExpansionType(), proto::REVERSE_INITIAL);
    EXPECT_EQ(ImageOf(*loaded), image);
    for (const Entry& entry : entries) {
      const TokenValue token = Token(entry.source_id);
      EXPECT_EQ(Expand(*loaded, token), Expand(built, token)) << "source " << entry.source_id;
    }
  }
}

// The image of an expander whose stored tables are given as they are, consistent or not.
std::string ImageWithTables(const std::vector<uint64_t>& sources,
                            const std::vector<uint32_t>& counts,
                            const std::vector<uint64_t>& targets, size_t score_count) {
  // Writes the same layout as Persist, but from the given tables and with score_count scores of
  // -1, so a test can make counts, targets and scores disagree.
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  proto::TokenExpanderMetaData meta;
  meta.set_expansion_type(proto::FUZZY);
  const uint32_t source_count = static_cast<uint32_t>(sources.size());
  const std::vector<float> scores(score_count, -1.0f);
  EXPECT_TRUE(token_expander_utils::PersistMetaData(meta, &persister) &&
              persister.Append(&source_count, 4) && persister.Append(kEmptyBuf, 4) &&
              storage_utils::PersistModelAligned(FlatVector<64>(sources), 8, &persister) &&
              storage_utils::PersistModelAligned(FlatVector<32>(counts), 8, &persister) &&
              storage_utils::PersistModelAligned(FlatVector<64>(targets), 8, &persister) &&
              (scores.empty() || persister.Append(scores.data(), 4 * scores.size())));
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

// Each damaged image is loaded into an expander that already maps source 1 to target 5, so each
// case also checks that a failed load changes nothing.
TEST(InMemoryTokenExpanderTest, DamagedImagesFailToLoad) {
  struct Case {
    const char* what;
    std::string image;
    const char* message;  // empty: any internal error
  };
  // Sources {1, 2} with counts {1, 2} over targets {10, 20, 21} and three scores make a consistent
  // image; it must load, so each failure below comes from its damage alone.
  const std::string good = ImageWithTables({1, 2}, {1, 2}, {10, 20, 21}, 3);
  // Cutting 12 bytes drops all three scores, and cutting one byte leaves the last score short.
  // Counts {2, 2} ask for four targets of three. Sources {0, 0, 0} are three copies of one id,
  // more than a table of that width can tell apart.
  const std::vector<Case> cases = {
      {"nothing", "", "[InMemoryTokenExpander] Failed to read in the meta_data."},
      {"meta data only", good.substr(0, 8),
       "[InMemoryTokenExpander] Failed to read in the number of expansions."},
      {"no scores", good.substr(0, good.size() - 12), ""},
      {"one score short", good.substr(0, good.size() - 1), ""},
      {"counts past the targets", ImageWithTables({1, 2}, {2, 2}, {10, 20, 21}, 3), ""},
      {"fewer counts than sources", ImageWithTables({1, 2}, {1}, {10, 20, 21}, 3), ""},
      {"more ids than the width tells apart", ImageWithTables({0, 0, 0}, {0, 0, 0}, {}, 0),
       "[InMemoryTokenExpander] The source ids table repeats ids."},
  };
  ASSERT_TRUE(InMemoryTokenExpander().LoadFromMemoryChunk(ChunkOf(good), "").ok());
  for (const Case& c : cases) {
    InMemoryTokenExpander expander(proto::INITIAL, 26, -1, false, {{1, {5}, {-1.0f}}});
    absl::StatusOr<size_t> consumed = expander.LoadFromMemoryChunk(ChunkOf(c.image), "");
    ASSERT_FALSE(consumed.ok()) << c.what;
    EXPECT_EQ(consumed.status().code(), absl::StatusCode::kInternal) << c.what;
    if (*c.message != '\0') {
      EXPECT_EQ(consumed.status().message(), c.message) << c.what;
    }
    // What it held before stays.
    EXPECT_THAT(Expand(expander, Token(1)), ElementsAre(Pair(5, -1.0f))) << c.what;
  }
}

// Source 1 appears twice in the stored table. emplace keeps its first range (target 10), so target
// 11 is unreachable and is left out when the expander is written again.
TEST(InMemoryTokenExpanderTest, ARepeatedSourceIdInAnImageKeepsItsFirstRange) {
  InMemoryTokenExpander expander;
  ASSERT_TRUE(expander
                  .LoadFromMemoryChunk(
                      ChunkOf(ImageWithTables({1, 1, 2}, {1, 1, 1}, {10, 11, 20}, 3)), "")
                  .ok());
  EXPECT_THAT(Expand(expander, Token(1)), ElementsAre(Pair(10, -1.0f)));
  EXPECT_THAT(Expand(expander, Token(2)), ElementsAre(Pair(20, -1.0f)));
  // Written again, the image holds only what the map reaches, consistently.
  InMemoryTokenExpander reloaded;
  ASSERT_TRUE(reloaded.LoadFromMemoryChunk(ChunkOf(ImageOf(expander)), "").ok());
  EXPECT_THAT(Expand(reloaded, Token(2)), ElementsAre(Pair(20, -1.0f)));
  // The size still matches the bytes written after the unreachable target is dropped.
  EXPECT_EQ(expander.GetSerializedSizeInBytes(), ImageOf(expander).size());
}

// A default expander has no metadata set, so its type reads as UNDEFINED. Its size still equals
// the bytes it writes, and Persist refuses a null persister.
TEST(InMemoryTokenExpanderTest, AnEmptyExpanderKnowsNoTokenAndStillPersists) {
  InMemoryTokenExpander expander;
  EXPECT_EQ(expander.GetExpansionType(), proto::UNDEFINED);
  EXPECT_THAT(Expand(expander, Token(1)), IsEmpty());
  EXPECT_EQ(expander.GetSerializedSizeInBytes(), ImageOf(expander).size());
  EXPECT_FALSE(expander.Persist(nullptr));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
