/*
 * Checks the serialized image of a LOUDS trie level, and checks that mapping rejects images
 * corrupted at chosen places. ImageWalker finds where each level's parts lie by replaying the
 * layout. A vector is an 8-byte byte count followed by its data padded to 8 bytes. A bit vector is
 * a units vector, a counts word and three more vectors. Each test builds an image with BuildImage,
 * finds a field through the walker or FirstLinkNode, changes bytes in place and expects MapImage
 * to fail with a given format error.
 */
#include "i18n/input/engine/marisa/grimoire/trie/louds_trie.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/marisa/grimoire/io/mapper.h"
#include "testing/marisa_trie_fixtures.h"

namespace marisa {
namespace grimoire {
namespace trie {
namespace {

using marisa_testing::FailsWith;
using marisa_testing::FailsWithCode;
using marisa_testing::FillKeyset;
using marisa_testing::Serialize;

template <typename T>
T Load(const std::string& image, std::size_t offset) {
  T value;
  // memcpy reads the value at any offset, aligned or not, in the machine's byte order.
  std::memcpy(&value, image.data() + offset, sizeof(T));
  return value;
}

// Where the parts of one level lie in an image, found by walking its layout.
struct VectorPart {
  std::size_t data = 0;  // first element
  std::size_t bytes = 0;
};
struct BitVectorPart {
  VectorPart units;
  std::size_t counts = 0;  // the 32-bit size, then the 32-bit number of 1 bits
};
struct LevelPart {
  BitVectorPart louds;
  BitVectorPart terminal_flags;
  BitVectorPart link_flags;
  VectorPart bases;
  VectorPart tail;
  VectorPart cache;
  std::size_t num_l1_nodes = 0;  // then the configuration word
};

class ImageWalker {
 public:
  explicit ImageWalker(const std::string& image) : image_(image) {}

  // The levels from the top down.
  std::vector<LevelPart> Levels() {
    // Level parts begin after the image's first 16 bytes.
    pos_ = 16;
    std::vector<LevelPart> levels;
    WalkLevel(&levels);
    return levels;
  }

 private:
  VectorPart Vector() {
    VectorPart part;
    part.bytes = Load<std::uint64_t>(image_, pos_);
    part.data = pos_ + 8;
    // Data is padded to whole 8-byte words, so 5 bytes advance the position by 8 + 8 = 16 and 16
    // bytes advance it by 8 + 16 = 24.
    pos_ += 8 + ((part.bytes + 7) / 8) * 8;
    return part;
  }
  BitVectorPart BitVector() {
    BitVectorPart part;
    part.units = Vector();
    part.counts = pos_;
    // Skips the counts word; the three vectors after it are passed over without being recorded.
    pos_ += 8;
    Vector();
    Vector();
    Vector();
    return part;
  }
  void WalkLevel(std::vector<LevelPart>* levels) {
    LevelPart level;
    level.louds = BitVector();
    level.terminal_flags = BitVector();
    level.link_flags = BitVector();
    level.bases = Vector();
    Vector();  // extras units
    // Skips the 16 bytes between the extras units and the tail.
    pos_ += 16;
    level.tail = Vector();
    BitVector();  // end flags
    // An index is kept because the recursive call may grow `levels` and move its elements.
    const std::size_t index = levels->size();
    levels->push_back(level);
    // A level with set link flags but an empty tail links into a next level. That level's parts
    // follow here, before this level's cache.
    if (Load<std::uint32_t>(image_, level.link_flags.counts + 4) != 0 && level.tail.bytes == 0) {
      WalkLevel(levels);
    }
    (*levels)[index].cache = Vector();
    (*levels)[index].num_l1_nodes = pos_;
    // Passes the num_l1_nodes word and the configuration word after it.
    pos_ += 8;
  }

  const std::string& image_;
  std::size_t pos_ = 0;
};

std::string BuildImage(const std::vector<std::string>& keys, int config_flags) {
  Keyset keyset;
  FillKeyset(keys, &keyset);
  LoudsTrie trie;
  trie.build(keyset, config_flags);
  return Serialize(trie);
}

void MapImage(const std::string& image) {
  io::Mapper mapper;
  mapper.open(image.data(), image.size());
  LoudsTrie trie;
  trie.map(mapper);
}

// The first link node of a level, read from the image's link flags.
std::size_t FirstLinkNode(const std::string& image, const LevelPart& level) {
  for (std::size_t unit = 0; unit * 8 < level.link_flags.units.bytes; ++unit) {
    const std::uint64_t bits = Load<std::uint64_t>(image, level.link_flags.units.data + unit * 8);
    if (bits != 0) {
      // Each unit holds 64 flags from its lowest bit up, so bit 2 set in unit 1 gives node 66.
      return unit * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
    }
  }
  // Zero also means no link flag is set; callers assert a non-zero node.
  return 0;
}

TEST(LoudsTrieTest, EmptyLevelHasTheSmallestImage) {
  LoudsTrie trie;
  // The size of a default-constructed trie, which clear() keeps.
  EXPECT_EQ(trie.io_size(), 232u);
  EXPECT_EQ(Serialize(trie).size(), 232u);
  trie.clear();
  EXPECT_EQ(trie.io_size(), 232u);
}

TEST(LoudsTrieTest, LevelOfNoKeysIsARootWithoutChildren) {
  const std::string image = BuildImage({}, 0);
  const LevelPart top = ImageWalker(image).Levels()[0];
  // LOUDS bits 1, 0, 0, 0; terminal flags 0, 0.
  EXPECT_EQ(Load<std::uint32_t>(image, top.louds.counts), 4u);
  // Bits fill a unit from its lowest bit, so these four read as the value 1.
  EXPECT_EQ(Load<std::uint64_t>(image, top.louds.units.data), 1u);
  EXPECT_EQ(Load<std::uint32_t>(image, top.terminal_flags.counts), 2u);
  EXPECT_EQ(Load<std::uint32_t>(image, top.terminal_flags.counts + 4), 0u);
  // 256 cache entries of 12 bytes each.
  EXPECT_EQ(top.cache.bytes, 256u * 12u);
}

TEST(LoudsTrieTest, StoredConfigurationWordHasNoCacheLevel) {
  const std::string image = BuildImage({"alpha", "beta"}, 2 | MARISA_CACHE_1_IN_128);
  // The configuration word is the image's last 4 bytes; the cache level given at build time is not
  // kept in it.
  const std::uint32_t word = Load<std::uint32_t>(image, image.size() - 4);
  EXPECT_EQ(word & MARISA_CACHE_LEVEL_MASK, 0u);
  EXPECT_EQ(word & MARISA_NUM_TRIES_MASK, 2u);
}

const std::vector<std::string> kLinkedKeys = {"internet", "interval", "internal", "banana",
                                              "bandana", "cabinet"};

TEST(LoudsTrieTest, WrongNumberOfFirstLevelNodesIsFormatError) {
  std::string image = BuildImage(kLinkedKeys, 0);
  // The unchanged image maps, so the failure below comes from the one edited byte.
  MapImage(image);
  const LevelPart top = ImageWalker(image).Levels()[0];
  // Changes the first byte of the stored count so that it no longer equals the root's number of
  // children.
  image[top.num_l1_nodes] = static_cast<char>(image[top.num_l1_nodes] + 1);
  EXPECT_TRUE(FailsWith([&] { MapImage(image); }, MARISA_FORMAT_ERROR,
                        "num_l1_nodes_ != num_root_children"));
}

TEST(LoudsTrieTest, LinkOutsideTheNextLevelIsFormatError) {
  std::string image = BuildImage(kLinkedKeys, 0);
  const std::vector<LevelPart> levels = ImageWalker(image).Levels();
  // These keys must give at least two levels, so that the top level's links point into the next
  // one.
  ASSERT_GE(levels.size(), 2u);
  const std::size_t node = FirstLinkNode(image, levels[0]);
  ASSERT_NE(node, 0u);
  image[levels[0].bases.data + node] = '\xFE';  // far more nodes than the next level has
  EXPECT_TRUE(FailsWith([&] { MapImage(image); }, MARISA_FORMAT_ERROR,
                        "(link == 0) || (link >= next_trie_->num_nodes())"));
}

TEST(LoudsTrieTest, LinkOutsideTheTailIsFormatError) {
  std::string image = BuildImage(kLinkedKeys, 1);
  const std::vector<LevelPart> levels = ImageWalker(image).Levels();
  // With a single level, its links are offsets into its own tail.
  ASSERT_EQ(levels.size(), 1u);
  const std::size_t node = FirstLinkNode(image, levels[0]);
  ASSERT_NE(node, 0u);
  // The edited base byte must turn the link into an offset that is_label_offset rejects.
  image[levels[0].bases.data + node] = '\xFE';
  EXPECT_TRUE(FailsWith([&] { MapImage(image); }, MARISA_FORMAT_ERROR,
                        "!tail_.is_label_offset(link)"));
}

TEST(LoudsTrieTest, CacheEntryThatDisagreesWithTheTrieIsFormatError) {
  const std::string image = BuildImage(kLinkedKeys, 0);
  for (const LevelPart& level : ImageWalker(image).Levels()) {
    for (std::size_t entry = 0; entry * 12 < level.cache.bytes; ++entry) {
      const std::size_t child_offset = level.cache.data + entry * 12 + 4;
      const std::uint32_t child = Load<std::uint32_t>(image, child_offset);
      // Entries with no child are unused and are not checked against the trie.
      if (child == 0xFFFFFFFF) {
        continue;
      }
      // Each 12-byte entry is three 4-byte words. Flipping the low bit of the first byte of any
      // one of them must make mapping fail.
      for (std::size_t word : {0, 1, 2}) {  // parent, child, link word
        std::string corrupted = image;
        corrupted[level.cache.data + entry * 12 + word * 4] ^= 0x01;
        EXPECT_TRUE(FailsWithCode([&] { MapImage(corrupted); }, MARISA_FORMAT_ERROR))
            << "entry " << entry << " word " << word;
      }
    }
  }
}

}  // namespace
}  // namespace trie
}  // namespace grimoire
}  // namespace marisa
