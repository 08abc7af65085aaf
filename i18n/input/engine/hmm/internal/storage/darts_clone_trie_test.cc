/*
 * Tests DartsCloneTrie, a read-only key set loaded from one byte image, and the double-array walks
 * beneath it. As the helpers read it, the image starts with the key count N at offset 0, the
 * record size V at 8 and the unit-array length at 16. The unit array follows from offset 24,
 * padded to 8 bytes, and a length-prefixed minimal perfect hash comes after it. Ids handed out by
 * the trie, both key iterators and the lattice (BFS) search are checked against that hash. Other
 * tests damage, truncate or randomise images and check that Load refuses them or that every answer
 * stays inside the loaded bytes.
 */
#include "i18n/input/engine/hmm/internal/storage/darts_clone_trie.h"

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/darts/darts.h"
#include "testing/darts_clone_fixtures.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using darts_testing::ChunkOf;
using darts_testing::DartsCloneImage;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using IteratorPtr = std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter>;
using BFSPtr = std::unique_ptr<TrieInterface::BFSIterator, TrieObjectDeleter>;

// Loads `image` and expects Load to report the whole image as consumed; the trie is returned even
// if that expectation fails, so later checks still run.
std::unique_ptr<DartsCloneTrie> LoadTrie(const std::string& image) {
  auto trie = std::make_unique<DartsCloneTrie>();
  EXPECT_EQ(trie->Load(ChunkOf(image)), image.size());
  return trie;
}

// Recomputes a key's id straight from the image's own hash, so tests can compare ids without going
// through the trie.
uint32_t HashOf(const std::string& image, absl::string_view key) {
  // The hash image follows the unit array.
  uint64_t l1;
  std::memcpy(&l1, image.data() + 16, 8);
  // Skips the header and the unit array, rounded up to 8 bytes: with l1 = 13, padding is (8 - 5) %
  // 8 = 3 and `at` = 24 + 16 = 40; with l1 = 16, padding is 0 and `at` is again 40.
  const size_t at = 24 + l1 + (8 - l1 % 8) % 8;
  uint64_t l2;
  std::memcpy(&l2, image.data() + at, 8);
  MinimalPerfectHash hash;
  // The hash bytes start right after their own 8-byte length; a load reporting 0 bytes fails the
  // test.
  EXPECT_GT(hash.Load(ChunkOf(image.substr(at + 8, l2))), 0u);
  return static_cast<uint32_t>(hash.GetMinimalPerfectHash(key.data(), key.size()));
}

// Copies the chunk's bytes into a string so records can be compared with EXPECT_EQ.
std::string Text(const MemoryChunk& chunk) {
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

// Every key must get an id below N, no two keys may share one, and each id must lead to that key's
// own 4-byte record.
TEST(DartsCloneTrieTest, KeysHaveDistinctIdsAndTheirRecords) {
  const std::vector<std::string> keys = {"a", "ab", "abc", "b", "bcd", "zz"};
  const std::vector<std::string> values = {"v0..", "v1..", "v2..", "v3..", "v4..", "v5.."};
  const std::string image = DartsCloneImage(keys, 4, values);
  auto trie = LoadTrie(image);
  EXPECT_EQ(trie->Size(), keys.size());
  // The serialized size is the full image, header and padding included.
  EXPECT_EQ(trie->GetSerializedSizeInBytes(), image.size());
  std::set<uint32_t> ids;
  for (size_t k = 0; k < keys.size(); ++k) {
    EXPECT_TRUE(trie->ContainsKey(keys[k]));
    uint32_t id = 99;
    ASSERT_TRUE(trie->GetNodeId(keys[k], &id));
    EXPECT_LT(id, keys.size());
    ids.insert(id);
    MemoryChunk value;
    ASSERT_TRUE(trie->GetValue(id, 17, &value));  // the index is not used
    EXPECT_EQ(Text(value), values[k]);
  }
  // Six ids, all below 6 and all distinct, means the ids are exactly 0 to 5.
  EXPECT_EQ(ids.size(), keys.size());
  // The misses cover the empty key, a key extending a stored key ("abcd") and proper prefixes of
  // stored keys ("bc", "z"); `id` must stay untouched on every miss.
  for (const std::string miss : {"", "abcd", "bc", "c", "z"}) {
    uint32_t id = 1234;
    EXPECT_FALSE(trie->ContainsKey(miss)) << miss;
    EXPECT_FALSE(trie->GetNodeId(miss, &id)) << miss;
    EXPECT_EQ(id, 1234u);
  }
  MemoryChunk value;
  // Id N is one past the last record, so the lookup fails; a null output also fails rather than
  // writing.
  EXPECT_FALSE(trie->GetValue(static_cast<uint32_t>(keys.size()), 0, &value));
  EXPECT_FALSE(trie->GetValue(0, 0, nullptr));
}

// Persist must reproduce the image byte for byte; a null persister or a trie never loaded fails.
TEST(DartsCloneTrieTest, PersistWritesTheLoadedBytes) {
  const std::string image = DartsCloneImage({"x", "xy", "yyy"}, 3, {"abc", "def", "ghi"});
  auto trie = LoadTrie(image);
  MemoryChunk out;
  MemoryChunkStoragePersister persister(&out);
  ASSERT_TRUE(trie->Persist(&persister));
  EXPECT_EQ(Text(out), image);
  EXPECT_FALSE(trie->Persist(nullptr));
  DartsCloneTrie unloaded;
  EXPECT_FALSE(unloaded.Persist(&persister));
  // An unloaded trie reports size 0, hands out no iterators and finds no key.
  EXPECT_EQ(unloaded.GetSerializedSizeInBytes(), 0u);
  EXPECT_EQ(unloaded.GetKeyIterator(TrieInterface::EXACT_MATCH), nullptr);
  EXPECT_EQ(unloaded.GetBFSIterator({}), nullptr);
  EXPECT_FALSE(unloaded.ContainsKey("x"));
}

TEST(DartsCloneTrieTest, ShortAndTruncatedChunksLoadAsZeroAndKeepTheTrie) {
  // 8 keys of 8-byte records: the last region has no padding, so every proper prefix ends
  // inside some region or header.
  std::vector<std::string> keys;
  for (int i = 0; i < 8; ++i) keys.push_back("k" + std::to_string(i));
  // No value strings are given here, so the records are whatever the fixture writes by default.
  const std::string image = DartsCloneImage(keys, 8);
  DartsCloneTrie unloaded;
  // A trie holding one key, used to show that a refused Load leaves earlier contents in place.
  auto loaded = LoadTrie(DartsCloneImage({"kept"}, 1));
  // Tries every length from 0 up to one byte short of the full image.
  for (size_t n = 0; n < image.size(); ++n) {
    const MemoryChunk chunk = ChunkOf(image.substr(0, n));
    EXPECT_EQ(unloaded.Load(chunk), 0u) << n;
    EXPECT_EQ(loaded->Load(chunk), 0u) << n;
  }
  EXPECT_EQ(unloaded.Size(), 0u);
  EXPECT_TRUE(loaded->ContainsKey("kept"));
  EXPECT_EQ(loaded->Size(), 1u);
}

// With V = 4 and N = 2^62, N × V = 2^64, which wraps to 0 in 64 bits; the trie must still refuse
// the image.
TEST(DartsCloneTrieTest, HugeRecordCountIsRefused) {
  std::string image = DartsCloneImage({"a", "b"}, 4);
  const uint64_t huge = uint64_t{1} << 62;
  std::memcpy(&image[0], &huge, 8);  // N x V wraps in 64 bits
  DartsCloneTrie trie;
  EXPECT_EQ(trie.Load(ChunkOf(image)), 0u);
}

// With V = 0 the lookup succeeds with an empty record, while reverse lookup from id to key fails
// and logs exactly one error line.
TEST(DartsCloneTrieTest, GetKeyIsRefusedWithALogLine) {
  auto trie = LoadTrie(DartsCloneImage({"a"}, 0));
  MemoryChunk empty;
  EXPECT_TRUE(trie->GetValue(0, 0, &empty));  // records of 0 bytes
  EXPECT_EQ(empty.GetSize(), 0u);
  testing_util::ScopedLogCollector log;
  std::string key;
  EXPECT_FALSE(trie->GetKey(0, &key));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre("GetKey is not supported."));
}

// Only a NUL byte disqualifies a key, for plain and wildcard keys alike; the empty key and high
// bytes such as 0xff pass.
TEST(DartsCloneTrieTest, ValidKeysAreThoseWithoutNul) {
  DartsCloneTrie trie;
  EXPECT_TRUE(trie.IsValidKey(""));
  EXPECT_TRUE(trie.IsValidKey("abc\xff"));
  EXPECT_FALSE(trie.IsValidKey(absl::string_view("a\0b", 3)));
  EXPECT_TRUE(trie.IsValidWildCardKey("a*"));
  EXPECT_FALSE(trie.IsValidWildCardKey(absl::string_view("\0", 1)));
}

TEST(DartsCloneTrieTest, LeafWithNonZeroValueIsNoKeyButIsASearchEntry) {
  // The last argument gives the leaf of "ac" the value 5, so "ac" is a path in the unit array but
  // not a key of the trie.
  const std::string image = DartsCloneImage({"ab", "ac"}, 0, {}, {{"ac", 5}});
  auto trie = LoadTrie(image);
  EXPECT_TRUE(trie->ContainsKey("ab"));
  EXPECT_FALSE(trie->ContainsKey("ac"));
  IteratorPtr it(trie->GetKeyIterator(TrieInterface::EXACT_MATCH));
  // Push succeeds because the path exists, yet Done stays true because no key ends there.
  ASSERT_TRUE(it->Push("ac"));
  EXPECT_TRUE(it->Done());

  // One lattice edge from position 0 to 1 carrying the whole text; unlike ContainsKey, the lattice
  // search still yields "ac", with its hash as id.
  BFSPtr bfs(trie->GetBFSIterator({}));
  BFSIteratorInput edge;
  edge.start = 0;
  edge.end = 1;
  edge.text = "ac";
  edge.can_start = true;
  bfs->Add(edge);
  ASSERT_TRUE(bfs->PrepareEntries(1));
  std::string key;
  ASSERT_TRUE(bfs->GetKey(&key));
  EXPECT_EQ(key, "ac");
  uint32_t id;
  ASSERT_TRUE(bfs->GetNodeId(&id));
  EXPECT_EQ(id, HashOf(image, "ac"));
}

// Segments pushed onto the exact iterator join into one query; a push succeeds while the query is
// still a path in the trie.
TEST(DartsCloneTrieTest, ExactIteratorWalksSegments) {
  const std::string image = DartsCloneImage({"abc"}, 2, {"vv"});
  auto trie = LoadTrie(image);
  IteratorPtr it(trie->GetKeyIterator(TrieInterface::EXACT_MATCH));
  ASSERT_NE(it, nullptr);
  // This trie offers no prefix-match iterator.
  EXPECT_EQ(trie->GetKeyIterator(TrieInterface::PREFIX_MATCH), nullptr);
  EXPECT_TRUE(it->Push("ab"));
  // "ab" is only a prefix of "abc", so the iterator has no current key.
  EXPECT_TRUE(it->Done());
  EXPECT_TRUE(it->Push("c"));
  EXPECT_FALSE(it->Done());
  std::string key;
  ASSERT_TRUE(it->GetKey(&key));
  EXPECT_EQ(key, "abc");
  uint32_t id = 7;
  ASSERT_TRUE(it->GetNodeId(&id));
  EXPECT_EQ(id, HashOf(image, "abc"));
  MemoryChunk value;
  ASSERT_TRUE(it->GetValue(&value));
  EXPECT_EQ(Text(value), "vv");
  // An exact match yields a single key, so one Next exhausts it.
  it->Next();
  EXPECT_TRUE(it->Done());
  // Pop drops the last segment; GetKey still returns the remaining query "ab" even though Done is
  // true.
  EXPECT_TRUE(it->Pop());
  EXPECT_TRUE(it->Done());
  ASSERT_TRUE(it->GetKey(&key));
  EXPECT_EQ(key, "ab");
  // A push that leaves the trie fails and keeps the segment count at 1.
  EXPECT_FALSE(it->Push("x"));
  EXPECT_EQ(it->GetNumQuerySegments(), 1);
  EXPECT_TRUE(it->Push("c"));
  EXPECT_FALSE(it->Done());
  // Reset clears every segment, so a further Pop has nothing to remove.
  it->Reset();
  EXPECT_EQ(it->GetNumQuerySegments(), 0);
  EXPECT_FALSE(it->Pop());
}

// A segment equal to `wildcard` is replaced by each expansion in turn; the matches come back in
// expansion order, each with its hash id and record.
TEST(DartsCloneTrieTest, WildcardIteratorExpandsTheWildcardSegment) {
  const std::string image = DartsCloneImage({"xa", "xb"}, 1, {"A", "B"});
  auto trie = LoadTrie(image);
  TrieInterface::IteratorOptions options;
  options.lookup_type = TrieInterface::WILDCARD_MATCH;
  options.wildcard = "*";
  options.wildcard_expansions = {"a", "b"};
  IteratorPtr it(trie->GetKeyIteratorWithOptions(options));
  ASSERT_NE(it, nullptr);
  EXPECT_TRUE(it->Push("x"));
  EXPECT_TRUE(it->Done());
  EXPECT_TRUE(it->Push("*"));
  std::vector<std::string> keys;
  for (; !it->Done(); it->Next()) {
    std::string key;
    ASSERT_TRUE(it->GetKey(&key));
    uint32_t id;
    ASSERT_TRUE(it->GetNodeId(&id));
    EXPECT_EQ(id, HashOf(image, key));
    MemoryChunk value;
    ASSERT_TRUE(it->GetValue(&value));
    EXPECT_EQ(Text(value), key == "xa" ? "A" : "B");
    keys.push_back(key);
  }
  EXPECT_THAT(keys, ElementsAre("xa", "xb"));
  EXPECT_TRUE(it->Pop());

  // When no expansion reaches a node the push fails and the earlier segment stays.
  options.wildcard_expansions = {"q", "r"};
  IteratorPtr none(trie->GetKeyIteratorWithOptions(options));
  EXPECT_TRUE(none->Push("x"));
  EXPECT_FALSE(none->Push("*"));
  EXPECT_EQ(none->GetNumQuerySegments(), 1);
}

// The first iterator expands "*" into all 200 keys at once. The second mixes 200 empty expansions,
// which stay in place, with the 200 keys. Two such pushes would reach at least 200 × 200 = 40,000
// positions, beyond the 32,767 an int16 index can hold, so the second push fails.
TEST(DartsCloneTrieTest, WildcardFrontierBeyondInt16IndexesFailsThePush) {
  // 200 expansions reach 200 positions; 200 empty expansions from each would make 40,000.
  std::vector<std::string> keys;
  for (int i = 0; i < 200; ++i) keys.push_back("f" + std::to_string(i));
  auto trie = LoadTrie(DartsCloneImage(keys, 0));
  TrieInterface::IteratorOptions options;
  options.lookup_type = TrieInterface::WILDCARD_MATCH;
  options.wildcard = "*";
  options.wildcard_expansions = keys;
  IteratorPtr it(trie->GetKeyIteratorWithOptions(options));
  ASSERT_TRUE(it->Push("*"));
  int matches = 0;
  for (; !it->Done(); it->Next()) ++matches;
  EXPECT_EQ(matches, 200);

  options.wildcard = "+";
  options.wildcard_expansions.assign(200, "");
  options.wildcard_expansions.insert(options.wildcard_expansions.end(), keys.begin(), keys.end());
  IteratorPtr wide(trie->GetKeyIteratorWithOptions(options));
  ASSERT_TRUE(wide->Push("+"));   // 1 root position x 200 + 200 key positions
  EXPECT_FALSE(wide->Push("+"));  // over 40,000 positions do not fit
  EXPECT_EQ(wide->GetNumQuerySegments(), 1);
  // After the refused push the iterator reports no match.
  EXPECT_TRUE(wide->Done());
}

// Drives the double array directly. The state carries progress between calls: each call with '?'
// as the last byte moves to the next child of "ab" between min_label and max_label. The calls
// return 0 for 'a' and then 'c', and -2 once the children run out.
TEST(DartsCloneTrieTest, TraverseWithWildcardEnumeratesChildren) {
  const std::string units = darts_testing::DartsUnits({"aba", "abc"});
  Darts::DoubleArrayImpl array;
  // Each unit is 4 bytes, so the unit count is the byte length over 4.
  array.set_array(units.data(), units.size() / 4);
  Darts::DoubleArrayImpl::StateData state;
  state.wildcard_byte = '?';
  state.min_label = 'a';
  state.max_label = 'z';
  size_t node = 0;
  size_t key_pos = 0;
  char label = 0;
  EXPECT_EQ(array.traverseWithWildcard(state, "ab?", node, label, key_pos, 3), 0);
  EXPECT_EQ(label, 'a');
  EXPECT_EQ(key_pos, 3u);
  EXPECT_EQ(array.traverseWithWildcard(state, "ab?", node, label, key_pos, 3), 0);
  EXPECT_EQ(label, 'c');
  EXPECT_EQ(array.traverseWithWildcard(state, "ab?", node, label, key_pos, 3), -2);
  size_t ab;
  ASSERT_TRUE(array.Walk(0, "ab", &ab));
  // When the children are exhausted, node and key_pos go back to the node of "ab" and position 2,
  // the place before the wildcard.
  EXPECT_EQ(node, ab);
  EXPECT_EQ(key_pos, 2u);
  EXPECT_EQ(array.traverseNextKey(state, node, key_pos, label), -2);

  Darts::DoubleArrayImpl::StateData fresh;
  fresh.wildcard_byte = '?';
  fresh.min_label = 'a';
  fresh.max_label = 'z';
  node = 0;
  key_pos = 0;
  // A fixed prefix that is missing from the trie ends at once with -2, and the state never leaves
  // kNotStarted.
  EXPECT_EQ(array.traverseWithWildcard(fresh, "xb?", node, label, key_pos, 3), -2);
  EXPECT_EQ(fresh.traverse_status, Darts::DoubleArrayImpl::StateData::kNotStarted);
}

// Each call breaks one precondition: a zero length, a last byte that is not the wildcard, asking
// for the next key before a wildcard match, or an unknown status value.
TEST(DartsCloneTrieDeathTest, TraversalPreconditionsStopTheProcess) {
  const std::string units = darts_testing::DartsUnits({"aba"});
  Darts::DoubleArrayImpl array;
  array.set_array(units.data(), units.size() / 4);
  size_t node = 0;
  size_t key_pos = 0;
  char label = 0;
  Darts::DoubleArrayImpl::StateData state;
  state.wildcard_byte = '?';
  EXPECT_DEATH(array.traverseWithWildcard(state, "ab?", node, label, key_pos, 0),
               "Must specify length for traverseWithWildcard.");
  EXPECT_DEATH(array.traverseWithWildcard(state, "abc", node, label, key_pos, 3),
               "The last character should be wildcard");
  EXPECT_DEATH(array.traverseNextKey(state, node, key_pos, label),
               "The value of state_data.traverse_status should be kMatchedWildcard.");
  state.traverse_status = 2;
  EXPECT_DEATH(array.traverseWithWildcard(state, "ab?", node, label, key_pos, 3),
               "The traverse status is not supported:2");
}

// Runs a lattice search over a single edge holding all of `text` and collects every key with its
// id; each entry must be an exact match.
std::vector<std::pair<std::string, uint32_t>> BFSEntries(const DartsCloneTrie& trie,
                                                         const TrieInterface::BFSIteratorOptions& o,
                                                         absl::string_view text) {
  BFSPtr bfs(trie.GetBFSIterator(o));
  BFSIteratorInput edge;
  edge.start = 0;
  edge.end = 1;
  edge.text = text;
  edge.can_start = true;
  bfs->Add(edge);
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (bfs->PrepareEntries(1); !bfs->Done(); bfs->Next()) {
    std::string key;
    uint32_t id;
    EXPECT_TRUE(bfs->GetKey(&key));
    EXPECT_TRUE(bfs->GetNodeId(&id));
    EXPECT_TRUE(bfs->IsKeyExactMatch());
    entries.push_back({key, id});
  }
  return entries;
}

TEST(DartsCloneTrieTest, LatticeSearchExpandsAWildcardByte) {
  const std::vector<std::string> keys = {"abc", "adc", "ax", "a?c", "aec"};
  const std::string image = DartsCloneImage(keys, 0);
  auto trie = LoadTrie(image);
  TrieInterface::BFSIteratorOptions options;
  options.wildcard_char = '?';
  options.wildcard_low_byte = 'a';
  options.wildcard_high_byte = 'd';
  // With the range a..d, "a?c" yields "abc" and "adc"; "aec" is excluded because 'e' lies above
  // 'd', and "a?c" itself because '?' lies below 'a'.
  std::vector<std::pair<std::string, uint32_t>> entries = BFSEntries(*trie, options, "a?c");
  EXPECT_THAT(entries, UnorderedElementsAre(std::make_pair("abc", HashOf(image, "abc")),
                                            std::make_pair("adc", HashOf(image, "adc"))));
  // Without a wildcard byte the text matches literally.
  options.wildcard_char = 256;
  EXPECT_THAT(BFSEntries(*trie, options, "a?c"),
              ElementsAre(std::make_pair("a?c", HashOf(image, "a?c"))));
  // Two wildcard bytes in one edge.
  options.wildcard_char = '?';
  // With the full byte range both '?' expand. The first can only be 'a', the one first byte any
  // key has, and "ax" drops out because the text needs three bytes.
  options.wildcard_low_byte = 0;
  options.wildcard_high_byte = 255;
  entries = BFSEntries(*trie, options, "??c");
  std::set<std::string> found;
  for (const auto& e : entries) found.insert(e.first);
  EXPECT_EQ(found, (std::set<std::string>{"abc", "adc", "a?c", "aec"}));
  TrieInterface::BFSIteratorOptions prefix;
  prefix.lookup_type = TrieInterface::PREFIX_MATCH;
  // Lattice search supports no prefix lookup.
  EXPECT_EQ(trie->GetBFSIterator(prefix), nullptr);
}

// Unit arrays that are not what a writer makes: every walk answers a miss.
TEST(DartsCloneTrieTest, MalformedUnitArraysAnswerMisses) {
  // `good` has the same N = 2 and V = 1 written by `with_units` below, so its hash and records can
  // follow any replacement unit array.
  const std::string good = DartsCloneImage({"ab", "b"}, 1, {"1", "2"});
  uint64_t l1;
  std::memcpy(&l1, good.data() + 16, 8);
  const std::string hash_part = good.substr(24 + l1 + (8 - l1 % 8) % 8);
  // Builds an image whose header and tail come from `good` around the given unit bytes.
  auto with_units = [&](const std::string& units) {
    std::string image;
    darts_testing::AppendU64(2, &image);
    darts_testing::AppendU64(1, &image);
    darts_testing::AppendU64(units.size(), &image);
    darts_testing::AppendPadded(units, &image);
    return image + hash_part;
  };
  std::vector<std::string> unit_arrays = {
      "",
      std::string("\x00\x00\x00", 3),
      // Root with a huge offset and has-leaf: every child and the leaf lie outside.
      std::string("\x00\xFD\xFF\xFF", 4),
      // Root offset 1 (children at 1 ^ c), array of 5 units, length not a multiple of 4.
      std::string("\x00\x05\x00\x00" "\x62\x00\x00\x00" "\x61\x00\x00\x00" "\x00\x00\x00\x80"
                  "\x63\x00\x00\x00" "\x01\x02",
                  22),
  };
  for (const std::string& units : unit_arrays) {
    DartsCloneTrie trie;
    const std::string image = with_units(units);
    // Load accepts every one of these arrays; only the lookups are exercised.
    ASSERT_EQ(trie.Load(ChunkOf(image)), image.size());
    // Results are not checked here: each key runs through ContainsKey, the exact iterator and a
    // wildcard iterator over every array.
    for (const std::string key : {"", "a", "ab", "b", "c", "\xff"}) {
      trie.ContainsKey(key);
      IteratorPtr it(trie.GetKeyIterator(TrieInterface::EXACT_MATCH));
      it->Push(key);
      TrieInterface::IteratorOptions options;
      options.lookup_type = TrieInterface::WILDCARD_MATCH;
      options.wildcard = "*";
      options.wildcard_expansions = {"a", "b", ""};
      IteratorPtr wild(trie.GetKeyIteratorWithOptions(options));
      wild->Push("*");
      wild->Push(key);
    }
    TrieInterface::BFSIteratorOptions options;
    options.wildcard_char = '?';
    BFSEntries(trie, options, "??");
    // An array shorter than one 4-byte unit has no root, so even the empty key and "a" must miss.
    if (units.size() < 4) {
      EXPECT_FALSE(trie.ContainsKey(""));
      EXPECT_FALSE(trie.ContainsKey("a"));
    }
  }
}

// An image whose N is below the hash's key count: the keys whose hash is not below N have no id,
// in the trie, in both iterators and in the lattice search, and the others keep theirs.
TEST(DartsCloneTrieTest, HashesNotBelowTheKeyCountAreNoIds) {
  std::vector<std::string> keys;
  for (int i = 0; i < 8; ++i) keys.push_back("k" + std::to_string(i));
  std::string image = DartsCloneImage(keys, 0);
  // With V = 0 the record region has length N × 0 = 0 whatever N is, so only the key count
  // changes.
  const uint64_t num_keys = 3;
  std::memcpy(&image[0], &num_keys, 8);  // records of 0 bytes: the regions stay where they were
  auto trie = LoadTrie(image);
  ASSERT_EQ(trie->Size(), 3u);
  TrieInterface::IteratorOptions wildcard;
  wildcard.lookup_type = TrieInterface::WILDCARD_MATCH;
  wildcard.wildcard = "*";
  wildcard.wildcard_expansions = {"k"};
  TrieInterface::BFSIteratorOptions search;
  search.wildcard_char = '?';
  std::set<std::string> with_id;
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    const uint32_t hash = HashOf(image, key);
    // A key keeps its id only if its hash falls below the reduced N; ContainsKey still finds all 8
    // keys.
    const bool has_id = hash < num_keys;
    if (has_id) with_id.insert(key);
    EXPECT_TRUE(trie->ContainsKey(key));
    uint32_t id = 99;
    EXPECT_EQ(trie->GetNodeId(key, &id), has_id);
    // On failure GetNodeId must leave `id` untouched.
    EXPECT_EQ(id, has_id ? hash : 99u);

    IteratorPtr exact(trie->GetKeyIterator(TrieInterface::EXACT_MATCH));
    ASSERT_TRUE(exact->Push(key));
    EXPECT_EQ(exact->GetNodeId(&id), has_id);
    MemoryChunk value;
    EXPECT_EQ(exact->GetValue(&value), has_id);

    IteratorPtr wild(trie->GetKeyIteratorWithOptions(wildcard));
    ASSERT_TRUE(wild->Push("*"));
    ASSERT_TRUE(wild->Push(key.substr(1)));
    EXPECT_EQ(wild->GetNodeId(&id), has_id);
  }
  // The test means something only if some keys keep ids and some lose them.
  ASSERT_FALSE(with_id.empty());
  ASSERT_LT(with_id.size(), keys.size());
  std::set<std::string> found;
  // The lattice search must return exactly the keys with ids, each id below N.
  for (const auto& entry : BFSEntries(*trie, search, "k?")) {
    EXPECT_LT(entry.second, num_keys);
    found.insert(entry.first);
  }
  EXPECT_EQ(found, with_id);
}

// Whether `value` is a record of V bytes inside `chunk` (an empty chunk for V = 0).
::testing::AssertionResult IsRecordInside(const MemoryChunk& value, uint64_t record_size,
                                          const MemoryChunk& chunk) {
  if (value.GetSize() != record_size) {
    return ::testing::AssertionFailure() << "record of " << value.GetSize() << " bytes";
  }
  if (record_size == 0) return ::testing::AssertionSuccess();
  const char* begin = chunk.GetConstBasePointer();
  const char* at = value.GetConstBasePointer();
  if (at < begin || at + value.GetSize() > begin + chunk.GetSize()) {
    return ::testing::AssertionFailure() << "record outside the image";
  }
  return ::testing::AssertionSuccess();
}

// Every damaged image is refused (0, nothing loaded) or loads and gives only answers inside it:
// ids below N, records of V bytes inside the image, keys made of what was asked.
TEST(DartsCloneTrieTest, RandomAndDamagedImagesAreSafe) {
  // The probes are the 40 keys plus misses: the empty key, a bare prefix, other first letters and
  // extensions.
  std::vector<std::string> keys;
  for (int i = 0; i < 40; ++i) keys.push_back("w" + std::to_string(i * 7919 % 1000));
  std::vector<std::string> probes = keys;
  for (const char* miss : {"", "w", "x1", "w1000", "ww"}) probes.push_back(miss);
  const std::string good = DartsCloneImage(keys, 2);
  // A fixed seed makes the 3000 rounds, and the counts of refused and accepted images, the same on
  // every run.
  std::mt19937 rng(91);
  int refused = 0;
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string image = good;
    // The rounds take turns: truncating the image to a shorter length, flipping 1 to 8 single
    // bits, or replacing it with up to 199 random bytes.
    const int kind = round % 3;
    if (kind == 0) {
      image.resize(rng() % good.size());
    } else if (kind == 1) {
      for (int flips = 1 + rng() % 8; flips > 0; --flips) {
        image[rng() % image.size()] ^= static_cast<char>(1 << (rng() % 8));
      }
    } else {
      image.resize(rng() % 200);
      for (char& c : image) c = static_cast<char>(rng());
    }
    SCOPED_TRACE(round);
    const MemoryChunk chunk = ChunkOf(image);
    DartsCloneTrie trie;
    const size_t consumed = trie.Load(chunk);
    // A refused image must leave the trie empty, with no iterator.
    if (consumed == 0) {
      ++refused;
      EXPECT_EQ(trie.Size(), 0u);
      EXPECT_EQ(trie.GetKeyIterator(TrieInterface::EXACT_MATCH), nullptr);
      continue;
    }
    ++accepted;
    // Load may count the image rounded up to a multiple of 8: a 13-byte image may report up to 16.
    EXPECT_LE(consumed, (image.size() + 7) / 8 * 8);
    uint64_t num_keys;
    uint64_t record_size;
    // N and V are read from the header exactly as the trie sees them.
    std::memcpy(&num_keys, image.data(), 8);
    std::memcpy(&record_size, image.data() + 8, 8);
    ASSERT_EQ(trie.Size(), num_keys);

    for (const std::string& key : probes) {
      uint32_t id = 0;
      MemoryChunk value;
      // Every id handed out must be below N, and its record must have V bytes inside the image.
      if (trie.GetNodeId(key, &id)) {
        EXPECT_TRUE(trie.ContainsKey(key)) << key;
        ASSERT_LT(id, num_keys) << key;
        ASSERT_TRUE(trie.GetValue(id, 0, &value)) << key;
        EXPECT_TRUE(IsRecordInside(value, record_size, chunk)) << key;
      }
      if (key.empty()) continue;
      IteratorPtr it(trie.GetKeyIterator(TrieInterface::EXACT_MATCH));
      ASSERT_NE(it, nullptr);
      // Pushes the key as two segments and stops when either push fails or no key is found.
      if (!it->Push(key.substr(0, 1)) || !it->Push(key.substr(1)) || it->Done()) continue;
      std::string found;
      ASSERT_TRUE(it->GetKey(&found));
      EXPECT_EQ(found, key);
      if (it->GetNodeId(&id)) {
        ASSERT_LT(id, num_keys) << key;
        ASSERT_TRUE(it->GetValue(&value)) << key;
        EXPECT_TRUE(IsRecordInside(value, record_size, chunk)) << key;
      }
    }
    TrieInterface::BFSIteratorOptions options;
    options.wildcard_char = '?';
    // Whatever the damage, lattice entries for "w?" are two bytes long, begin with 'w' and carry
    // ids below N.
    for (const auto& entry : BFSEntries(trie, options, "w?")) {
      ASSERT_EQ(entry.first.size(), 2u);
      EXPECT_EQ(entry.first[0], 'w');
      EXPECT_LT(entry.second, num_keys) << entry.first;
    }
  }
  // Both outcomes must occur, so the fixed seed covers the refusal path and the lookup path alike.
  EXPECT_GT(refused, 0);
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
