/*
 * Tests LoudsTrie against images built by the test helper. They cover ExactSearch giving the
 * builder's ids, RestoreKeyString rebuilding keys from ids, labels compared as unsigned bytes, and
 * Traverse going on from a given node. They also cover Open refusing broken headers with one ERROR
 * line. Ids follow breadth-first order, so shorter keys get smaller ids, and an id outside the
 * keys restores to a null view. The last test damages images at random and checks that an accepted
 * trie answers only with ids, bytes and keys found in its own image.
 */
#include "i18n/cjk/ja/i18n_kestrin/storage/louds/louds_trie.h"

#include <random>
#include <set>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/kestrin/louds_trie_builder.h"
#include "testing/scoped_log_collector.h"

namespace i18n_kestrin {
namespace storage {
namespace louds {
namespace {

using ::testing::ElementsAre;

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

class LoudsTrieTest : public ::testing::Test {
 protected:
  // Builds a trie of keys with the helper and opens it with the five trailing arguments all 0;
  // built_ keeps the image and the id the builder gave each key.
  void Open(const std::vector<std::string>& keys) {
    built_ = kestrin_testing::BuildLoudsTrie(keys);
    // ASSERT here only leaves this helper on failure; the calling test runs on unless it checks
    // HasFatalFailure.
    ASSERT_TRUE(trie_.Open(Bytes(built_.image), built_.image.size(), 0, 0, 0, 0, 0));
  }

  std::string Restore(int key_id) {
    char buffer[LoudsTrie::kMaxDepth + 1];
    const absl::string_view key = trie_.RestoreKeyString(key_id, buffer);
    // A null data pointer marks an id with no key; mapping it to "<null>" keeps it apart from the
    // empty key, which restores as an empty non-null view.
    return key.data() == nullptr ? "<null>" : std::string(key);
  }

  kestrin_testing::LoudsTrieImage built_;
  LoudsTrie trie_;
};

TEST_F(LoudsTrieTest, ExactSearchFindsOnlyStoredKeys) {
  Open({"a", "ab"});
  EXPECT_EQ(trie_.ExactSearch("a"), 0);
  EXPECT_EQ(trie_.ExactSearch("ab"), 1);
  // "b" has no edge from the root, "abc" runs past a leaf, and "" stops at the root, which holds
  // no key in this trie; each gives -1.
  for (const char* absent : {"b", "abc", ""}) EXPECT_EQ(trie_.ExactSearch(absent), -1) << absent;
  EXPECT_EQ(Restore(0), "a");
  EXPECT_EQ(Restore(1), "ab");
  EXPECT_EQ(Restore(-1), "<null>");
  EXPECT_EQ(Restore(2), "<null>");
}

// With the empty key stored, the root itself is terminal and takes id 0, ahead of every one-byte
// key.
TEST_F(LoudsTrieTest, EmptyKeyIsTheRoot) {
  Open({"", "x"});
  EXPECT_EQ(trie_.ExactSearch(""), 0);
  EXPECT_EQ(trie_.ExactSearch("x"), 1);
  EXPECT_EQ(Restore(0), "");
}

TEST_F(LoudsTrieTest, HighLabelsMatchAsUnsignedBytes) {
  Open({"\x80", "\xFF\x01", "\x7F"});
  Louds::Node node;
  // A default-constructed node starts at the root here, so the move along label 0x80 must succeed.
  EXPECT_TRUE(trie_.MoveToChildByLabel(0x80, &node));
  EXPECT_TRUE(trie_.IsTerminalNode(node));
  // Ids come from the builder rather than being written out, so the test does not depend on where
  // 0x7F, 0x80 and 0xFF fall in breadth-first order.
  EXPECT_EQ(trie_.ExactSearch("\xFF\x01"), built_.key_ids.at("\xFF\x01"));
  EXPECT_EQ(Restore(built_.key_ids.at("\x80")), "\x80");
}

TEST_F(LoudsTrieTest, RandomKeysAreFoundAndRestoredInBreadthFirstOrder) {
  std::mt19937 rng(5);
  std::set<std::string> keys;
  while (keys.size() < 2000) {
    // Lengths 1 to 12 over seven byte values, two of them at or above 0x80; the set drops
    // duplicates, so the loop runs until 2000 distinct keys exist.
    std::string key(1 + rng() % 12, '\0');
    for (char& c : key) c = static_cast<char>("ab\x80\xFFxyz"[rng() % 7]);
    keys.insert(key);
  }
  Open(std::vector<std::string>(keys.begin(), keys.end()));
  std::vector<std::string> by_id(keys.size());
  for (const std::string& key : keys) {
    const int id = trie_.ExactSearch(key);
    ASSERT_EQ(id, built_.key_ids.at(key)) << key;
    ASSERT_EQ(Restore(id), key);
    by_id[id] = key;
  }
  // With breadth-first ids, every key at depth d gets a smaller id than any key at depth d + 1, so
  // lengths never shrink as ids rise.
  for (size_t id = 1; id < by_id.size(); ++id) {
    EXPECT_LE(by_id[id - 1].size(), by_id[id].size()) << "shorter keys get smaller ids";
  }
  for (int i = 0; i < 2000; ++i) {
    std::string probe(1 + rng() % 12, '\0');
    // Probes mix in 'q', which no key holds, so most of them miss and must give -1.
    for (char& c : probe) c = static_cast<char>("abq\x80"[rng() % 4]);
    EXPECT_EQ(trie_.ExactSearch(probe), keys.count(probe) ? built_.key_ids.at(probe) : -1);
  }
}

TEST_F(LoudsTrieTest, TraverseFollowsPrefixes) {
  Open({"abc", "abd"});
  Louds::Node node;
  EXPECT_TRUE(trie_.Traverse("", &node));
  EXPECT_TRUE(trie_.Traverse("ab", &node));
  EXPECT_FALSE(trie_.IsTerminalNode(node));
  // Traverse goes on from the node it is given: from the node of "ab", the string "d" reaches the
  // key "abd".
  EXPECT_TRUE(trie_.Traverse("d", &node));
  EXPECT_TRUE(trie_.IsTerminalNode(node));
  Louds::Node other;
  EXPECT_FALSE(trie_.Traverse("abx", &other));
}

TEST_F(LoudsTrieTest, KeysUpTo256BytesAreRestored) {
  const std::string longest(256, 'k');
  const std::string too_long(257, 'k');
  Open({longest, too_long});
  EXPECT_EQ(Restore(built_.key_ids.at(longest)), longest);
  // One byte longer is still stored and found, but restoring it gives a null view.
  EXPECT_EQ(trie_.ExactSearch(too_long), built_.key_ids.at(too_long));
  EXPECT_EQ(Restore(built_.key_ids.at(too_long)), "<null>");
}

TEST_F(LoudsTrieTest, CachesGiveTheSameAnswers) {
  const std::vector<std::string> keys = {"a", "ab", "abc", "b", "bcd", "c", "cab", "cc"};
  built_ = kestrin_testing::BuildLoudsTrie(keys);
  // Nonzero values for the five trailing arguments must not change any id or restored key.
  ASSERT_TRUE(trie_.Open(Bytes(built_.image), built_.image.size(), 2, 2, 5, 5, 2));
  for (const std::string& key : keys) {
    EXPECT_EQ(trie_.ExactSearch(key), built_.key_ids.at(key));
    EXPECT_EQ(Restore(built_.key_ids.at(key)), key);
  }
}

TEST(LoudsTrieOpenTest, RefusesBrokenHeaders) {
  const std::string good = kestrin_testing::BuildLoudsTrie({"a", "b"}).image;
  std::string bits16 = good;
  bits16[8] = 16;
  std::string no_labels = good;
  no_labels[12] = 0;
  std::string long_louds = good;
  long_louds[1] = 1;  // 260 bytes of LOUDS bits
  struct Case {
    std::string image;
    std::string error;
  };
  // The test pairs byte 8 with the check num_character_bits == 8 and byte 12 with
  // edge_character_size > 0. The last two cases fail the same bounds check, once through a LOUDS
  // length of 260 and once through an image cut 2 bytes past the 16-byte header.
  const std::vector<Case> cases = {
      {bits16, "num_character_bits == 8"},
      {no_labels, "edge_character_size > 0"},
      {good.substr(0, 12), "LOUDS trie image of 12 bytes has no header"},
      {long_louds, "LOUDS trie bits run past the image: 260 + 4 > 11"},
      {good.substr(0, 18), "LOUDS trie bits run past the image: 4 + 4 > 2"},
  };
  for (const Case& c : cases) {
    testing_util::ScopedLogCollector log;
    LoudsTrie trie;
    EXPECT_FALSE(trie.Open(Bytes(c.image), c.image.size(), 0, 0, 0, 0, 0));
    EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre(c.error));
    // A trie that failed to open answers every search with -1.
    EXPECT_EQ(trie.ExactSearch("a"), -1);
  }
}

uint32_t Word(const std::vector<uint8_t>& image, size_t at) {
  return static_cast<uint32_t>(image[at]) | static_cast<uint32_t>(image[at + 1]) << 8 |
         static_cast<uint32_t>(image[at + 2]) << 16 | static_cast<uint32_t>(image[at + 3]) << 24;
}

// What an image whose header `Open` accepted holds: the number of keys (1 bits among the
// terminal bits) and the label bytes.
struct ImageContents {
  int key_count = 0;
  std::set<char> labels;
};

ImageContents ContentsOf(const std::vector<uint8_t>& image) {
  // As read here, the image holds 16 header bytes, then LOUDS bits of word 0 bytes, then terminal
  // bits of word 4 bytes, then the labels up to the end.
  const size_t terminal = 16 + Word(image, 0);
  const size_t labels = terminal + Word(image, 4);
  ImageContents contents;
  for (size_t i = terminal; i < labels; ++i) {
    // Counts 1 bits by clearing the lowest set bit each turn: 0b1010 becomes 0b1000, then 0, for a
    // count of 2.
    for (uint8_t byte = image[i]; byte != 0; byte &= byte - 1) ++contents.key_count;
  }
  // These offsets stay inside the image only because Open accepted the header's lengths first.
  contents.labels.insert(image.begin() + labels, image.end());
  return contents;
}

// A trie whose header, bits or labels are damaged is refused, or answers only with what lies in
// its image: key ids below its key count, restored keys made of its label bytes, and a key found
// by ExactSearch restores to itself.
TEST(LoudsTrieOpenTest, CorruptTriesStayInsideTheImage) {
  const std::vector<std::string> keys = {"abc", "abd", "b", "ba", "c"};
  const kestrin_testing::LoudsTrieImage built = kestrin_testing::BuildLoudsTrie(keys);
  std::mt19937 rng(3);
  int refused = 0;
  int accepted = 0;
  // Every third round truncates the image to a random shorter length; the other rounds overwrite
  // three random bytes.
  for (int round = 0; round < 3000; ++round) {
    std::string bytes = built.image;
    if (round % 3 == 0) {
      bytes.resize(rng() % bytes.size());
    } else {
      // Mostly the bits and labels; now and then the header.
      const size_t from = round % 10 == 1 ? 0 : 16;
      for (int change = 0; change < 3; ++change) {
        bytes[from + rng() % (bytes.size() - from)] = static_cast<char>(rng());
      }
    }
    SCOPED_TRACE(round);
    // Copied to a buffer of exactly its size, so that a read past it is caught.
    std::vector<uint8_t> image(bytes.begin(), bytes.end());
    LoudsTrie trie;
    testing_util::ScopedLogCollector log;
    const bool opened = trie.Open(image.data(), image.size(), 0, 0, 0, 0, 0);
    if (!opened) {
      ++refused;
      // A refusal logs exactly one ERROR line and leaves a trie whose searches fail.
      EXPECT_EQ(log.texts(absl::LogSeverity::kError).size(), 1u);
      EXPECT_EQ(trie.ExactSearch("b"), -1);
      continue;
    }
    ++accepted;
    EXPECT_THAT(log.texts(absl::LogSeverity::kError), ::testing::IsEmpty());
    const ImageContents contents = ContentsOf(image);
    const int key_count = contents.key_count;
    char buffer[LoudsTrie::kMaxDepth + 1];
    // Ids from -1 to two past the key count probe both sides of the valid range.
    for (int id = -1; id <= key_count + 1; ++id) {
      const absl::string_view key = trie.RestoreKeyString(id, buffer);
      if (id < 0 || id >= key_count) EXPECT_EQ(key.data(), nullptr) << id;
      if (key.data() == nullptr) continue;
      ASSERT_GE(key.data(), buffer);
      ASSERT_LE(key.data() + key.size(), buffer + LoudsTrie::kMaxDepth);
      for (char c : key) EXPECT_EQ(contents.labels.count(c), 1u) << id;
    }
    // On a damaged image each probe may be found or missed, but a found one must have an id below
    // the key count that restores to itself.
    for (const std::string& key : {"abc", "abd", "b", "ba", "c", "zz", "", "ab"}) {
      const int id = trie.ExactSearch(key);
      if (id == -1) continue;
      ASSERT_GE(id, 0) << key;
      ASSERT_LT(id, key_count) << key;
      const absl::string_view restored = trie.RestoreKeyString(id, buffer);
      EXPECT_EQ(std::string(restored), key);
    }
  }
  // Both counters must move, so the mutations reached both Open's refusals and the accepted paths.
  EXPECT_GT(refused, 0);
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace louds
}  // namespace storage
}  // namespace i18n_kestrin
