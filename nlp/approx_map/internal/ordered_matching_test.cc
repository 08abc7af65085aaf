/*
 * Tests the UniversalHash prime helpers and parameter drawing, then OrderedMatching. The
 * OrderedMatching tests cover argument checks, the room the single three-way hash needs above its
 * base, and failure on duplicate keys. The last two tests run a full build: the matching pairs are
 * popped, turned into cell assignments, filled into a Bloomier spec through FillBloomierCells,
 * serialized and loaded. Every key must then answer its code, first with three hashes (subtype 1)
 * and then with the single three-way hash (subtype 3).
 */
#include "nlp/approx_map/internal/ordered_matching.h"

#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/approx_map/internal/bloomier_filter.h"
#include "nlp/approx_map/public/mem_reader.h"
#include "testing/approx_map/approx_map_writer.h"
#include "testing/scoped_log_collector.h"
#include "util/random/mt_random.h"

namespace nlp {
namespace {

using ::testing_util::ScopedLogCollector;

using ::testing::Contains;
using ::testing::HasSubstr;
using Hash = UniversalHash<unsigned long long>;  // NOLINT(runtime/int)

TEST(PrimesTest, Table) {
  struct Case {
    uint64_t n, next, previous;
  };
  // GetNextPrime gives the smallest prime at or above n and GetPreviousPrime the largest at or
  // below it. Both treat 1 as prime, as IsPrime(1) confirms.
  for (const Case& c : std::vector<Case>{
           {1, 1, 1}, {2, 2, 1}, {3, 3, 3}, {4, 5, 3}, {8, 11, 7}, {10, 11, 7}, {25, 29, 23},
           {1000000, 1000003, 999983}}) {
    EXPECT_EQ(Hash::GetNextPrime(c.n), c.next) << c.n;
    EXPECT_EQ(Hash::GetPreviousPrime(c.n), c.previous) << c.n;
  }
  EXPECT_EQ(Hash::GetNextPrime(0), 1u);
  EXPECT_TRUE(Hash::IsPrime(1));
  EXPECT_FALSE(Hash::IsPrime(25));
  EXPECT_FALSE(Hash::IsPrime(49));
  EXPECT_TRUE(Hash::IsPrime(Hash::kLargePrime));
  EXPECT_FALSE(Hash::IsPrime(Hash::kLargePrime + 2));
  // GetPreviousPrime has no answer for 0 and fails its n > 0 check.
  EXPECT_DEATH(Hash::GetPreviousPrime(0), "n > 0");
}

TEST(PickRandomParametersTest, DrawsBelowTheModulus) {
  MTRandom rnd(7u);
  // With modulus 1, parameters drawn below the modulus can only be 0.
  Hash one(5, 5, 1);
  EXPECT_TRUE(one.PickRandomParameters(&rnd));
  EXPECT_EQ(one.multiplier(), 0u);
  EXPECT_EQ(one.offset(), 0u);
  for (int i = 0; i < 100; ++i) {
    Hash hash(0, 0, 101);
    ASSERT_TRUE(hash.PickRandomParameters(&rnd));
    // Each multiplier is odd, and both parameters stay below the modulus 101.
    EXPECT_EQ(hash.multiplier() % 2, 1u);
    EXPECT_LT(hash.multiplier(), 101u);
    EXPECT_LT(hash.offset(), 101u);
  }
}

TEST(OrderedMatchingTest, InitChecksTheHashFunctionCount) {
  std::vector<uint64_t> keys = {1, 2, 3};
  Hash hashes[3];
  MTRandom rnd(1u);
  OrderedMatching matching;
  ScopedLogCollector log;
  // Degree 3 with two hashes is refused; one hash or three are accepted.
  EXPECT_FALSE(matching.Init(&keys, 3, hashes, 2, &rnd));
  EXPECT_THAT(log.texts(), Contains(HasSubstr("unless using a single three-way hash function.")));
  EXPECT_TRUE(matching.Init(&keys, 3, hashes, 1, &rnd));
  EXPECT_TRUE(matching.Init(&keys, 3, hashes, 3, &rnd));
}

TEST(OrderedMatchingTest, MissingPartsFail) {
  Hash hashes[3];
  MTRandom rnd(1u);
  std::vector<uint64_t> empty;
  OrderedMatching matching;
  ASSERT_TRUE(matching.Init(&empty, 3, hashes, 3, &rnd));
  // With no keys, Reset and SolveMatching refuse, and no matching exists to pop.
  EXPECT_FALSE(matching.Reset(101));
  EXPECT_FALSE(matching.SolveMatching(1.2f, 2.0f, 1));
  uint32_t key;
  uint8_t hash;
  EXPECT_FALSE(matching.GetNextNodeAndHashFunc(&key, &hash));
  std::vector<uint64_t> keys = {1, 2};
  // Init does not check the hash array or the generator; SolveMatching reports them missing.
  ASSERT_TRUE(matching.Init(&keys, 3, nullptr, 3, &rnd));
  EXPECT_FALSE(matching.SolveMatching(1.2f, 2.0f, 1));
  ASSERT_TRUE(matching.Init(&keys, 3, hashes, 3, nullptr));
  EXPECT_FALSE(matching.SolveMatching(1.2f, 2.0f, 1));
}

TEST(OrderedMatchingTest, ThreeWayHashNeedsRoomAboveItsBase) {
  std::vector<uint64_t> keys = {1, 2, 3};
  Hash hash;
  MTRandom rnd(1u);
  OrderedMatching matching;
  ASSERT_TRUE(matching.Init(&keys, 3, &hash, 1, &rnd));
  ScopedLogCollector log;
  // 65,535 cells leave no room: refused instead of computing a modulus from a wrapped count.
  EXPECT_FALSE(matching.Reset(65535));
  EXPECT_THAT(log.texts(), Contains(HasSubstr("Failed to set hash function range: ")));
  // 66,535 cells leave 1000 below the span, so the modulus is the previous prime of 1000.
  ASSERT_TRUE(matching.Reset(65535 + 1000));
  EXPECT_EQ(hash.p(), Hash::GetPreviousPrime(1000));
}

TEST(OrderedMatchingTest, IdenticalKeysNeverMatchAndTheTableGrows) {
  // Two equal keys always share their three cells.
  std::vector<uint64_t> keys = {42, 42};
  Hash hashes[3];
  MTRandom rnd(3u);
  OrderedMatching matching;
  ASSERT_TRUE(matching.Init(&keys, 3, hashes, 3, &rnd));
  // Starting at ratio 1.0, the 102 scaled cells round up to the prime 103. Growing by 0.01 after
  // every failure pushes the count past the bound of 107 before SolveMatching gives up.
  EXPECT_FALSE(matching.SolveMatching(1.0f, 1.05f, 1));
  // The last attempt ran past (2 + 100) x 1.05 cells.
  EXPECT_GT(matching.cell_count(), 107u);
  uint32_t key;
  uint8_t hash;
  // A failed solve leaves nothing to pop.
  EXPECT_FALSE(matching.GetNextNodeAndHashFunc(&key, &hash));
}

// Builds a filter of `subtype` from the matching of `pairs` and checks every key answers its code.
void ExpectMatchingBuildsFilter(int subtype, uint32_t seed) {
  std::vector<std::pair<uint64_t, uint64_t>> pairs;
  std::vector<uint64_t> keys;
  std::mt19937_64 random(seed);
  for (uint64_t i = 0; i < 500; ++i) {
    // Codes cycle through 0..199, matching max_code 199 below.
    pairs.emplace_back(random(), i % 200);
    keys.push_back(pairs.back().first);
  }
  // Subtype 1 uses three hashes; subtype 3 uses the single three-way hash.
  const int functions = subtype == 1 ? 3 : 1;
  std::vector<Hash> hashes(functions);
  MTRandom rnd(seed);
  OrderedMatching matching;
  ASSERT_TRUE(matching.Init(&keys, 3, hashes.data(), functions, &rnd));
  ASSERT_TRUE(matching.SolveMatching(1.25f, 2.0f, 5));

  std::vector<std::pair<size_t, uint64_t>> assignment;
  std::set<uint32_t> seen;
  uint32_t key_index;
  uint8_t hash_index;
  // Pairs come out in the reverse of the peeling order; the key's cell is the one its hash_index
  // picks among its three.
  while (matching.GetNextNodeAndHashFunc(&key_index, &hash_index)) {
    uint32_t cells[3];
    ASSERT_TRUE(matching.HashApproxKeyToRHSNodes(keys[key_index], cells));
    assignment.emplace_back(key_index, cells[hash_index]);
    EXPECT_TRUE(seen.insert(key_index).second) << "key placed twice: " << key_index;
  }
  // Every key must be placed exactly once.
  ASSERT_EQ(assignment.size(), keys.size());

  testing_approx_map::TableSpec spec;
  spec.type = 0;
  spec.subtype = subtype;
  spec.num_keys = pairs.size();
  spec.max_code = 199;
  spec.false_positive_rate = 24;
  // The fingerprint multiplier is forced odd, and the mask keeps 24 bits to match the rate of 24.
  spec.fingerprint = {random() | 1, random(), 0};
  spec.fingerprint_mask = (1u << 24) - 1;
  for (const Hash& h : hashes) spec.hashes.push_back({h.multiplier(), h.offset(), h.p()});
  // The assignment is passed on in popping order, together with the cell count of the successful
  // attempt.
  testing_approx_map::FillBloomierCells(pairs, assignment, matching.cell_count(), 24, &spec);

  const testing_approx_map::AlignedImage image(testing_approx_map::TableImage(spec, 8));
  approx_map::MemReader reader(image.data(), image.size());
  std::unique_ptr<ApproxTable> table(ApproxTable::LoadApproxTable(&reader, 8));
  ASSERT_NE(table, nullptr);
  for (const auto& [key, code] : pairs) {
    uint64_t answer;
    ASSERT_TRUE(table->Query(key, &answer)) << key;
    EXPECT_EQ(answer, code) << key;
  }
}

TEST(OrderedMatchingTest, ThreeHashFunctionsBuildAFilter) { ExpectMatchingBuildsFilter(1, 11); }

TEST(OrderedMatchingTest, SingleThreeWayHashBuildsAFilter) { ExpectMatchingBuildsFilter(3, 12); }

}  // namespace
}  // namespace nlp
