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
  EXPECT_EQ(a.DotProduct(b), 1.5 * 2.0 - 2.0 * 0.5 + 4.0 * 0.25);
  // Positional access past the dense part reaches the sparse values, which the dot product
  // sorted by id.
  EXPECT_EQ(b.size(), 4u);
  EXPECT_EQ(b[2], 100.0);
  EXPECT_EQ(b[3], 0.25);
}

TEST(HybridVectorTest, ZeroValuesAreDropped) {
  HybridVector v = Sparse({{9, 1.0}});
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
  EXPECT_EQ(unsorted.DotProduct(other), 120.0);
  EXPECT_TRUE(unsorted.sorted());
  EXPECT_THAT(unsorted.sparse(), ElementsAre(Pair(3u, 2.0), Pair(7u, 1.0)));
}

TEST(HybridVectorTest, RepeatedIdsStayAndPairOnce) {
  HybridVector twice = Sparse({{5, 1.0}, {5, 2.0}});
  EXPECT_FALSE(twice.sorted());
  twice.Sort();
  EXPECT_TRUE(twice.sorted());
  EXPECT_EQ(twice.sparse().size(), 2u);
  // The shorter side's one entry pairs with one of the two.
  HybridVector once = Sparse({{5, 10.0}});
  const double product = once.DotProduct(twice);
  EXPECT_TRUE(product == 10.0 || product == 20.0) << product;
}

TEST(HybridVectorTest, CopyAndSelfAssignment) {
  HybridVector v = Sparse({{7, 1.0}, {3, 2.0}});
  v.dense().assign(2, 0.5);
  HybridVector copy = v;
  EXPECT_EQ(copy.dense(), v.dense());
  EXPECT_EQ(copy.sparse(), v.sparse());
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
  EXPECT_EQ(pb.sparse(0).id(), 10u);
  EXPECT_EQ(pb.sparse(1).id(), 7u);
  EXPECT_TRUE(pb.sparse(0).has_value());
  EXPECT_THAT(pb.dense(), ElementsAre(0.5, 1.5));
  // Dense values are written unpacked: one 0x11 key and 8 bytes each.
  HybridVectorPB dense_only;
  dense_only.add_dense(1.0);
  dense_only.add_dense(2.0);
  const std::string bytes = dense_only.SerializeAsString();
  ASSERT_EQ(bytes.size(), 18u);
  EXPECT_EQ(bytes[0], 0x11);
  EXPECT_EQ(bytes[9], 0x11);
}

TEST(HybridVectorTest, DeserializeKeepsZerosAndTracksOrder) {
  struct Case {
    std::vector<unsigned long long> ids;
    bool sorted;
  };
  for (const Case& c : std::vector<Case>{{{10, 7}, false}, {{7, 10}, true}, {{7, 7}, false},
                                         {{}, true}}) {
    HybridVectorPB pb;
    for (unsigned long long id : c.ids) {
      HybridVectorPB::SparsePB* entry = pb.add_sparse();
      entry->set_id(id);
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

}  // namespace
}  // namespace varok_base
