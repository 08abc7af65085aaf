/*
 * Tests that the component-major arc store keeps the arc components it stores, reads back what it
 * wrote and refuses damaged or short sections, and that the bit-vector arc type store answers rank
 * and membership queries and checks its counts. Most tests build a store from a few arcs, pass it
 * through RoundTrip (written to and read back from a string stream) and compare what GetArc
 * returns under different value flags. The byte-level tests of the bit-vector store rely on the
 * layout ArcTypeSection writes: a 9-byte magic and version, the bit and word counts as 8-byte
 * little-endian numbers, then the words.
 */
#include "speech/portable/fst/compact/arc_stores.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "compat/nlp_fst/openfst.h"
#include "gtest/gtest.h"
#include "speech/portable/fst/compact/weight_compactors.h"

namespace speech {
namespace {

using nlp_fst::StdArc;
using nlp_fst::TropicalWeight;
using Float16 = Float16WeightCompactor<TropicalWeight>;
using Unweighted = UnweightedWeightCompactor<TropicalWeight>;

// Copies the float's bits so a test can compare exact patterns; a NaN never compares equal to
// itself, so EXPECT_EQ on the float alone could not check one.
uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// Writes `store`, reads it back with mapping off and "test" as the source name, and checks that
// the copy read back accepts `num_arcs` arcs; the caller still has to check that the read
// succeeded.
template <class WeightCompactor>
std::optional<ComponentMajorArcStore<StdArc, WeightCompactor>> RoundTrip(
    const ComponentMajorArcStore<StdArc, WeightCompactor>& store, uint64_t num_arcs) {
  std::stringstream stream;
  EXPECT_TRUE(store.Write(stream));
  auto read = ComponentMajorArcStore<StdArc, WeightCompactor>::Read(WeightCompactor(), stream,
                                                                   false, "test");
  if (read.has_value()) {
    EXPECT_TRUE(read->CanRead(num_arcs));
  }
  return read;
}

// Every component is checked on the copy read back, not on the built store.
TEST(ComponentMajorArcStoreTest, StoresEveryComponent) {
  const std::vector<StdArc> arcs = {StdArc(1, 2, 1.5f, 7), StdArc(-1, 3, 0.1f, 0),
                                    StdArc(5, 5, 0.0f, 2)};
  const ComponentMajorArcStore<StdArc, Float16> built(Float16(), arcs, true, 3);
  const auto read = RoundTrip(built, arcs.size());
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->HasOutputLabels());
  EXPECT_TRUE(read->HasWeights());
  EXPECT_TRUE(read->HasNextStates());
  for (uint64_t p = 0; p < arcs.size(); ++p) {
    const StdArc arc = read->GetArc(p, fst::kArcValueFlags);
    EXPECT_EQ(arc.ilabel, arcs[p].ilabel) << p;
    EXPECT_EQ(arc.olabel, arcs[p].olabel) << p;
    EXPECT_EQ(arc.nextstate, arcs[p].nextstate) << p;
  }
  EXPECT_EQ(read->GetArc(0, fst::kArcWeightValue).weight.Value(), 1.5f);
  // The weight 0.1 comes back as 0.0999755859375, a little below it, so this compactor loses
  // precision, while 1.5 is exact.
  EXPECT_EQ(read->GetArc(1, fst::kArcWeightValue).weight.Value(), 0.0999755859375f);
}

// Flags of 0 ask for no component, so each field keeps its unset value: label and next state -1
// and a quiet NaN weight, checked by its bits.
TEST(ComponentMajorArcStoreTest, ComponentsNotAskedFor) {
  const ComponentMajorArcStore<StdArc, Float16> store(
      Float16(), {StdArc(4, 6, 1.5f, 1), StdArc(8, 9, 2.0f, 0)}, true, 3);
  const StdArc nothing = store.GetArc(1, 0);
  EXPECT_EQ(nothing.ilabel, -1);
  EXPECT_EQ(nothing.olabel, -1);
  EXPECT_EQ(FloatBits(nothing.weight.Value()), 0x7fc00000u);
  EXPECT_EQ(nothing.nextstate, -1);
  // Asking only for the output label fills that label alone; the input label stays -1.
  const StdArc olabel = store.GetArc(1, fst::kArcOLabelValue);
  EXPECT_EQ(olabel.ilabel, -1);
  EXPECT_EQ(olabel.olabel, 9);
}

// All arcs have equal labels and weight One, so with the boolean argument false the store keeps
// only input labels and answers the other components from them or from defaults.
TEST(ComponentMajorArcStoreTest, AcceptorWithWeightsOneStoresOnlyInputLabels) {
  const std::vector<StdArc> arcs = {StdArc(3, 3, 0.0f, 1), StdArc(4, 4, 0.0f, 2)};
  const ComponentMajorArcStore<StdArc, Float16> store(Float16(), arcs, false, 3);
  const auto read = RoundTrip(store, arcs.size());
  ASSERT_TRUE(read.has_value());
  EXPECT_FALSE(read->HasOutputLabels());
  EXPECT_FALSE(read->HasWeights());
  EXPECT_FALSE(read->HasNextStates());
  // The output label alone comes from the input-label column.
  EXPECT_EQ(read->GetArc(1, fst::kArcOLabelValue).olabel, 4);
  const StdArc arc = read->GetArc(0, fst::kArcValueFlags);
  EXPECT_EQ(arc.olabel, 3);
  // No weight column is stored, so the weight reads as One.
  EXPECT_EQ(arc.weight, TropicalWeight::One());
  EXPECT_EQ(arc.nextstate, -1);
}

// A single arc with different labels is enough to store the whole output label column, so even the
// first arc, whose labels agree, reads from it.
TEST(ComponentMajorArcStoreTest, OneTransducerArcStoresAllOutputLabels) {
  const ComponentMajorArcStore<StdArc, Float16> store(
      Float16(), {StdArc(3, 3, 0.0f, 1), StdArc(4, 5, 0.0f, 2)}, false, 3);
  EXPECT_TRUE(store.HasOutputLabels());
  EXPECT_EQ(store.GetArc(0, fst::kArcOLabelValue).olabel, 3);
}

TEST(ComponentMajorArcStoreTest, UnweightedStoresZerosAndReadsOne) {
  const ComponentMajorArcStore<StdArc, Unweighted> store(
      Unweighted(), {StdArc(1, 1, 1.5f, 0), StdArc(2, 2, 0.0f, 0)}, false, 3);
  EXPECT_TRUE(store.HasWeights());
  const auto read = RoundTrip(store, 2);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->GetArc(0, fst::kArcWeightValue).weight, TropicalWeight::One());
  EXPECT_EQ(read->GetArc(1, fst::kArcWeightValue).weight, TropicalWeight::One());
}

// A NaN weight is not One, so the weight column is stored and the NaN comes back as a NaN.
TEST(ComponentMajorArcStoreTest, NanWeightIsStored) {
  const ComponentMajorArcStore<StdArc, Float16> store(
      Float16(), {StdArc(1, 1, std::numeric_limits<float>::quiet_NaN(), 0)}, false, 3);
  EXPECT_TRUE(store.HasWeights());
  EXPECT_TRUE(std::isnan(store.GetArc(0, fst::kArcWeightValue).weight.Value()));
}

// The second arc's input label of 70000 makes the input labels differ widely from the first arc's
// value of 1.
TEST(ComponentMajorArcStoreTest, RefusesBrokenSectionsAndShortColumns) {
  const ComponentMajorArcStore<StdArc, Float16> store(
      Float16(), {StdArc(1, 2, 1.5f, 0), StdArc(70000, 2, 2.5f, 0)}, false, 3);
  std::stringstream written;
  ASSERT_TRUE(store.Write(written));
  const std::string bytes = written.str();
  auto read = [](const std::string& b) {
    std::istringstream in(b);
    return ComponentMajorArcStore<StdArc, Float16>::Read(Float16(), in, false, "test");
  };
  ASSERT_TRUE(read(bytes).has_value());
  // Flipping bit 0x10 in any of the first 9 bytes must make the read fail.
  for (size_t i = 0; i < 9; ++i) {
    std::string broken = bytes;
    broken[i] ^= 0x10;
    EXPECT_FALSE(read(broken).has_value()) << "byte " << i;
  }
  // Every strict prefix of the section, the empty one included, must be refused.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    EXPECT_FALSE(read(bytes.substr(0, cut)).has_value()) << "cut at " << cut;
  }
  // The copy read back holds 2 arcs, so it accepts a count of 2 but not 20.
  EXPECT_TRUE(read(bytes)->CanRead(2));
  EXPECT_FALSE(read(bytes)->CanRead(20));
}

TEST(BitVectorArcTypeStoreTest, RanksAndBits) {
  std::vector<bool> bits(200, false);
  for (size_t p : {0, 1, 63, 64, 130, 199}) bits[p] = true;
  const BitVectorArcTypeStore built(bits);
  std::stringstream stream;
  ASSERT_TRUE(built.Write(stream));
  // 9 bytes of magic and version, 16 for the bit and word counts, and 4 words of 64 bits, since
  // 200 bits need 4 words.
  EXPECT_EQ(stream.str().size(), 9u + 16u + 4u * 8u);
  const auto read = BitVectorArcTypeStore::Read(stream);
  ASSERT_TRUE(read.has_value());
  for (const BitVectorArcTypeStore* store : {&built, &*read}) {
    EXPECT_EQ(store->num_bits(), 200u);
    EXPECT_EQ(store->NumTreeArcs(), 6u);
    uint64_t rank = 0;
    for (uint64_t p = 0; p < bits.size(); ++p) {
      // Rank(p) counts the set bits before p, not p itself: Rank(0) is 0 and Rank(1) is 1.
      ASSERT_EQ(store->Rank(p), rank) << p;
      ASSERT_EQ(store->IsTreeArc(p), bits[p]) << p;
      rank += bits[p] ? 1 : 0;
    }
  }
}

// A default-built store and one built from an empty vector must both write and read back with no
// bits.
TEST(BitVectorArcTypeStoreTest, EmptyStores) {
  for (const BitVectorArcTypeStore& store :
       {BitVectorArcTypeStore(), BitVectorArcTypeStore(std::vector<bool>())}) {
    EXPECT_EQ(store.num_bits(), 0u);
    EXPECT_EQ(store.NumTreeArcs(), 0u);
    std::stringstream stream;
    ASSERT_TRUE(store.Write(stream));
    const auto read = BitVectorArcTypeStore::Read(stream);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->num_bits(), 0u);
  }
}

// Builds a section by hand with counts that need not agree and `words_written` all-ones words, so
// a read can be fed counts its own writer would never produce.
std::string ArcTypeSection(uint64_t num_bits, uint64_t num_words, size_t words_written) {
  std::ostringstream out;
  block_io::WriteMagicAndVersion(out, BitVectorArcTypeStore::kMagic, 1);
  block_io::WriteUint64(out, num_bits);
  block_io::WriteUint64(out, num_words);
  for (size_t i = 0; i < words_written; ++i) block_io::WriteUint64(out, ~uint64_t{0});
  return out.str();
}

TEST(BitVectorArcTypeStoreTest, RefusesCountsThatDisagree) {
  struct Case {
    uint64_t num_bits, num_words;
    size_t words_written;
    bool readable;
  };
  // The word count must be the bit count divided by 64 and rounded up (65 bits need 2 words), and
  // the words must be present; the two largest counts agree with each other but only one word
  // follows them, so they must be refused.
  for (const Case& c : std::vector<Case>{{64, 1, 1, true},
                                         {65, 2, 2, true},
                                         {65, 1, 1, false},
                                         {64, 2, 2, false},
                                         {128, 2, 1, false},
                                         {~uint64_t{0}, (~uint64_t{0}) / 64 + 1, 1, false},
                                         {64ull << 40, 1ull << 40, 1, false}}) {
    std::istringstream in(ArcTypeSection(c.num_bits, c.num_words, c.words_written));
    EXPECT_EQ(BitVectorArcTypeStore::Read(in).has_value(), c.readable)
        << c.num_bits << " bits, " << c.num_words << " words";
  }
  std::string wrong_version = ArcTypeSection(64, 1, 1);
  // Byte 8 is the version byte that follows the 8-byte magic.
  wrong_version[8] = 2;
  std::istringstream in(wrong_version);
  EXPECT_FALSE(BitVectorArcTypeStore::Read(in).has_value());
}

}  // namespace
}  // namespace speech
