/*
 * Tests the label arrays and the LOUDS trie that holds n-gram tries. It covers how SimpleArray
 * images are sized, padded and refused, and child lookups in small and deeper tries for each of
 * the three label array types. It also covers wide labels, the error logged for each missing or
 * short part, and that a failed load keeps whatever trie was loaded before. Two property tests
 * feed malformed bit strings and randomly damaged images through ExpectRefusedOrInsideTheLabels.
 * That helper accepts either a logged refusal that leaves the trie empty, or a trie whose every
 * child it answers is a node carrying the label asked for.
 */
#include "i18n/input/engine/hmm/internal/storage/louds_trie.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/flat_vector.h"
#include "i18n/input/engine/hmm/internal/storage/simple_array.h"
#include "testing/louds_trie_writer.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::input_engine_testing::BitVectorImage;
using ::input_engine_testing::ChunkOf;
using ::input_engine_testing::LabelArrayImage;
using ::input_engine_testing::LoudsTrieImage;
using ::input_engine_testing::LoudsTrieWriter;
using ::input_engine_testing::SimpleArrayImage;
using ::testing::Contains;
using ::testing::ElementsAre;

TEST(SimpleArrayTest, LoadsElementsAndPadsTheLength) {
  // The image is an 8-byte header and the elements, padded to a multiple of 8: 8 + 5 = 13 rounds
  // up to 16.
  const std::string image = SimpleArrayImage<unsigned char>({1, 2, 3, 4, 200});
  ASSERT_EQ(image.size(), 16u);
  SimpleArray<unsigned char> array;
  // A 5-byte array occupies 8 + 5 bytes padded to 16, also when the padding is not there.
  EXPECT_EQ(array.Load(ChunkOf(image.substr(0, 13))), 16u);
  ASSERT_EQ(array.size(), 5u);
  EXPECT_EQ(array.at(4), 200);
  EXPECT_EQ(array[0], 1);
}

TEST(SimpleArrayTest, SixteenBitElementsAndAnOddTrailingByte) {
  SimpleArray<unsigned short> array;
  // Three 16-bit elements take 6 bytes; 8 + 6 = 14 pads to 16.
  EXPECT_EQ(array.Load(ChunkOf(SimpleArrayImage<unsigned short>({7, 65535, 300}))), 16u);
  EXPECT_EQ(array.size(), 3u);
  EXPECT_EQ(array.at(1), 65535);
  EXPECT_EQ(array.at(2), 300);

  // L = 3 holds one 16-bit element; the odd byte is never read.
  const std::string odd = SimpleArrayImage<unsigned char>({1, 0, 9});
  // Read as 16-bit elements, the 3 bytes give 3 / 2 = 1 element, and the bytes 1 and 0 are
  // expected to read as 1.
  ASSERT_EQ(array.Load(ChunkOf(odd)), 16u);
  EXPECT_EQ(array.size(), 1u);
  EXPECT_EQ(array.at(0), 1);
}

TEST(SimpleArrayTest, EmptyArray) {
  SimpleArray<unsigned char> array;
  EXPECT_EQ(array.size(), 0u);
  // An empty array is just the 8-byte header.
  EXPECT_EQ(array.Load(ChunkOf(SimpleArrayImage<unsigned char>({}))), 8u);
  EXPECT_EQ(array.size(), 0u);
}

TEST(SimpleArrayTest, TruncatedImageFailsAndKeepsContents) {
  SimpleArray<unsigned char> array;
  ASSERT_EQ(array.Load(ChunkOf(SimpleArrayImage<unsigned char>({5, 6}))), 16u);
  const std::string image = SimpleArrayImage<unsigned char>({1, 2, 3, 4, 5});
  // Lengths 0 and 7 cut the header; 8 and 12 keep it but hold fewer than the 5 bytes it announces,
  // and 13 would be needed.
  for (size_t length : {0, 7, 8, 12}) {
    testing_util::ScopedLogCollector log;
    EXPECT_EQ(array.Load(ChunkOf(image.substr(0, length))), 0u) << length;
    EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre("Failed to read edge chunk."));
  }
  // The failed loads left the earlier two-element contents in place.
  ASSERT_EQ(array.size(), 2u);
  EXPECT_EQ(array.at(1), 6);
}

TEST(SimpleArrayDeathTest, IndexPastTheEndStops) {
  SimpleArray<unsigned char> array;
  ASSERT_NE(array.Load(ChunkOf(SimpleArrayImage<unsigned char>({5}))), 0u);
  // at checks its index, so reading past size 1 stops the process.
  EXPECT_DEATH(array.at(1), "");
}

// The trie root -> {a, b}: bits 1 0 1 1 0 0 0, labels [placeholder, a, b].
template <typename A>
class LoudsTrieTest : public ::testing::Test {};

using LabelArrays =
    ::testing::Types<SimpleArray<unsigned char>, SimpleArray<unsigned short>, FlatVector<32>>;
// Each typed test runs once with each label array type.
TYPED_TEST_SUITE(LoudsTrieTest, LabelArrays);

TYPED_TEST(LoudsTrieTest, FindChildNodeInTheThreeNodeTrie) {
  // Bits: 10 for the super-root, 110 for the root's two children, then 0 and 0 for the two leaves;
  // the root's label 0 is a placeholder.
  const std::string image = LoudsTrieImage<TypeParam>({0, 'a', 'b'}, "1011000");
  LoudsTrie<TypeParam> trie;
  ASSERT_EQ(trie.Load(ChunkOf(image)), image.size());
  struct Case {
    int node;
    uint32_t label;
    int want;
  };
  // Trace for node 0: select0(0) = 1 and select0(1) = 4, so its children run from 1 - 0 = 1 to 4 -
  // 0 - 2 = 2, and 'a' and 'b' are found by binary search in that run. Node 3 equals num_0s - 1,
  // which is above the largest id allowed.
  for (const Case& c : std::vector<Case>{{0, 'b', 2},
                                         {0, 'a', 1},
                                         {0, 'c', -1},  // above the last sibling
                                         {0, '0', -1},  // below the first
                                         {1, 'a', -1},  // a leaf
                                         {2, 'b', -1},
                                         {3, 'a', -1},  // the node count: not a node
                                         {-1, 'a', -1},
                                         {1000, 'a', -1}}) {
    EXPECT_EQ(trie.FindChildNode(c.node, c.label), c.want) << c.node << " " << c.label;
  }
  // Each of the three nodes, root included, has a label and a 1 bit.
  EXPECT_EQ(trie.labels().size(), 3u);
  EXPECT_EQ(trie.bit_vector().num_1s(), 3u);
}

TYPED_TEST(LoudsTrieTest, WalksADeeperTrie) {
  LoudsTrieWriter writer;
  const std::vector<std::vector<uint32_t>> paths = {
      {1}, {2}, {5}, {1, 7}, {1, 9}, {5, 1}, {5, 2}, {5, 3}, {1, 9, 4}, {5, 3, 250}};
  // All labels, 250 included, fit in a byte, so every label array type holds them unchanged.
  for (const auto& path : paths) writer.Add(path);
  const std::string image = LoudsTrieImage<TypeParam>(writer.Labels(), writer.Bits());
  LoudsTrie<TypeParam> trie;
  ASSERT_NE(trie.Load(ChunkOf(image)), 0u);
  for (const auto& path : paths) {
    int node = 0;
    // Walking a path one label at a time from the root must reach the id the writer gave that
    // path.
    for (uint32_t label : path) node = trie.FindChildNode(node, label);
    EXPECT_EQ(node, writer.NodeId(path));
  }
  // 5's children are 1, 2 and 3, so 4 lies above the run; 2 is a leaf.
  EXPECT_EQ(trie.FindChildNode(writer.NodeId({5}), 4), -1);
  EXPECT_EQ(trie.FindChildNode(writer.NodeId({2}), 1), -1);
  // The owner walks children through the bits: node 5's children follow its zero.
  const BitVector& bits = trie.bit_vector();
  const int five = writer.NodeId({5});
  int children = 0;
  // The 1s right after node 5's zero are its children, one per bit, counted until the next 0.
  for (size_t pos = bits.select0(five) + 1; pos < bits.size() && bits[pos]; ++pos) ++children;
  EXPECT_EQ(children, 3);
}

TEST(LoudsTrieLabelsTest, SixteenAndThirtyTwoBitLabels) {
  LoudsTrieWriter writer;
  // 40000 and 65535 need 16 bits, so only the 16-bit and 32-bit arrays are used here.
  writer.Add({40000});
  writer.Add({40000, 65535});
  writer.Add({3});
  LoudsTrie<SimpleArray<unsigned short>> trie16;
  ASSERT_NE(trie16.Load(ChunkOf(LoudsTrieImage<SimpleArray<unsigned short>>(writer.Labels(),
                                                                           writer.Bits()))),
            0u);
  EXPECT_EQ(trie16.FindChildNode(trie16.FindChildNode(0, 40000), 65535),
            writer.NodeId({40000, 65535}));

  LoudsTrieWriter wide;
  wide.Add({0x12345678});
  wide.Add({0xFFFFFFFF});
  LoudsTrie<FlatVector<32>> trie32;
  ASSERT_NE(trie32.Load(ChunkOf(LoudsTrieImage<FlatVector<32>>(wide.Labels(), wide.Bits()))), 0u);
  // Siblings ascend, so 0x12345678 is child 1 and 0xFFFFFFFF child 2; a label between them misses
  // in the binary search.
  EXPECT_EQ(trie32.FindChildNode(0, 0xFFFFFFFF), 2);
  EXPECT_EQ(trie32.FindChildNode(0, 0x12345678), 1);
  EXPECT_EQ(trie32.FindChildNode(0, 0x12345679), -1);
}

TEST(LoudsTrieLoadTest, RefusesMissingOrShortParts) {
  const std::string labels = LabelArrayImage<SimpleArray<unsigned char>>({0, 'a', 'b'});
  struct Case {
    std::string name;
    std::string image;
    std::vector<std::string> errors;
  };
  // The empty image logs twice: the label array's own error, then the trie's.
  const std::vector<Case> cases = {
      {"no labels", "", {"Failed to read edge chunk.", "Failed to read edge values."}},
      {"no bit vector", labels, {"Failed to load bit vector."}},
      {"no select0 index",
       labels + BitVectorImage("1011000", /*select0=*/false, /*select1=*/true),
       {"Failed to load bit vector."}},
      {"fewer labels than nodes",
       LabelArrayImage<SimpleArray<unsigned char>>({0, 'a'}) + BitVectorImage("1011000"),
       {"Failed to read edge values."}},
      {"truncated bit vector",
       (labels + BitVectorImage("1011000")).substr(0, labels.size() + 12),
       {"Failed to load bit vector."}},
  };
  for (const Case& c : cases) {
    LoudsTrie<SimpleArray<unsigned char>> trie;
    testing_util::ScopedLogCollector log;
    EXPECT_EQ(trie.Load(ChunkOf(c.image)), 0u) << c.name;
    EXPECT_EQ(log.texts(absl::LogSeverity::kError), c.errors) << c.name;
    // A refused load on a fresh trie leaves it empty, so every lookup answers -1.
    EXPECT_EQ(trie.FindChildNode(0, 'a'), -1) << c.name;
  }
}

TEST(LoudsTrieLoadTest, FailedLoadKeepsTheLoadedTrie) {
  LoudsTrie<FlatVector<32>> trie;
  ASSERT_NE(trie.Load(ChunkOf(LoudsTrieImage<FlatVector<32>>({0, 'a', 'b'}, "1011000"))), 0u);
  // Five bytes cannot hold even the label array, and the trie loaded before still answers.
  EXPECT_EQ(trie.Load(ChunkOf("short")), 0u);
  EXPECT_EQ(trie.FindChildNode(0, 'b'), 2);
}

// Loads `image` into a fresh trie and checks what must hold for any image: either the load is
// refused (0 with an error line, nothing loaded), or it consumes no more than the image with its
// final padding and every child FindChildNode answers is a node with a label, carrying the label
// asked for.
template <typename A>
void ExpectRefusedOrInsideTheLabels(const std::string& image, int* refused, int* accepted) {
  LoudsTrie<A> trie;
  testing_util::ScopedLogCollector log;
  const size_t consumed = trie.Load(ChunkOf(image));
  const std::vector<std::string> errors = log.texts(absl::LogSeverity::kError);
  // A refusal must log one of the trie's two messages last, after any from the label array, and
  // leave the fresh trie empty.
  if (consumed == 0) {
    ++*refused;
    ASSERT_FALSE(errors.empty());
    EXPECT_THAT(errors.back(), ::testing::AnyOf("Failed to read edge values.",
                                                "Failed to load bit vector."));
    EXPECT_EQ(trie.labels().size(), 0u);
    EXPECT_EQ(trie.bit_vector().size(), 0u);
    EXPECT_EQ(trie.FindChildNode(0, 'a'), -1);
    return;
  }
  ++*accepted;
  EXPECT_THAT(errors, ::testing::IsEmpty());
  // The load may count final padding that the image lacks, so a 13-byte image may report 16.
  EXPECT_LE(consumed, (image.size() + 7) / 8 * 8);
  const size_t nodes = trie.bit_vector().num_1s();
  ASSERT_GE(trie.labels().size(), nodes);
  // Every label the image holds, and a few it does not.
  std::set<uint32_t> labels = {0, 'a' - 1, 0xFF, 0xFFFF};
  for (size_t i = 0; i < trie.labels().size(); ++i) labels.insert(trie.labels().at(i));
  // Node ids from -1 to num_0s cover invalid ids at both ends, capped at 64.
  const int last_node = static_cast<int>(std::min<size_t>(trie.bit_vector().num_0s(), 64));
  for (int node = -1; node <= last_node; ++node) {
    for (uint32_t wide_label : labels) {
      const typename A::value_type label = static_cast<typename A::value_type>(wide_label);
      const int child = trie.FindChildNode(node, label);
      if (child == -1) continue;
      ASSERT_GE(child, 0) << node;
      // A child id is a node only below num_1s, even when the labels hold more entries.
      ASSERT_LT(static_cast<size_t>(child), nodes) << node;
      EXPECT_EQ(trie.labels().at(static_cast<size_t>(child)), label) << node << " " << child;
    }
  }
}

TEST(LoudsTrieLoadTest, MalformedShapesStayInsideTheLabels) {
  // Bit strings that are no LOUDS sequence, with one label per 1 bit, one fewer or two more.
  int refused = 0;
  int accepted = 0;
  for (const std::string bits : {"0000", "00", "0111", "1111", "0", "10", "010101", "1100110",
                                 "0001111000", "1011000", "10110110100", "1110100000"}) {
    const int ones = static_cast<int>(std::count(bits.begin(), bits.end(), '1'));
    for (int count : {ones + 2, ones, ones - 1}) {
      std::vector<uint32_t> labels;
      // Labels cycle a, b, c and need not ascend among siblings, so only the children found are
      // checked, not the misses. For 0000 the count ones - 1 is -1, and no labels are made.
      for (int i = 0; i < count; ++i) labels.push_back(static_cast<uint32_t>('a' + i % 3));
      SCOPED_TRACE(bits + " with " + std::to_string(count) + " labels");
      ExpectRefusedOrInsideTheLabels<FlatVector<32>>(
          LoudsTrieImage<FlatVector<32>>(labels, bits), &refused, &accepted);
    }
  }
  // Both outcomes must occur, so the inputs reach the refusing and the accepting paths.
  EXPECT_GT(refused, 0);
  EXPECT_GT(accepted, 0);
}

template <typename A>
class LoudsTrieDamageTest : public ::testing::Test {};
TYPED_TEST_SUITE(LoudsTrieDamageTest, LabelArrays);

TYPED_TEST(LoudsTrieDamageTest, DamagedImagesAreRefusedOrStayInsideTheLabels) {
  LoudsTrieWriter writer;
  for (const std::vector<uint32_t>& path : std::vector<std::vector<uint32_t>>{
           {'a'}, {'b'}, {'d'}, {'a', 'c'}, {'a', 'd'}, {'b', 'e', 'f'}, {'d', 'a', 'b', 'c'}}) {
    writer.Add(path);
  }
  const std::string good = LoudsTrieImage<TypeParam>(writer.Labels(), writer.Bits());
  // A fixed seed makes the 1500 rounds the same on every run.
  std::mt19937 rng(17);
  int refused = 0;
  int accepted = 0;
  for (int round = 0; round < 1500; ++round) {
    std::string image = good;
    // Every fourth round truncates the image to a random length below its size, 0 included; the
    // others overwrite one to three random bytes.
    if (round % 4 == 0) {
      image.resize(rng() % good.size());
    } else {
      for (int changes = 1 + rng() % 3; changes > 0; --changes) {
        image[rng() % image.size()] = static_cast<char>(rng());
      }
    }
    SCOPED_TRACE(round);
    ExpectRefusedOrInsideTheLabels<TypeParam>(image, &refused, &accepted);
  }
  // Both outcomes must occur across the rounds.
  EXPECT_GT(refused, 0);
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
