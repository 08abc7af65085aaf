/*
 * Tests FinalWeightStore, which maps state ids to compacted final weights, together with the
 * Float16 and Unweighted weight compactors it is used with. Most store tests build a store from
 * (state, weight) pairs and query GetFinalWeight. Many also check the copy returned by RoundTrip,
 * which goes through Write and Read, so that the in-memory and serialized forms must agree. Other
 * tests cover when a weight column is kept, the refusal of damaged or truncated bytes, and
 * IsConsistent against a state count.
 */
#include "speech/portable/fst/compact/final_weight_store.h"

#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "compat/nlp_fst/openfst.h"
#include "gtest/gtest.h"
#include "speech/portable/fst/compact/weight_compactors.h"

namespace speech {
namespace {

using nlp_fst::TropicalWeight;
using Float16 = Float16WeightCompactor<TropicalWeight>;
using Unweighted = UnweightedWeightCompactor<TropicalWeight>;
using Finals = std::vector<std::pair<int, TropicalWeight>>;

// The value of TropicalWeight::Zero, and so the weight expected for every state that is not final.
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Writes the store to a string stream and reads it back without mapping, under the source name
// "test". A refused read gives an empty optional, which callers must check before dereferencing.
template <class WeightCompactor>
std::optional<FinalWeightStore<int, WeightCompactor>> RoundTrip(
    const FinalWeightStore<int, WeightCompactor>& store) {
  std::stringstream stream;
  EXPECT_TRUE(store.Write(stream));
  return FinalWeightStore<int, WeightCompactor>::Read(stream, false, "test", WeightCompactor());
}

TEST(WeightCompactorTest, TypeNames) {
  EXPECT_EQ(Float16::Type(), "flt16_weight_comp_tropical");
  EXPECT_EQ(Unweighted::Type(), "unweight_comp_tropical");
}

TEST(WeightCompactorTest, Float16KeepsHalfPrecisionBits) {
  const Float16 half;
  // The compacted code must equal this fixed 16-bit pattern, and expanding it must give 1.5 back
  // exactly.
  EXPECT_EQ(half.Compact(TropicalWeight(1.5f)), 0x3e00);
  EXPECT_EQ(half.Expand(half.Compact(TropicalWeight(1.5f))).Value(), 1.5f);
  // 0.1 has no exact half-precision form, so it comes back as the nearest value the format holds,
  // 0.0999755859375.
  EXPECT_EQ(half.Expand(half.Compact(TropicalWeight(0.1f))).Value(), 0.0999755859375f);
  EXPECT_EQ(half.Expand(half.Compact(TropicalWeight::Zero())).Value(), kInfinity);
}

TEST(WeightCompactorTest, UnweightedStoresZeroAndReadsOne) {
  const Unweighted unweighted;
  // Any weight compacts to 0, and any code, even a nonzero one, expands to One.
  EXPECT_EQ(unweighted.Compact(TropicalWeight(2.0f)), 0);
  EXPECT_EQ(unweighted.Expand(0x3e00), TropicalWeight::One());
}

TEST(FinalWeightStoreTest, LooksUpFinalWeights) {
  // Four pairs are given, but state 6 has weight Zero, so only three of them count as final.
  const FinalWeightStore<int, Float16> store(
      Float16(), Finals{{1, TropicalWeight(1.5f)}, {4, TropicalWeight(0.1f)},
                        {6, TropicalWeight::Zero()}, {7, TropicalWeight::One()}});
  struct Case {
    int state;
    float want;
  };
  // Runs the same checks on the store as built and on its round-tripped copy.
  for (const std::optional<FinalWeightStore<int, Float16>>& read :
       {std::optional<FinalWeightStore<int, Float16>>(store), RoundTrip(store)}) {
    ASSERT_TRUE(read.has_value());
    // Gives 3, not 4, because the pair with weight Zero is dropped.
    EXPECT_EQ(read->NumFinalStates(), 3u);
    // The weights 1.5 and 0.1 differ from One, so a column is kept.
    EXPECT_TRUE(read->HasWeightColumn());
    // The cases cover the listed final states, the dropped Zero state 6, the gaps 0 and 5, the id
    // 8 past the last state, and a negative id; each of the last five must read as infinity.
    for (const Case& c : std::vector<Case>{{1, 1.5f},
                                           {4, 0.0999755859375f},
                                           {7, 0.0f},
                                           {0, kInfinity},
                                           {5, kInfinity},
                                           {6, kInfinity},
                                           {8, kInfinity},
                                           {-1, kInfinity}}) {
      EXPECT_EQ(read->GetFinalWeight(c.state).Value(), c.want) << "state " << c.state;
    }
  }
}

TEST(FinalWeightStoreTest, NoFinalStatesGiveZero) {
  // A default-constructed store and one built from an empty list must behave alike, before and
  // after a round trip.
  for (const FinalWeightStore<int, Float16>& store :
       {FinalWeightStore<int, Float16>(), FinalWeightStore<int, Float16>(Float16(), Finals{})}) {
    EXPECT_EQ(store.GetFinalWeight(0), TropicalWeight::Zero());
    const auto read = RoundTrip(store);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->NumFinalStates(), 0u);
    EXPECT_EQ(read->GetFinalWeight(0), TropicalWeight::Zero());
  }
}

// When every final weight is One, no column is stored, and lookups still give One.
TEST(FinalWeightStoreTest, AllOneHasNoWeightColumn) {
  const FinalWeightStore<int, Float16> store(
      Float16(), Finals{{0, TropicalWeight::One()}, {3, TropicalWeight::One()}});
  EXPECT_FALSE(store.HasWeightColumn());
  const auto read = RoundTrip(store);
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->HasWeightColumn());
  EXPECT_EQ(read->GetFinalWeight(3), TropicalWeight::One());
}

TEST(FinalWeightStoreTest, UnweightedReadsOneAndStaysFinal) {
  const FinalWeightStore<int, Unweighted> store(
      Unweighted(), Finals{{0, TropicalWeight(2.0f)}, {1, TropicalWeight(0.0f)},
                           {2, TropicalWeight::Zero()}});
  // The weight 2.0 asks for a column; it holds zeros and is read but does not matter.
  EXPECT_TRUE(store.HasWeightColumn());
  const auto read = RoundTrip(store);
  ASSERT_TRUE(read.has_value());
  // Every final state reads One through Unweighted, whatever its stored weight (2.0 here, 0.0 for
  // state 1).
  EXPECT_EQ(read->GetFinalWeight(0), TropicalWeight::One());
  EXPECT_EQ(read->GetFinalWeight(1), TropicalWeight::One());
  // A Zero weight still makes a state non-final, even under Unweighted.
  EXPECT_EQ(read->GetFinalWeight(2), TropicalWeight::Zero());
}

// NaN does not compare equal to Zero, so the state counts as final, and its weight expands as NaN.
TEST(FinalWeightStoreTest, NanFinalWeightIsFinal) {
  const FinalWeightStore<int, Float16> store(
      Float16(), Finals{{2, TropicalWeight(std::numeric_limits<float>::quiet_NaN())}});
  EXPECT_EQ(store.NumFinalStates(), 1u);
  EXPECT_TRUE(std::isnan(store.GetFinalWeight(2).Value()));
}

TEST(FinalWeightStoreTest, RefusesBrokenSections) {
  const FinalWeightStore<int, Float16> store(Float16(), Finals{{1, TropicalWeight(1.5f)}});
  std::stringstream written;
  ASSERT_TRUE(store.Write(written));
  const std::string bytes = written.str();
  auto read = [](const std::string& b) {
    std::istringstream in(b);
    return FinalWeightStore<int, Float16>::Read(in, false, "test", Float16()).has_value();
  };
  ASSERT_TRUE(read(bytes));
  // Flips the low bit of each of the first nine bytes; each such change must make Read refuse the
  // bytes.
  for (size_t i = 0; i < 9; ++i) {
    std::string broken = bytes;
    broken[i] ^= 0x01;
    EXPECT_FALSE(read(broken)) << "byte " << i;
  }
  // Every strict prefix, from empty to one byte short, must also be refused.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(read(bytes.substr(0, cut))) << "cut at " << cut;
  }
}

TEST(FinalWeightStoreTest, ConsistencyOfReadStores) {
  const FinalWeightStore<int, Float16> ascending(
      Float16(), Finals{{1, TropicalWeight(1.5f)}, {3, TropicalWeight(2.0f)}});
  // Ids 1 and 3 fit within 4 states, but id 3 does not fit within 3.
  EXPECT_TRUE(ascending.IsConsistent(4));
  EXPECT_FALSE(ascending.IsConsistent(3));
  const FinalWeightStore<int, Float16> repeated(
      Float16(), Finals{{1, TropicalWeight(1.5f)}, {1, TropicalWeight(2.0f)}});
  // A repeated state id is refused even though it lies within the state count.
  EXPECT_FALSE(repeated.IsConsistent(4));
  // A weight column too short for the final states.
  const FinalWeightStore<int, Float16> short_column(
      Float16(), EliasFanoArray(std::vector<uint64_t>{0, 1, 2}, false),
      nlp_fst::ShrunkDataAndReader(std::vector<uint64_t>{uint64_t{1} << 40}, 1));
  // Refused although the ids 0 to 2 fit within 4 states.
  EXPECT_FALSE(short_column.IsConsistent(4));
}

}  // namespace
}  // namespace speech
