/*
 * Tests of HybridVector built from small vectors, mostly through the Sparse helper. Several cases
 * depend on a const call such as DotProduct having sorted an operand in place. Two accept either
 * of two results, because std::sort leaves repeated ids in unspecified order.
 */
#include "nlp/varok/base/hybrid_vector.h"

#include <cmath>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace varok_base {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Builds a vector with no dense part through PushBackSparse, so zero values are dropped and the
// sorted flag follows the given id order.
HybridVector Sparse(const std::vector<std::pair<unsigned long long, double>>& entries) {
  HybridVector v(0, 0);
  for (const auto& entry : entries) v.PushBackSparse(entry);
  return v;
}

TEST(HybridVectorTest, NewVectorIsSortedAndZero) {
  HybridVector a(0, 0), b(0, 0);
  EXPECT_TRUE(a.sorted());
  EXPECT_EQ(a.DotProduct(b), 0.0);
  HybridVector dense(3, 4);
  EXPECT_THAT(dense.dense(), ElementsAre(0.0, 0.0, 0.0));
  EXPECT_TRUE(dense.sparse().empty());
}

TEST(HybridVectorTest, SparseIntersectionWithEitherReceiver) {
  HybridVector a = Sparse({{5, 2.0}});
  HybridVector b = Sparse({{5, 3.0}, {9, 1.0}});
  // Intersection iterates the shorter part whichever object receives the call: 2.0 * 3.0 = 6, and
  // id 9 has no partner.
  EXPECT_EQ(a.DotProduct(b), 6.0);
  EXPECT_EQ(b.DotProduct(a), 6.0);
}

TEST(HybridVectorTest, DenseSumThenSparse) {
  HybridVector a(2, 0), b(2, 0);
  a[0] = 1.5;
  a[1] = -2.0;
  b[0] = 2.0;
  b[1] = 0.5;
  a.PushBackSparse({1ull << 40, 4.0});
  b.PushBackSparse({1ull << 40, 0.25});
  b.PushBackSparse({7, 100.0});
  // The dense part gives 3.0 - 1.0 and the sparse part 4.0 * 0.25, 3 in all; id 7 exists only in b
  // and adds nothing.
  EXPECT_EQ(a.DotProduct(b), 1.5 * 2.0 - 2.0 * 0.5 + 4.0 * 0.25);
  // Positional access past the dense part reaches the sparse values, which the dot product
  // sorted by id.
  EXPECT_EQ(b.size(), 4u);
  EXPECT_EQ(b[2], 100.0);
  EXPECT_EQ(b[3], 0.25);
}

TEST(HybridVectorTest, ZeroValuesAreDropped) {
  HybridVector v = Sparse({{9, 1.0}});
  // Zero entries are dropped before the order check, so ids 3 and 2 after 9 leave the flag true.
  v.PushBackSparse({3, 0.0});
  v.PushBackSparse({2, -0.0});
  EXPECT_THAT(v.sparse(), ElementsAre(Pair(9u, 1.0)));
  EXPECT_TRUE(v.sorted());
  v.PushBackSparse({1, std::nan("")});
  EXPECT_EQ(v.sparse().size(), 2u);
}

TEST(HybridVectorTest, OutOfOrderIdsSortLazily) {
  HybridVector unsorted = Sparse({{7, 1.0}, {3, 2.0}});
  EXPECT_FALSE(unsorted.sorted());
  HybridVector other = Sparse({{3, 10.0}, {7, 100.0}});
  HybridVector ascending = Sparse({{3, 2.0}, {7, 1.0}});
  EXPECT_EQ(ascending.DotProduct(other), 120.0);
  // Both orders give 2 * 10 + 1 * 100 = 120, and the const call sorted `unsorted` in place.
  EXPECT_EQ(unsorted.DotProduct(other), 120.0);
  EXPECT_TRUE(unsorted.sorted());
  EXPECT_THAT(unsorted.sparse(), ElementsAre(Pair(3u, 2.0), Pair(7u, 1.0)));
}

TEST(HybridVectorTest, RepeatedIdsStayAndPairOnce) {
  HybridVector twice = Sparse({{5, 1.0}, {5, 2.0}});
  // A repeated id is not strictly greater than the last, so the flag turns false.
  EXPECT_FALSE(twice.sorted());
  twice.Sort();
  EXPECT_TRUE(twice.sorted());
  EXPECT_EQ(twice.sparse().size(), 2u);
  // The shorter side's one entry pairs with one of the two.
  HybridVector once = Sparse({{5, 10.0}});
  const double product = once.DotProduct(twice);
  // std::sort is not stable, so either id-5 value, 1 or 2, may come first and pair with 10.
  EXPECT_TRUE(product == 10.0 || product == 20.0) << product;
}

TEST(HybridVectorTest, CopyAndSelfAssignment) {
  HybridVector v = Sparse({{7, 1.0}, {3, 2.0}});
  v.dense().assign(2, 0.5);
  HybridVector copy = v;
  EXPECT_EQ(copy.dense(), v.dense());
  EXPECT_EQ(copy.sparse(), v.sparse());
  // The copy keeps the unsorted flag along with the entries.
  EXPECT_FALSE(copy.sorted());
  HybridVector& same = v;
  v = same;
  EXPECT_THAT(v.dense(), ElementsAre(0.5, 0.5));
  EXPECT_EQ(v.sparse().size(), 2u);
}

TEST(HybridVectorDeathTest, DenseSizesMustMatch) {
  HybridVector a(2, 0), b(3, 0);
  EXPECT_DEATH(a.DotProduct(b), "dense_.size\\(\\) == hybrid.dense_.size\\(\\)");
}

TEST(HybridVectorTest, SerializeKeepsStoredOrder) {
  HybridVector v = Sparse({{10, 1.0}, {7, 2.0}});
  v.dense().assign({0.5, 1.5});
  HybridVectorPB pb;
  v.Serialize(&pb);
  ASSERT_EQ(pb.sparse_size(), 2);
  // Serialize does not sort, so ids 10 then 7 appear as pushed.
  EXPECT_EQ(pb.sparse(0).id(), 10u);
  EXPECT_EQ(pb.sparse(1).id(), 7u);
  EXPECT_TRUE(pb.sparse(0).has_value());
  EXPECT_THAT(pb.dense(), ElementsAre(0.5, 1.5));
  // Dense values are written unpacked: one 0x11 key and 8 bytes each.
  HybridVectorPB dense_only;
  dense_only.add_dense(1.0);
  dense_only.add_dense(2.0);
  const std::string bytes = dense_only.SerializeAsString();
  // Two values at 1 + 8 bytes each make 18 bytes, with the second key at offset 9.
  ASSERT_EQ(bytes.size(), 18u);
  EXPECT_EQ(bytes[0], 0x11);
  EXPECT_EQ(bytes[9], 0x11);
}

TEST(HybridVectorTest, DeserializeKeepsZerosAndTracksOrder) {
  struct Case {
    std::vector<unsigned long long> ids;
    bool sorted;
  };
  // Descending ids, repeated ids and ascending ids give false, false and true; no entries counts
  // as sorted.
  for (const Case& c : std::vector<Case>{{{10, 7}, false}, {{7, 10}, true}, {{7, 7}, false},
                                         {{}, true}}) {
    HybridVectorPB pb;
    for (unsigned long long id : c.ids) {
      HybridVectorPB::SparsePB* entry = pb.add_sparse();
      entry->set_id(id);
      // Zero values, which PushBackSparse would drop, are kept by Deserialize.
      entry->set_value(0.0);
    }
    pb.add_dense(3.0);
    HybridVector v = Sparse({{1, 1.0}});
    v.Deserialize(pb);
    EXPECT_EQ(v.sorted(), c.sorted);
    ASSERT_EQ(v.sparse().size(), c.ids.size());
    for (size_t i = 0; i < c.ids.size(); ++i) EXPECT_EQ(v.sparse()[i].first, c.ids[i]);
    EXPECT_THAT(v.dense(), ElementsAre(3.0));
  }
}

TEST(HybridVectorTest, AssignOpPlusMergesSparseParts) {
  HybridVector a = Sparse({{3, 1.0}, {9, 2.0}});
  // Id 3 sums to 0 and is dropped; id 4 exists only on the right and id 9 only on the left, each
  // combined with 0.
  a.AssignOpT(Sparse({{3, -1.0}, {4, 5.0}}), &HybridVector::Plus);
  EXPECT_THAT(a.sparse(), ElementsAre(Pair(4u, 5.0), Pair(9u, 2.0)));
  EXPECT_TRUE(a.sorted());

  // An unsorted left side is sorted first; ids beyond 2^63 compare unsigned.
  HybridVector b = Sparse({{1ull << 63, 1.0}, {20, 1.0}, {2, 1.0}});
  ASSERT_FALSE(b.sorted());
  // With b as both operands each id meets itself and doubles; 2^63 sorts last because ids are
  // unsigned.
  b.AssignOpT(b, &HybridVector::Plus);
  EXPECT_THAT(b.sparse(), ElementsAre(Pair(2u, 2.0), Pair(20u, 2.0), Pair(1ull << 63, 2.0)));

  // Dense parts combine by position; an empty right side leaves the sparse part as it is.
  HybridVector c(2, 0), d(2, 0);
  c.dense().assign({1.0, 2.0});
  d.dense().assign({0.5, -2.0});
  c.PushBackSparse({70000, 0.25});
  c.AssignOpT(d, &HybridVector::Plus);
  // Dense zeros such as 2.0 + -2.0 stay; only sparse zeros are dropped.
  EXPECT_THAT(c.dense(), ElementsAre(1.5, 0.0));
  EXPECT_THAT(c.sparse(), ElementsAre(Pair(70000u, 0.25)));
}

TEST(HybridVectorTest, AssignOpPairsRepeatedIdsOneByOne) {
  HybridVectorPB pb;
  for (double value : {1.0, 2.0}) {
    HybridVectorPB::SparsePB* entry = pb.add_sparse();
    entry->set_id(5);
    entry->set_value(value);
  }
  HybridVector left(0, 0);
  // Deserialize keeps both id-5 entries and marks the vector unsorted, so AssignOpT sorts it
  // first.
  left.Deserialize(pb);
  // The first left 5 pairs with the right 5; the second left 5 has no partner and is combined with
  // 0.
  left.AssignOpT(Sparse({{5, 10.0}}), &HybridVector::Plus);
  ASSERT_EQ(left.sparse().size(), 2u);
  EXPECT_EQ(left.sparse()[0].first, 5u);
  EXPECT_EQ(left.sparse()[1].first, 5u);
  // One of the two repeated values got 10 added, the other stayed.
  const double first = left.sparse()[0].second, second = left.sparse()[1].second;
  EXPECT_TRUE((first == 11.0 && second == 2.0) || (first == 12.0 && second == 1.0))
      << first << " " << second;
}

TEST(HybridVectorTest, AssignOpKeepsNaNAndDropsNegativeZero) {
  HybridVector a = Sparse({{1, std::nan("")}, {2, -1.0}});
  HybridVector b(0, 0);
  // b has no sparse entries, so y is always 0 and this op returns x: NaN and -1 stay.
  a.AssignOpT(b, [](const double& x, const double& y) { return x * (y + 1.0) * 1.0; });
  ASSERT_EQ(a.sparse().size(), 2u);
  // -1 becomes -0.0, which equals 0 and is dropped; NaN < 0 is false, so NaN passes through and is
  // kept.
  a.AssignOpT(b, [](const double& x, const double&) { return x < 0 ? -0.0 : x; });
  ASSERT_EQ(a.sparse().size(), 1u);
  EXPECT_TRUE(std::isnan(a.sparse()[0].second));
}

TEST(HybridVectorDeathTest, AssignOpDenseSizesMustMatch) {
  HybridVector a(0, 0), b(2, 0);
  EXPECT_DEATH(a.AssignOpT(b, &HybridVector::Plus),
               "dense_.size\\(\\) == hybrid.dense_.size\\(\\)");
}

TEST(HybridVectorTest, ToStringShowsDenseThenSparse) {
  HybridVector v(2, 0);
  v.dense().assign({1.5, 2.0});
  v.PushBackSparse({70000, 0.25});
  EXPECT_EQ(v.ToString(), " (0) : 1.5 (0) : 2 (70000) : 0.25");
  HybridVector big = Sparse({{18446744073709551615ull, 1234567.0}});
  // The largest unsigned long long id prints in full, while %g keeps six significant digits of the
  // value.
  EXPECT_EQ(big.ToString(), " (18446744073709551615) : 1.23457e+06");
  EXPECT_EQ(HybridVector(0, 0).ToString(), "");
}

TEST(HybridVectorTest, FromSparseVectorKeepsItsFlag) {
  SparseFeatureVectorT<unsigned long long, double> sparse;
  sparse.entries = {{1, 0.5}, {2, 0.0}};
  sparse.sorted = false;
  // Unlike PushBackSparse, the constructor copies zero values and takes the flag as given, even
  // false for ascending ids.
  HybridVector v(sparse);
  EXPECT_FALSE(v.sorted());
  EXPECT_TRUE(v.dense().empty());
  EXPECT_THAT(v.sparse(), ElementsAre(Pair(1u, 0.5), Pair(2u, 0.0)));
  sparse.sorted = true;
  EXPECT_TRUE(HybridVector(sparse).sorted());
}

TEST(HybridVectorTest, EmptyVectorRoundTrips) {
  HybridVectorPB pb;
  HybridVector(0, 0).Serialize(&pb);
  EXPECT_EQ(pb.ByteSizeLong(), 0u);
  HybridVector v = Sparse({{1, 1.0}, {0, 1.0}});
  // Deserialize replaces the unsorted entries 1 then 0 and resets the flag to true.
  v.Deserialize(pb);
  EXPECT_TRUE(v.sorted());
  EXPECT_EQ(v.size(), 0u);
}

}  // namespace
}  // namespace varok_base
