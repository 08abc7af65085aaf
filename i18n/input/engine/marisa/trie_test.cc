/*
 * Tests marisa::Trie from end to end: building from key sets under different flags, lookup and
 * both searches, and every way an image goes out and comes back (TrieImage, map, mmap, load, read,
 * fread and the stream operators). ExpectHoldsExactly is the main check. It compares a trie with a
 * plain key list and with the ids the key set received at build time. The round-trip test runs it
 * on built, mapped and stream-read copies for each flag set in kConfigs. The other tests pin the
 * error codes and messages, checked through FailsWith, that come from unopened tries, bad
 * arguments and damaged images.
 */
#include "i18n/input/engine/marisa/trie.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/marisa/agent.h"
#include "i18n/input/engine/marisa/keyset.h"
#include "testing/marisa_trie_fixtures.h"

namespace marisa {
namespace {

using marisa_testing::BuildTrie;
using marisa_testing::FailsWith;
using marisa_testing::FailsWithCode;
using marisa_testing::FillKeyset;
using marisa_testing::PlacedBytes;
using marisa_testing::TrieImage;

// Copies by length, because keys may contain zero bytes.
std::string KeyText(const Agent& agent) {
  return std::string(agent.key().ptr(), agent.key().length());
}

// Every key that is a prefix of the query, in the order common_prefix_search yields them, which is
// shortest first.
std::vector<std::string> CommonPrefixes(const Trie& trie, const std::string& query) {
  Agent agent;
  agent.set_query(query.data(), query.size());
  std::vector<std::string> found;
  while (trie.common_prefix_search(agent)) {
    found.push_back(KeyText(agent));
  }
  return found;
}

// Every key that starts with the query, in the trie's node order. Callers that compare against a
// sorted list sort this result first.
std::vector<std::string> Completions(const Trie& trie, const std::string& query) {
  Agent agent;
  agent.set_query(query.data(), query.size());
  std::vector<std::string> found;
  while (trie.predictive_search(agent)) {
    found.push_back(KeyText(agent));
  }
  return found;
}

TEST(TrieTest, CommonPrefixSearchYieldsShortestFirstThenStops) {
  Trie trie;
  BuildTrie({"a", "ab", "abc"}, 0, &trie);
  Agent agent;
  agent.set_query("abcd");
  std::vector<std::string> found;
  while (trie.common_prefix_search(agent)) {
    found.push_back(KeyText(agent));
    EXPECT_EQ(agent.key().ptr(), agent.query().ptr()) << "keys point into the query";
  }
  EXPECT_EQ(found, (std::vector<std::string>{"a", "ab", "abc"}));
  EXPECT_FALSE(trie.common_prefix_search(agent)) << "a finished search stays finished";
}

// An empty key set still gives a trie with one root node and one level, and every search on it
// fails.
TEST(TrieTest, EmptyKeysetGivesOneNodeAndNoKeys) {
  Trie trie;
  BuildTrie({}, 0, &trie);
  EXPECT_EQ(trie.num_keys(), 0u);
  EXPECT_EQ(trie.num_nodes(), 1u);
  EXPECT_EQ(trie.num_tries(), 1u);
  EXPECT_TRUE(trie.empty());
  Agent agent;
  agent.set_query("");
  EXPECT_FALSE(trie.lookup(agent));
  EXPECT_FALSE(trie.predictive_search(agent));
  EXPECT_FALSE(trie.common_prefix_search(agent));

  // The image ends with the cache (256 entries of parent, child, word), the number of
  // first-level nodes and the configuration word. No entry was ever set.
  const std::string image = TrieImage(trie);
  // The cache offset below is counted back from the end of the image, so the image must be exactly
  // io_size() bytes.
  ASSERT_EQ(image.size(), trie.io_size());
  // From the end: 4 bytes of configuration, 4 bytes of first-level node count, then 256 entries of
  // 12 bytes each.
  const std::size_t cache = image.size() - 8 - (256 * 12);
  for (std::size_t i = 0; i < 256; ++i) {
    std::uint32_t parent, child;
    std::memcpy(&parent, &image[cache + i * 12], 4);
    std::memcpy(&child, &image[cache + i * 12 + 4], 4);
    ASSERT_EQ(parent, 0xFFFFFFFFu) << "entry " << i;
    ASSERT_EQ(child, 0xFFFFFFFFu) << "entry " << i;
  }

  // Even an image with no keys must map and answer queries.
  Trie mapped;
  mapped.map(image.data(), image.size());
  EXPECT_EQ(mapped.num_keys(), 0u);
  EXPECT_FALSE(mapped.lookup(agent));
}

// With "" as a key, common prefix search for "ab" reports "" first and then "a".
TEST(TrieTest, EmptyQueryIsFoundExactlyWhenTheEmptyStringIsAKey) {
  Trie without;
  BuildTrie({"a"}, 0, &without);
  Trie with;
  BuildTrie({"", "a"}, 0, &with);
  Agent agent;
  agent.set_query("");
  EXPECT_FALSE(without.lookup(agent));
  EXPECT_TRUE(with.lookup(agent));
  EXPECT_EQ(agent.key().length(), 0u);
  EXPECT_EQ(CommonPrefixes(with, "ab"), (std::vector<std::string>{"", "a"}));
}

// build writes the ids back into the key set. Both copies of "same" get one id, and num_keys
// counts only distinct keys.
TEST(TrieTest, DuplicateKeysShareOneId) {
  Keyset keyset;
  FillKeyset({"same", "other", "same"}, &keyset);
  Trie trie;
  trie.build(keyset);
  EXPECT_EQ(trie.num_keys(), 2u);
  EXPECT_EQ(keyset[0].id(), keyset[2].id());
  EXPECT_NE(keyset[0].id(), keyset[1].id());
}

// "c" weighs 3 and "b" weighs 1, so weight order puts "c" first and label order puts "b" first.
// The completions of "" follow the same order.
TEST(TrieTest, WeightOrderPutsHeavierChildrenFirstAndLabelOrderByByte) {
  for (int order : {MARISA_ORDER_BY_WEIGHT, MARISA_ORDER_BY_LABEL}) {
    Keyset keyset;
    keyset.push_back("b", 1, 1.0F);
    keyset.push_back("c", 1, 3.0F);
    Trie trie;
    trie.build(keyset, order);
    EXPECT_EQ(trie.node_order(), order);
    // Key ids follow node order.
    if (order == MARISA_ORDER_BY_WEIGHT) {
      EXPECT_LT(keyset[1].id(), keyset[0].id()) << "heavier \"c\" comes first";
      EXPECT_EQ(Completions(trie, ""), (std::vector<std::string>{"c", "b"}));
    } else {
      EXPECT_LT(keyset[0].id(), keyset[1].id()) << "\"b\" comes first by byte";
      EXPECT_EQ(Completions(trie, ""), (std::vector<std::string>{"b", "c"}));
    }
  }
}

// A one-level trie built from plain text keeps a text tail. "apricots" only extends a key, so its
// lookup fails.
TEST(TrieTest, OneLevelTrieKeepsLongLabelsInItsTail) {
  Trie trie;
  BuildTrie({"apple", "apricot", "banana"}, 1, &trie);
  EXPECT_EQ(trie.num_tries(), 1u);
  EXPECT_EQ(trie.tail_mode(), MARISA_TAIL_TEXT);
  Agent agent;
  for (const char* key : {"apple", "apricot", "banana"}) {
    agent.set_query(key);
    EXPECT_TRUE(trie.lookup(agent)) << key;
  }
  agent.set_query("apricots");
  EXPECT_FALSE(trie.lookup(agent));
}

// The key is pushed with an explicit length of 3, so the zero byte is part of it. The requested
// text tail becomes binary, and lookup and reverse lookup both keep all three bytes.
TEST(TrieTest, ZeroByteInALabelSwitchesTheTailToBinary) {
  Keyset keyset;
  keyset.push_back("a\0b", 3);
  Trie trie;
  trie.build(keyset, 1 | MARISA_TAIL_TEXT);
  EXPECT_EQ(trie.tail_mode(), MARISA_TAIL_BINARY);
  Agent agent;
  agent.set_query("a\0b", 3);
  EXPECT_TRUE(trie.lookup(agent));
  agent.set_query(std::size_t{0});
  trie.reverse_lookup(agent);
  EXPECT_EQ(KeyText(agent), std::string("a\0b", 3));
}

// "internati" ends in the middle of the label for "international", so that one key is completed.
// "intx" leaves every path and gives no completions.
TEST(TrieTest, PredictiveSearchCompletesALabelTheQueryEndsIn) {
  Trie trie;
  BuildTrie({"international", "internet", "interval", "in"}, 0, &trie);
  EXPECT_EQ(Completions(trie, "internati"), (std::vector<std::string>{"international"}));
  std::vector<std::string> all = Completions(trie, "");
  std::sort(all.begin(), all.end());
  EXPECT_EQ(all, (std::vector<std::string>{"in", "international", "internet", "interval"}));
  EXPECT_TRUE(Completions(trie, "intx").empty());
}

// Random keys: shared prefixes and suffixes (so that labels become links of several levels), a
// few long keys, zero and high bytes, duplicates.
std::vector<std::string> RandomKeys(std::size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  // The pieces are shared across keys to make common prefixes and suffixes. "\x00z" puts a zero
  // byte inside keys.
  const std::vector<std::string> parts = {"inter", "nation", "al", "ly", "re", "con",
                                          "struct", "ion", "s", "ed", "\xC3\xA9", "\x00z"};
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < count; ++i) {
    std::string key;
    const int num_parts = std::uniform_int_distribution<int>(1, 5)(rng);
    for (int p = 0; p < num_parts; ++p) {
      key += parts[std::uniform_int_distribution<std::size_t>(0, parts.size() - 1)(rng)];
    }
    // Key 0, key 97 and every later 97th key get 100 to 3000 extra 'x' bytes. Every 13th key gets
    // one random byte from 0 to 255 at the end.
    if (i % 97 == 0) {
      key += std::string(std::uniform_int_distribution<std::size_t>(100, 3000)(rng), 'x');
    }
    if (i % 13 == 0) {
      key += static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
    }
    keys.push_back(key);
  }
  // Random draws can also repeat keys. The check below counts distinct keys through a set, so any
  // number of duplicates is allowed.
  keys.push_back(keys[5]);  // a duplicate
  return keys;
}

// Checks the trie against the plain key list: every key looks up to its key-set id and back,
// non-keys are absent, and the searches agree with the list.
void ExpectHoldsExactly(const Trie& trie, const std::vector<std::string>& keys,
                        const std::vector<std::size_t>& ids) {
  const std::set<std::string> unique(keys.begin(), keys.end());
  // num_keys counts distinct keys, so it is compared with the size of the set, not the size of the
  // list.
  ASSERT_EQ(trie.num_keys(), unique.size());
  Agent agent;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    agent.set_query(keys[i].data(), keys[i].size());
    ASSERT_TRUE(trie.lookup(agent)) << "key " << i;
    ASSERT_EQ(agent.key().id(), ids[i]) << "key " << i;
    // Reverse lookup by the id from the key set must give back the same bytes.
    agent.set_query(ids[i]);
    trie.reverse_lookup(agent);
    ASSERT_EQ(KeyText(agent), keys[i]) << "key " << i;
  }
  for (const std::string& key : keys) {
    // A key with one byte added, and a key with one byte removed, must be found exactly when the
    // list holds them too.
    const std::string longer = key + "#";
    agent.set_query(longer.data(), longer.size());
    EXPECT_EQ(trie.lookup(agent), unique.count(longer) != 0);
    if (!key.empty()) {
      const std::string shorter = key.substr(0, key.size() - 1);
      agent.set_query(shorter.data(), shorter.size());
      EXPECT_EQ(trie.lookup(agent), unique.count(shorter) != 0);
    }
  }
  // Searches over a sample of queries.
  for (std::size_t i = 0; i < keys.size(); i += 37) {
    const std::string& key = keys[i];
    // Expected prefixes are collected for lengths 0 up to the key's size, so they come out
    // shortest first, as the search returns them.
    std::vector<std::string> want_prefixes;
    for (std::size_t n = 0; n <= key.size(); ++n) {
      if (unique.count(key.substr(0, n)) != 0) {
        want_prefixes.push_back(key.substr(0, n));
      }
    }
    EXPECT_EQ(CommonPrefixes(trie, key + "tail"), want_prefixes);

    // The query is the first half of the key: 3 bytes of a 7-byte key, for example. Expected
    // completions come from the set in sorted order, so the search result is sorted before
    // comparing.
    const std::string query = key.substr(0, key.size() / 2);
    std::vector<std::string> want_completions;
    for (const std::string& k : unique) {
      if (k.compare(0, query.size(), query) == 0) {
        want_completions.push_back(k);
      }
    }
    std::vector<std::string> got = Completions(trie, query);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want_completions) << "query of " << query.size() << " bytes";
  }
}

// A name for the trace output and a flag word for Trie::build. The flag word ors a number of tries
// (0 means the default) with tail, node-order and cache options.
struct Config {
  const char* name;
  int flags;
};

const Config kConfigs[] = {
    {"defaults", 0},
    {"one level", 1},
    {"two levels, binary tail", 2 | MARISA_TAIL_BINARY},
    {"five levels, label order", 5 | MARISA_ORDER_BY_LABEL},
    {"large cache", MARISA_CACHE_1_IN_128},
    {"tiny cache, label order", MARISA_CACHE_1_IN_2048 | MARISA_ORDER_BY_LABEL},
};

TEST(TrieTest, BuiltSavedMappedLoadedAndReadTriesHoldEveryKey) {
  const std::vector<std::string> keys = RandomKeys(3000, 11);
  for (const Config& config : kConfigs) {
    SCOPED_TRACE(config.name);
    Keyset keyset;
    FillKeyset(keys, &keyset);
    Trie built;
    built.build(keyset, config.flags);
    std::vector<std::size_t> ids;
    // Ids are read back from the key set, where build stored them, and serve as the reference for
    // every copy below.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ids.push_back(keyset[i].id());
    }
    ExpectHoldsExactly(built, keys, ids);

    const std::string image = TrieImage(built);
    ASSERT_EQ(image.size(), built.io_size());
    // The image is mapped at two offsets within a buffer, so the in-place reads are tested at more
    // than one address.
    for (std::size_t offset : {0, 4}) {
      const PlacedBytes placed(image, offset);
      Trie mapped;
      mapped.map(placed.data(), placed.size());
      EXPECT_EQ(mapped.num_tries(), built.num_tries());
      EXPECT_EQ(mapped.num_nodes(), built.num_nodes());
      EXPECT_EQ(mapped.tail_mode(), built.tail_mode());
      EXPECT_EQ(TrieImage(mapped), image) << "a mapped trie writes the image it came from";
      ExpectHoldsExactly(mapped, keys, ids);
    }

    std::istringstream stream(image);
    Trie read;
    stream >> read;
    ExpectHoldsExactly(read, keys, ids);
  }
}

// Uses TEST_TMPDIR when it is set, else /tmp. The process id in the name keeps concurrent test
// runs from sharing one file.
std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TEST_TMPDIR");
  return std::string((dir != nullptr) ? dir : "/tmp") + "/marisa_trie_test_" +
         std::to_string(::getpid()) + "_" + name;
}

// One saved file is opened five ways: load, mmap, a read descriptor, a stdio FILE, and the
// original trie. Each copy must write out the same image as the original.
TEST(TrieTest, FileAndDescriptorRoundTrips) {
  const std::vector<std::string> keys = {"apple", "banana", "cherry", "cherries"};
  Trie trie;
  BuildTrie(keys, 0, &trie);
  const std::string path = TempPath("trie");
  trie.save(path.c_str());

  Trie loaded;
  loaded.load(path.c_str());
  Trie mapped;
  mapped.mmap(path.c_str());
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_NE(fd, -1);
  Trie from_fd;
  from_fd.read(fd);
  ::close(fd);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  Trie from_file;
  marisa::fread(file, &from_file);
  std::fclose(file);
  std::remove(path.c_str());

  for (const Trie* copy : {&loaded, &mapped, &from_fd, &from_file}) {
    EXPECT_EQ(TrieImage(*copy), TrieImage(trie));
  }
}

// Ids run from 0 to size() - 1. Id 3 of three keys fails with MARISA_BOUND_ERROR and the text of
// the failing check.
TEST(TrieTest, ReverseLookupOfTheLastIdWorksAndPastTheEndFails) {
  Trie trie;
  BuildTrie({"x", "y", "z"}, 0, &trie);
  Agent agent;
  agent.set_query(std::size_t{2});
  trie.reverse_lookup(agent);
  EXPECT_EQ(agent.key().id(), 2u);
  agent.set_query(std::size_t{3});
  EXPECT_TRUE(FailsWith([&] { trie.reverse_lookup(agent); }, MARISA_BOUND_ERROR,
                        "agent.query().id() >= size()"));
}

// A trie that was never built or opened, or that was cleared, throws MARISA_STATE_ERROR on every
// query, on size() and on save. The stream operator names the check through its parameter.
TEST(TrieTest, UnopenedTrieFailsEveryQuery) {
  Trie trie;
  Agent agent;
  agent.set_query("a");
  const std::string kNoTrie = "trie_.get() == NULL";
  EXPECT_TRUE(FailsWith([&] { trie.lookup(agent); }, MARISA_STATE_ERROR, kNoTrie));
  EXPECT_TRUE(FailsWith([&] { trie.reverse_lookup(agent); }, MARISA_STATE_ERROR, kNoTrie));
  EXPECT_TRUE(FailsWith([&] { trie.common_prefix_search(agent); }, MARISA_STATE_ERROR, kNoTrie));
  EXPECT_TRUE(FailsWith([&] { trie.predictive_search(agent); }, MARISA_STATE_ERROR, kNoTrie));
  EXPECT_TRUE(FailsWith([&] { trie.size(); }, MARISA_STATE_ERROR, kNoTrie));
  EXPECT_TRUE(FailsWith([&] { trie.save("/tmp/never"); }, MARISA_STATE_ERROR, kNoTrie));
  std::ostringstream stream;
  EXPECT_TRUE(FailsWith([&] { stream << trie; }, MARISA_STATE_ERROR, "trie.trie_.get() == NULL"));

  Trie cleared;
  BuildTrie({"a"}, 0, &cleared);
  cleared.clear();
  EXPECT_TRUE(FailsWith([&] { cleared.lookup(agent); }, MARISA_STATE_ERROR, kNoTrie));
}

TEST(TrieTest, BadImagesFailWithTheirErrors) {
  Trie source;
  BuildTrie({"alpha", "beta", "gamma"}, 0, &source);
  const std::string image = TrieImage(source);
  Trie trie;

  // A null pointer with size 0 passes the null check and fails with a state error instead. With a
  // non-zero size, the null check itself fails.
  EXPECT_TRUE(FailsWith([&] { trie.map(nullptr, 0); }, MARISA_STATE_ERROR, "!is_open()"));
  EXPECT_TRUE(FailsWith([&] { trie.map(nullptr, 5); }, MARISA_NULL_ERROR,
                        "(ptr == NULL) && (size != 0)"));
  // An image that is cut short runs out of bytes ("size > avail_") wherever the cut falls, at 15
  // bytes or at any length from 16 upward in steps of 5.
  EXPECT_TRUE(FailsWith([&] { trie.map(image.data(), 15); }, MARISA_IO_ERROR, "size > avail_"));
  for (std::size_t size = 16; size < image.size(); size += 5) {
    ASSERT_TRUE(FailsWith([&] { trie.map(image.data(), size); }, MARISA_IO_ERROR,
                          "size > avail_"))
        << "truncated to " << size;
  }

  // One changed header byte is rejected by the header test, both when mapping and when reading
  // from a stream.
  std::string bad_header = image;
  bad_header[3] = 'L';
  EXPECT_TRUE(FailsWith([&] { trie.map(bad_header.data(), bad_header.size()); },
                        MARISA_FORMAT_ERROR, "!test_header(ptr)"));
  std::istringstream stream(bad_header);
  EXPECT_TRUE(FailsWith([&] { stream >> trie; }, MARISA_FORMAT_ERROR, "!test_header(buf)"));

  // An undefined configuration word (tail mode 0x3000).
  std::string bad_config = image;
  const std::uint32_t config = 0x3003;
  std::memcpy(&bad_config[bad_config.size() - 4], &config, 4);
  EXPECT_TRUE(FailsWith([&] { trie.map(bad_config.data(), bad_config.size()); },
                        MARISA_CODE_ERROR, "undefined tail mode"));

  // The file-based calls reject a null file name, a descriptor of -1 and a path that does not
  // exist.
  EXPECT_TRUE(FailsWith([&] { trie.mmap(nullptr); }, MARISA_NULL_ERROR, "filename == NULL"));
  EXPECT_TRUE(FailsWith([&] { trie.read(-1); }, MARISA_CODE_ERROR, "fd == -1"));
  EXPECT_TRUE(FailsWithCode([&] { trie.load(TempPath("missing").c_str()); }, MARISA_IO_ERROR));
}

// A failed map and a failed stream read must leave the trie with its earlier contents: the same
// image, and lookups that still succeed.
TEST(TrieTest, FailedMapLeavesThePreviousTrieUsable) {
  Trie trie;
  BuildTrie({"kept", "keys"}, 0, &trie);
  const std::string image = TrieImage(trie);
  Trie other;
  BuildTrie({"other"}, 0, &other);
  const std::string other_image = TrieImage(other);

  // Removing the last 9 bytes makes the map run out of input. A 40-byte prefix does the same for
  // stream reading.
  EXPECT_TRUE(FailsWithCode([&] { trie.map(other_image.data(), other_image.size() - 9); },
                            MARISA_IO_ERROR));
  std::istringstream truncated(other_image.substr(0, 40));
  EXPECT_TRUE(FailsWithCode([&] { truncated >> trie; }, MARISA_IO_ERROR));
  EXPECT_EQ(TrieImage(trie), image);
  Agent agent;
  agent.set_query("keys");
  EXPECT_TRUE(trie.lookup(agent));
}

}  // namespace
}  // namespace marisa
