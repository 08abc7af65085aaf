/*
 * Checks the chained key hash against fixed values, then builds container images from key specs,
 * loads them from aligned memory, and checks each map class's lookups, load-time refusals with
 * their warnings, truncated images and the false-positive flag. MapImage hashes keys with the same
 * seed it writes into the body, so the loaded map finds exactly the stored keys. Each test then
 * traces which lengths its map class probes, where it stops, and what its outputs hold on success
 * and on failure.
 */
#include "nlp/approx_map/internal/structured_map.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/approx_map/internal/approx_params.pb.h"
#include "nlp/approx_map/public/mem_reader.h"
#include "testing/approx_map/approx_map_writer.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace {

using ::testing::Contains;
using ::testing_approx_map::AlignedImage;
using ::testing_approx_map::ImageWriter;
using ::testing_approx_map::StructuredBodySpec;
using ::testing_approx_map::TableSetSpec;
using ::testing_approx_map::TableSpec;

using Map = StructuredMap<uint32_t, uint64_t, OfflineNGramHash>;
using Key = std::vector<uint32_t>;

// Written as the body's seed and used to hash every test key, so the loaded map's hash chain
// matches the stored hashes.
constexpr uint64_t kSeed = 7;

// Seed 0 and item 0 mix to 0x66007FE9D1689E74; adding the fourth case's previous gives 2^64 - 48,
// at or above the modulus 2^64 - 59, so 11 is returned, while the fifth case sums to 2^64 - 60,
// just below it, and is kept as it is.
TEST(IterHashFuncTest, IncrHashMatchesKnownValues) {
  struct Case {
    uint64_t seed;
    uint32_t item;
    uint64_t previous;
    uint64_t want;
  };
  for (const Case& c : std::vector<Case>{{0, 0, 0, 0x66007FE9D1689E74ULL},
                                         {0, 1, 0, 0x73AE96DEDBA76230ULL},
                                         {7, 1, 0, 0xC50352494C78F2AAULL},
                                         {0, 0, 0x99FF80162E97615CULL, 11},
                                         {0, 0, 0x99FF80162E976150ULL, 0xFFFFFFFFFFFFFFC4ULL}}) {
    const IterHashFunc<uint32_t, OfflineNGramHash, ForwardIter> hash(c.seed);
    EXPECT_EQ(hash.IncrHash(c.item, 0, c.previous), c.want)
        << "seed " << c.seed << " item " << c.item << " previous " << c.previous;
  }
}

// ReverseIter hashes the last item first at position 0, so hashing {20, 10} in reverse feeds the
// same items at the same positions as hashing {10, 20} forward, and every chained prefix hash
// agrees.
TEST(IterHashFuncTest, ReverseHashingIsForwardHashingOfTheReversedKey) {
  const IterHashFunc<uint32_t, OfflineNGramHash, ForwardIter> forward(kSeed);
  const IterHashFunc<uint32_t, OfflineNGramHash, ReverseIter> reverse(kSeed);
  const uint32_t forward_items[] = {10, 20};
  const uint32_t reverse_items[] = {20, 10};
  uint64_t forward_hashes[2];
  uint64_t reverse_hashes[2];
  EXPECT_TRUE(forward.Hash(forward_items, 2, forward_hashes));
  EXPECT_TRUE(reverse.Hash(reverse_items, 2, reverse_hashes));
  EXPECT_EQ(forward_hashes[0], 0x0D1E379595D19B61ULL);
  EXPECT_EQ(forward_hashes[1], 0x01C032322B95CFABULL);
  EXPECT_EQ(reverse_hashes[0], forward_hashes[0]);
  EXPECT_EQ(reverse_hashes[1], forward_hashes[1]);
  // The single-value Hash returns h(n), which is the last entry the array form writes.
  EXPECT_EQ(forward.Hash(forward_items, 2), forward_hashes[1]);
}

// A map image storing `keys` (item arrays) with their values: exact test tables, one implicit
// value table 0..999 per stored length, so a key's code is its value.
struct MapImage {
  // The defaults give a reverse affix map, that is a SuffixMap, over keys of up to three items.
  int max_key_length = 3;
  int direction = StructuredParams::Reverse;
  int constraint = StructuredParams::Affix;
  std::vector<std::pair<Key, uint64_t>> keys;
  int padding_factor = 8;

  // Groups keys by length; each length becomes one set at index length - 1 holding a single test
  // table from key hash to code, and the number of value tables equals the number of sets, so
  // Load's count check passes for any mix of lengths.
  std::string Bytes() const {
    std::map<int, std::vector<std::pair<uint64_t, uint64_t>>> by_length;
    for (const auto& [key, value] : keys) {
      const int n = static_cast<int>(key.size());
      // The key must be hashed in the same direction as the map the params select, or no lookup
      // would reproduce the stored hash.
      const uint64_t hash =
          direction == StructuredParams::Reverse
              ? IterHashFunc<uint32_t, OfflineNGramHash, ReverseIter>(kSeed).Hash(key.data(), n)
              : IterHashFunc<uint32_t, OfflineNGramHash, ForwardIter>(kSeed).Hash(key.data(), n);
      by_length[n].emplace_back(hash, value);
    }
    StructuredBodySpec body;
    body.seed = kSeed;
    for (const auto& [length, pairs] : by_length) {
      TableSetSpec set;
      set.index = length - 1;
      set.value_table.type = 2;
      set.value_table.count = 1000;
      TableSpec table;
      table.type = ApproxParams::TestTable;
      table.subtype = 0;
      table.pairs = pairs;
      table.num_keys = pairs.size();
      table.max_code = 999;
      set.tables.push_back(table);
      body.sets.push_back(set);
    }
    body.num_value_tables = static_cast<int32_t>(body.sets.size());
    ImageWriter out(padding_factor);
    // The same value goes in as first and fourth argument; the broken-image test shows that a
    // differing fourth is refused as invalid params.
    WriteContainerHeader(testing_approx_map::StructuredParamsBytes(max_key_length, direction,
                                                                   constraint, max_key_length),
                         &out);
    WriteStructuredBody(body, &out);
    return out.bytes();
  }
};

struct LoadedMap {
  std::unique_ptr<AlignedImage> image;
  std::unique_ptr<Map> map;
};

// Loads the bytes through GetStructuredMap from an aligned copy; the result owns that copy next to
// the map, and the map is null whenever loading fails.
LoadedMap Open(const std::string& bytes, int padding_factor = 8, int constraint = 0,
               bool override_constraint = false) {
  LoadedMap loaded;
  loaded.image = std::make_unique<AlignedImage>(bytes);
  approx_map::MemReader reader(loaded.image->data(), loaded.image->size());
  loaded.map.reset(
      Map::GetStructuredMap(&reader, padding_factor, constraint, override_constraint));
  return loaded;
}

TEST(StructuredMapTest, SuffixMapLongestExtensionIsTheLongestStoredSuffix) {
  MapImage spec;
  spec.keys = {{{3}, 30}, {{2, 3}, 23}, {{1, 2, 3}, 123}};
  for (int p : {1, 8}) {
    spec.padding_factor = p;
    LoadedMap m = Open(spec.Bytes(), p);
    ASSERT_NE(m.map, nullptr);
    ASSERT_NE((dynamic_cast<SuffixMap<uint32_t, uint64_t, OfflineNGramHash>*>(m.map.get())),
              nullptr);
    struct Case {
      Key key;
      bool found;
      int length;
      uint64_t value;
    };
    // {0, 2, 3} finds 3, then 2 3, and misses at 0, giving length 2 and value 23; {1, 2, 4} misses
    // at its first item in iteration order, 4, leaving length 0; the five-item window is cut to
    // its last three items, which are found whole.
    for (const Case& c : std::vector<Case>{{{1, 2, 3}, true, 3, 123},
                                           {{0, 2, 3}, true, 2, 23},
                                           {{1, 2, 4}, false, 0, 0},
                                           {{9, 9, 1, 2, 3}, true, 3, 123}}) {
      // Starting at -1 shows that the call writes the length on failure too.
      int length = -1;
      uint64_t value = 0;
      EXPECT_EQ(m.map->GetLongestExtension(c.key.data(), static_cast<int>(c.key.size()), 0,
                                           &value, &length),
                c.found);
      EXPECT_EQ(length, c.length) << "key ending " << c.key.back();
      if (c.found) {
        EXPECT_EQ(value, c.value);
      }
    }
    uint64_t value = 0;
    const Key whole = {1, 2, 3};
    EXPECT_TRUE(m.map->GetValue(whole.data(), 3, &value));
    EXPECT_EQ(value, 123u);
    uint64_t values[3] = {0, 0, 0};
    int length = 0;
    // Every prefix in iteration order (3, then 2 3, then 1 2 3) is stored, so all three slots
    // fill.
    EXPECT_TRUE(m.map->GetAllAffixes(whole.data(), 3, values, &length));
    EXPECT_EQ(length, 3);
    EXPECT_EQ(values[0], 30u);
    EXPECT_EQ(values[1], 23u);
  }
}

TEST(StructuredMapTest, PrefixMapNeverFindsAKeyWhoseShorterPrefixIsMissing) {
  MapImage spec;
  spec.direction = StructuredParams::Forward;
  // Only length 2 is stored, so the length-1 probe of every affix lookup meets an empty set and
  // stops.
  spec.keys = {{{1, 2}, 12}};
  LoadedMap m = Open(spec.Bytes());
  ASSERT_NE(m.map, nullptr);
  const Key key = {1, 2};
  uint64_t value = 0;
  int length = -1;
  EXPECT_FALSE(m.map->GetValue(key.data(), 2, &value));
  EXPECT_FALSE(m.map->GetExtension(key.data(), 2, 0, &value));
  EXPECT_FALSE(m.map->GetLongestAffix(key.data(), 2, &value, &length));
  EXPECT_FALSE(m.map->GetLongestExtension(key.data(), 2, 0, &value, &length));
  // Taking the first item as known skips its probe.
  EXPECT_TRUE(m.map->GetExtension(key.data(), 2, 1, &value));
  EXPECT_EQ(value, 12u);

  // The same image opened without the affix constraint probes each length on its own.
  spec.constraint = StructuredParams::NoConstraint;
  LoadedMap forward = Open(spec.Bytes());
  ASSERT_NE(forward.map, nullptr);
  // ForwardMap's GetValue queries length 2 alone, never length 1.
  EXPECT_TRUE(forward.map->GetValue(key.data(), 2, &value));
  EXPECT_EQ(value, 12u);
}

TEST(StructuredMapTest, IteratorMapLengthsAreIndependent) {
  MapImage spec;
  spec.direction = StructuredParams::Forward;
  spec.constraint = StructuredParams::NoConstraint;
  spec.keys = {{{1}, 1}, {{1, 2, 3}, 123}};
  LoadedMap m = Open(spec.Bytes());
  ASSERT_NE(m.map, nullptr);
  const Key key = {1, 2, 3};
  // The 77 in the middle slot shows that a missed length leaves its slot untouched while later
  // lengths still count.
  uint64_t values[3] = {0, 77, 0};
  int length = 0;
  EXPECT_TRUE(m.map->GetAllAffixes(key.data(), 3, values, &length));
  EXPECT_EQ(length, 3);
  EXPECT_EQ(values[0], 1u);
  EXPECT_EQ(values[1], 77u);
  EXPECT_EQ(values[2], 123u);
  uint64_t value = 0;
  // Probes from the longest length down, so the stored length 3 is found first.
  EXPECT_TRUE(m.map->GetLongestAffix(key.data(), 3, &value, &length));
  EXPECT_EQ(length, 3);
  // known at or above min(max key length, n): nothing to look for.
  length = -1;
  EXPECT_FALSE(m.map->GetLongestExtension(key.data(), 3, 3, &value, &length));
  EXPECT_EQ(length, 3);
  // Only lengths 3 and 2 lie above known; length 3 hits first.
  EXPECT_TRUE(m.map->GetLongestExtension(key.data(), 3, 1, &value, &length));
  EXPECT_EQ(length, 3);
}

TEST(StructuredMapTest, KeysOutsideOneToThirtyTwoItemsLeaveOutputsUntouched) {
  MapImage spec;
  spec.keys = {{{3}, 30}};
  // Each of the three constraint values selects a different class, and every one refuses these
  // sizes before writing any output.
  for (int constraint : {0, 1, 2}) {
    spec.constraint = constraint;
    LoadedMap m = Open(spec.Bytes());
    ASSERT_NE(m.map, nullptr) << constraint;
    const std::vector<uint32_t> key(33, 3);
    // 0 and -1 fail the lower bound; 33 is above the 32-item limit and the max key length of 3.
    for (int n : {0, -1, 33}) {
      uint64_t value = 5;
      uint64_t values[3] = {5, 5, 5};
      int length = 5;
      EXPECT_FALSE(m.map->GetValue(key.data(), n, &value));
      EXPECT_FALSE(m.map->GetLongestAffix(key.data(), n, &value, &length));
      EXPECT_FALSE(m.map->GetAllAffixes(key.data(), n, values, &length));
      EXPECT_FALSE(m.map->GetExtension(key.data(), n, 0, &value));
      EXPECT_FALSE(m.map->GetLongestExtension(key.data(), n, 0, &value, &length));
      EXPECT_EQ(value, 5u);
      EXPECT_EQ(values[0], 5u);
      EXPECT_EQ(length, 5) << "constraint " << constraint << " n " << n;
    }
  }
}

TEST(StructuredMapTest, BoundedMapProbesAreBoundedByTheShorterCode) {
  MapImage spec;
  spec.constraint = StructuredParams::Bounded;
  spec.direction = StructuredParams::Forward;
  // (1 2 3) has a code below its prefix's; (5 6) one above.
  spec.keys = {{{1}, 50}, {{1, 2}, 40}, {{1, 2, 3}, 30}, {{5}, 10}, {{5, 6}, 20}};
  LoadedMap m = Open(spec.Bytes());
  ASSERT_NE(m.map, nullptr);
  auto* bounded =
      dynamic_cast<BoundedPrefixMap<uint32_t, uint64_t, OfflineNGramHash>*>(m.map.get());
  ASSERT_NE(bounded, nullptr);
  const Key full = {1, 2, 3};
  const Key rising = {5, 6};
  uint64_t value = 0;
  EXPECT_TRUE(m.map->GetValue(full.data(), 3, &value)) << "a key of the longest length";
  EXPECT_EQ(value, 30u);
  // Length 1 finds code 10, which then bounds length 2, so code 20 is refused and the whole key
  // misses.
  EXPECT_FALSE(m.map->GetValue(rising.data(), 2, &value));
  int length = 0;
  // The chain stops at the refused length 2, and decoding the last accepted code 10 at length 1
  // gives 10.
  EXPECT_TRUE(m.map->GetLongestAffix(rising.data(), 2, &value, &length));
  EXPECT_EQ(length, 1);
  EXPECT_EQ(value, 10u);
  // With known 1, probes run from length 1: the codes 50, 40 and 30 each stay within the previous
  // bound, so length 3 is reached.
  EXPECT_TRUE(bounded->GetLongestExtensions(full.data(), 3, 1, &value, &length));
  EXPECT_EQ(length, 3);
  EXPECT_EQ(value, 30u);
  // GetLongestExtension probes lengths independently, so the rising key is found.
  EXPECT_TRUE(m.map->GetLongestExtension(rising.data(), 2, 0, &value, &length));
  EXPECT_EQ(length, 2);
  EXPECT_EQ(value, 20u);
}

TEST(StructuredMapTest, OverrideReplacesTheStoredConstraint) {
  MapImage spec;
  spec.constraint = StructuredParams::NoConstraint;
  spec.keys = {{{3}, 30}};
  // The image stores NoConstraint; the override replaces it after params validation, so the affix
  // class is selected and params() reports the new value.
  LoadedMap m = Open(spec.Bytes(), 8, StructuredParams::Affix, true);
  ASSERT_NE(m.map, nullptr);
  EXPECT_EQ(m.map->params().constraint(), StructuredParams::Affix);
  EXPECT_NE((dynamic_cast<SuffixMap<uint32_t, uint64_t, OfflineNGramHash>*>(m.map.get())),
            nullptr);
}

TEST(StructuredMapTest, OneSharedValueTableFollowsTheFirstSetIndex) {
  StructuredBodySpec body;
  // Two sets share one value table: only the first set carries it, and Load points both lengths at
  // it.
  body.num_value_tables = 1;
  body.seed = kSeed;
  const IterHashFunc<uint32_t, OfflineNGramHash, ReverseIter> hash(kSeed);
  const Key bigram = {2, 3};
  for (int length : {1, 2}) {
    TableSetSpec set;
    set.index = length - 1;
    set.has_value_table = length == 1;
    set.value_table.values = {100, 200, 300};
    TableSpec table;
    table.type = ApproxParams::TestTable;
    table.subtype = 0;
    // Stores the last `length` items of the bigram with a code equal to the length; the shared
    // table decodes code 1 to 200 and code 2 to 300.
    table.pairs = {{hash.Hash(bigram.data() + 2 - length, length), static_cast<uint64_t>(length)}};
    table.num_keys = 1;
    table.max_code = 2;
    set.tables.push_back(table);
    body.sets.push_back(set);
  }
  ImageWriter out(8);
  WriteContainerHeader(testing_approx_map::StructuredParamsBytes(2, 1, 1, 2), &out);
  WriteStructuredBody(body, &out);
  LoadedMap m = Open(out.bytes());
  ASSERT_NE(m.map, nullptr);
  uint64_t value = 0;
  int length = 0;
  EXPECT_TRUE(m.map->GetLongestExtension(bigram.data(), 2, 0, &value, &length));
  EXPECT_EQ(length, 2);
  EXPECT_EQ(value, 300u);
  // Query probes one length with a given hash, here the hash of the unigram {3}.
  EXPECT_TRUE(m.map->Query(hash.Hash(bigram.data() + 1, 1), 1, &value));
  EXPECT_EQ(value, 200u);
  // Length 3 is above the max key length of 2, so Query refuses before probing.
  EXPECT_FALSE(m.map->Query(hash.Hash(bigram.data(), 2), 3, &value)) << "no such length";
}

// A body with one set at `index`, a one-value table and an empty test table; the cases change
// single fields of it to break the image.
StructuredBodySpec OneSetBody(int index) {
  StructuredBodySpec body;
  TableSetSpec set;
  set.index = index;
  set.value_table.values = {1};
  TableSpec table;
  table.type = ApproxParams::TestTable;
  table.subtype = 0;
  set.tables.push_back(table);
  body.sets.push_back(set);
  return body;
}

TEST(StructuredMapTest, BrokenImagesAreRefusedWithTheirWarning) {
  struct Case {
    std::string params;
    StructuredBodySpec body;
    const char* warning;
  };
  // Three sets with two value tables match neither one shared table nor one table per set.
  StructuredBodySpec three_sets;
  for (int i = 0; i < 3; ++i) three_sets.sets.push_back(OneSetBody(i).sets[0]);
  three_sets.num_value_tables = 2;
  StructuredBodySpec repeated = three_sets;
  repeated.num_value_tables = 3;
  // The third set reuses index 0, which the first set has already filled.
  repeated.sets[2].index = 0;
  // Four value tables are more than the max key length of 3.
  StructuredBodySpec too_many_tables = OneSetBody(0);
  too_many_tables.num_value_tables = 4;
  StructuredBodySpec no_tables = OneSetBody(0);
  no_tables.num_value_tables = 0;
  StructuredBodySpec negative_index = OneSetBody(-1);
  StructuredBodySpec index_too_big = OneSetBody(3);
  // An unknown value table type logs twice, once from the value table loader and once from
  // LoadTableSet, so it appears in two cases.
  StructuredBodySpec bad_value_table = OneSetBody(0);
  bad_value_table.sets[0].value_table.type = 5;
  // With no sets no value table is read, so the count read differs from the count declared.
  StructuredBodySpec no_sets = OneSetBody(0);
  no_sets.sets.clear();
  using testing_approx_map::StructuredParamsBytes;
  const std::string params = StructuredParamsBytes(3, 1, 1, 3);
  // The last three cases vary the params: direction 5 and constraint 7 are unknown to
  // SelectStructuredMapFromParam, and a fourth argument unlike the first fails validation.
  const Case cases[] = {
      {params, three_sets, "Wrong number of ValueTables: 2"},
      {params, repeated, "Invalid set index: 0"},
      {params, too_many_tables, "We can have at most one value table per key length."},
      {params, no_tables, "We must have at least one value table."},
      {params, negative_index, "Invalid set index: -1"},
      {params, index_too_big, "Invalid set index: 3"},
      {params, bad_value_table, "Unrecognized ValueTable implementation in file: 5"},
      {params, bad_value_table, "Failed to load ValueTable[0]"},
      {params, no_sets, "Read wrong number of ValueTables"},
      {StructuredParamsBytes(3, 5, 1, 3), OneSetBody(0), "Unrecognized direction."},
      {StructuredParamsBytes(3, 1, 7, 3), OneSetBody(0), "Unrecognized constraint type."},
      {StructuredParamsBytes(3, 1, 1, 4), OneSetBody(0), "Invalid StructuredParams."},
  };
  for (const Case& c : cases) {
    ImageWriter out(8);
    WriteContainerHeader(c.params, &out);
    WriteStructuredBody(c.body, &out);
    // A fresh collector for each case keeps warnings from earlier cases from matching.
    testing_util::ScopedLogCollector log;
    EXPECT_EQ(Open(out.bytes()).map, nullptr) << c.warning;
    EXPECT_THAT(log.texts(absl::LogSeverity::kWarning), Contains(c.warning));
  }
  testing_util::ScopedLogCollector log;
  // Bytes that are not a container are refused before any params are read.
  EXPECT_EQ(Open("APPROX01").map, nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              Contains("This is not an ApproxContainer file."));
}

TEST(StructuredMapTest, EveryTruncationOfAnImageIsRefused) {
  MapImage spec;
  spec.keys = {{{3}, 30}, {{2, 3}, 23}};
  for (int p : {1, 8}) {
    spec.padding_factor = p;
    const std::string bytes = spec.Bytes();
    ASSERT_NE(Open(bytes, p).map, nullptr);
    // Each strict prefix, from empty to one byte short, must fail at some read or padding skip
    // rather than yield a map, under both padding factors.
    for (size_t size = 0; size < bytes.size(); ++size) {
      EXPECT_EQ(Open(bytes.substr(0, size), p).map, nullptr) << "p " << p << " size " << size;
    }
  }
}

TEST(StructuredMapTest, FalsePositiveIncreasesApplyToStoredLengthsOnly) {
  const IterHashFunc<uint32_t, OfflineNGramHash, ReverseIter> hash(kSeed);
  const uint32_t word = 3;
  StructuredBodySpec body;
  body.seed = kSeed;
  TableSetSpec set;
  set.index = 1;  // only length 2 is stored
  set.value_table.values = {5};
  set.tables.push_back(testing_approx_map::BuildBloomierFilter(1, {{hash.Hash(&word, 1), 0}}, 0,
                                                               16, 3));
  body.sets.push_back(set);
  ImageWriter out(8);
  WriteContainerHeader(testing_approx_map::StructuredParamsBytes(3, 1, 1, 3), &out);
  WriteStructuredBody(body, &out);

  // Restores the flag when the test ends, so later tests load without increases.
  absl::FlagSaver saver;
  // Three entries match the max key length of 3; lengths 1 and 3 have no tables and are skipped,
  // so only the length-2 table gets an increase of 2.
  absl::SetFlag(&FLAGS_increase_false_pos_rate, "0,2,0");
  EXPECT_NE(Open(out.bytes()).map, nullptr);
  // Two entries against a max key length of 3 fail the count check, so Load fails after every
  // table has been read.
  absl::SetFlag(&FLAGS_increase_false_pos_rate, "2,2");
  testing_util::ScopedLogCollector log;
  EXPECT_EQ(Open(out.bytes()).map, nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              Contains("Wrong num. of entries for increase_false_pos_rate 2 v.s. 3"));
  // The count is right, but the length-2 table refuses an increase of 99, which fails the whole
  // load.
  absl::SetFlag(&FLAGS_increase_false_pos_rate, "0,99,0");
  EXPECT_EQ(Open(out.bytes()).map, nullptr);
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              Contains("Couldn't increase error rate for len. 2"));
}

}  // namespace
}  // namespace nlp
