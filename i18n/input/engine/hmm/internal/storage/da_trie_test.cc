/*
 * Tests DATrie from every side. The tests cover building with Initialize and AddKeyValue, lookups
 * by key and by node id, prefix and pattern searches in both directions, and raw cell and
 * free-list queries. Removal, the editor, traversable ids, and the image format through Persist,
 * Write and Load are tested as well. Helpers read and patch image bytes directly: each cell is two
 * int32 fields, 8 bytes, after the fixed header, and header fields start at byte 16. Reseal
 * recomputes the checksum so that a test can damage structure alone. Tests that force node moves
 * follow stored ids through the (old, new) cell pairs that AddKeyValue reports.
 */
#include "i18n/input/engine/hmm/internal/storage/da_trie.h"

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "absl/log/scoped_mock_log.h"
#include "absl/strings/string_view.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "util/hash/crc.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::HasSubstr;

constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz";

// EXPECT_TRUE rather than ASSERT_TRUE is used because this helper returns a value; a failed
// Persist yields an empty string.
std::string Image(const DATrie& trie) {
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  EXPECT_TRUE(trie.Persist(&persister));
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

// An empty string leaves the chunk unsized.
MemoryChunk ToChunk(const std::string& bytes) {
  MemoryChunk chunk;
  if (!bytes.empty()) {
    chunk.Resize(bytes.size());
    std::memcpy(chunk.GetBasePointer(), bytes.data(), bytes.size());
  }
  return chunk;
}

// Rewrites the stored checksum so that only the structure checks can refuse the image.
void Reseal(std::string* image) {
  // The 64-bit CRC runs over bytes 16 to the end, and only its low word is stored, at bytes 8..15;
  // this matches the check Load makes.
  const CRC* crc = CRC::Default(64, 0);
  uint64_t lo = 0, hi = 0;
  crc->Empty(&lo, &hi);
  crc->Extend(&lo, &hi, image->data() + 16, image->size() - 16);
  std::memcpy(&(*image)[8], &lo, 8);
}

// Field 0 of a cell is read at offset 0 and field 1 at offset 4; cell 3, field 1, lies at header +
// 28.
int32_t Cell(const std::string& image, uint32_t cell, int field) {
  int32_t v;
  std::memcpy(&v, image.data() + DATrie::kImageHeaderSize + cell * 8 + field * 4, 4);
  return v;
}

void SetCell(std::string* image, uint32_t cell, int field, int32_t v) {
  std::memcpy(&(*image)[DATrie::kImageHeaderSize + cell * 8 + field * 4], &v, 4);
}

// The offset is relative to byte 16, so SetHeader(image, 12, v) writes bytes 28..31.
void SetHeader(std::string* image, size_t offset, int32_t v) {
  std::memcpy(&(*image)[16 + offset], &v, 4);
}

// A 4-byte chunk in host order, the same layout DATrieBuilder reads values from.
MemoryChunk Value(int32_t v) {
  MemoryChunk chunk;
  chunk.Resize(4);
  std::memcpy(chunk.GetBasePointer(), &v, 4);
  return chunk;
}

// A chunk of any size other than 4 reads as 0, so a size mismatch shows up as a wrong value.
int32_t ValueOf(const DATrie& trie, uint32_t id) {
  MemoryChunk chunk;
  EXPECT_TRUE(trie.GetValue(id, 0, &chunk));
  int32_t v = 0;
  if (chunk.GetSize() == 4) std::memcpy(&v, chunk.GetConstBasePointer(), 4);
  return v;
}

// Keeps every (from, to) cell move reported during AddKeyValue, in order, so a test can rename the
// ids it has stored.
class RecordingCallback : public Callback2<unsigned int, unsigned int> {
 public:
  bool IsRepeatable() const override { return true; }
  void Run(unsigned int from, unsigned int to) override { moves.push_back({from, to}); }
  std::vector<std::pair<unsigned int, unsigned int>> moves;
};

TEST(DATrieTest, NewTriePersistsAndLoadsBack) {
  DATrie trie;
  ASSERT_TRUE(trie.Initialize(kAlphabet, '?'));
  EXPECT_EQ(trie.Size(), 0u);
  EXPECT_EQ(trie.GetNumberOfKeys(), 0u);
  // This is the size of a new trie over the 26-letter alphabet, with no keys yet.
  EXPECT_EQ(trie.GetSerializedSizeInBytes(), 2600u);
  EXPECT_TRUE(trie.IsValid());
  const std::string image = Image(trie);
  ASSERT_EQ(image.size(), 2600u);
  EXPECT_EQ(image.substr(0, 8), std::string("DA-TRIE\0", 8));
  // Free list: cells 2 to 255 in order; the root has base 1.
  EXPECT_EQ(Cell(image, 0, 0), -255);
  EXPECT_EQ(Cell(image, 0, 1), -2);
  EXPECT_EQ(Cell(image, 1, 0), 1);
  EXPECT_EQ(Cell(image, 2, 0), 0);
  EXPECT_EQ(Cell(image, 255, 1), 0);

  DATrie loaded;
  EXPECT_EQ(loaded.Load(ToChunk(image)), 2600u);
  EXPECT_TRUE(loaded.Equals(trie));
  EXPECT_EQ(loaded.GetClassName(), "DATrie");
}

TEST(DATrieTest, KeysNodeIdsAndIterators) {
  DATrie trie;
  ASSERT_TRUE(trie.Initialize(kAlphabet, '?'));
  uint32_t a = 0, ab = 0;
  ASSERT_TRUE(trie.AddKeyValue("a", 1, &a, nullptr));
  ASSERT_TRUE(trie.AddKeyValue("ab", 2, &ab, nullptr));
  // Cells 0 and 1 are the free-list head and the root, so a key id is never below 2.
  EXPECT_GE(a, 2u);
  std::string key;
  ASSERT_TRUE(trie.GetKey(a, &key));
  EXPECT_EQ(key, "a");
  ASSERT_TRUE(trie.GetKey(ab, &key));
  EXPECT_EQ(key, "ab");
  EXPECT_EQ(ValueOf(trie, a), 1);
  EXPECT_EQ(ValueOf(trie, ab), 2);
  EXPECT_EQ(trie.Size(), 2u);
  uint32_t id;
  ASSERT_TRUE(trie.GetNodeId("ab", &id));
  EXPECT_EQ(id, ab);
  EXPECT_FALSE(trie.GetNodeId("b", &id));
  // FindTrieNode("a") gives the inner node of the path; the key's id is a separate terminal cell
  // beneath it.
  EXPECT_FALSE(trie.GetKey(trie.FindTrieNode("a"), &key)) << "an inner node is not a key";

  std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter> prefix(
      trie.GetKeyIterator(TrieInterface::PREFIX_MATCH));
  ASSERT_TRUE(prefix->Push("a"));
  std::vector<std::string> keys;
  for (; !prefix->Done(); prefix->Next()) {
    ASSERT_TRUE(prefix->GetKey(&key));
    keys.push_back(key);
  }
  // The prefix iterator yields keys in byte order, shorter key first.
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "ab"}));

  std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter> exact(
      trie.GetKeyIterator(TrieInterface::EXACT_MATCH));
  ASSERT_TRUE(exact->Push("a"));
  ASSERT_TRUE(exact->Push("b"));
  EXPECT_EQ(exact->GetNumQuerySegments(), 2);
  ASSERT_TRUE(exact->GetNodeId(&id));
  EXPECT_EQ(id, ab);
  // A Push that finds no path fails and leaves the query at its two segments.
  EXPECT_FALSE(exact->Push("c"));
  EXPECT_EQ(exact->GetNumQuerySegments(), 2);
  ASSERT_TRUE(exact->Pop());
  EXPECT_TRUE(exact->Done());
}

// Collects the keys an ordered search visits, starting with `first` and stepping with `step`.
template <typename First, typename Step>
std::vector<std::string> Walk(const DATrie& trie, First first, Step step) {
  // The walk stops after 100 keys so that a step which never reaches 0 cannot loop forever. Each
  // reported value must match the value stored at that id.
  std::vector<std::string> keys;
  int32_t value = 0;
  for (uint32_t id = first(&value); id != 0; id = step(id, &value)) {
    std::string key;
    EXPECT_TRUE(trie.GetKey(id, &key));
    EXPECT_EQ(value, ValueOf(trie, id));
    keys.push_back(key);
    if (keys.size() > 100) break;
  }
  return keys;
}

TEST(DATrieTest, OrderedPrefixSearchBothWays) {
  DATrie trie;
  ASSERT_TRUE(trie.Initialize(kAlphabet, '?'));
  const std::vector<std::string> keys = {"c", "ab", "abd", "a", "abc", "b", "ba", "bz"};
  for (size_t i = 0; i < keys.size(); ++i) {
    ASSERT_TRUE(trie.AddKeyValue(keys[i], static_cast<int32_t>(i + 10), nullptr, nullptr));
  }
  // The expected matches are the keys in byte order that start with the prefix. For "ab" they are
  // ab, abc and abd; for "abd" only abd; for "x" none; "" matches all.
  const std::vector<std::string> sorted = {"a", "ab", "abc", "abd", "b", "ba", "bz", "c"};
  for (const std::string prefix : {"", "a", "ab", "b", "abd", "x", "zz"}) {
    std::vector<std::string> expected;
    for (const auto& k : sorted) {
      // substr clips at the key's length, so the key "c" against the prefix "ab" compares "c" with
      // "ab" and is left out.
      if (absl::string_view(k).substr(0, prefix.size()) == prefix) expected.push_back(k);
    }
    const auto forward = Walk(
        trie, [&](int32_t* v) { return trie.PrefixFindFirstValue(prefix, v); },
        [&](uint32_t id, int32_t* v) { return trie.PrefixFindNextValue(prefix, id, v); });
    EXPECT_EQ(forward, expected) << "prefix " << prefix;
    const auto backward = Walk(
        trie, [&](int32_t* v) { return trie.PrefixFindLastValue(prefix, v); },
        [&](uint32_t id, int32_t* v) { return trie.PrefixFindPrevValue(prefix, id, v); });
    EXPECT_EQ(backward, std::vector<std::string>(expected.rbegin(), expected.rend()))
        << "prefix " << prefix;
  }
  // A current key outside the prefix ends the walk.
  uint32_t c = 0;
  ASSERT_TRUE(trie.GetNodeId("c", &c));
  EXPECT_EQ(trie.PrefixFindNextValue("a", c, nullptr), 0u);
  EXPECT_EQ(trie.PrefixFindPrevValue("a", c, nullptr), 0u);
  // Even with an empty prefix, an inner node is refused as a starting point.
  EXPECT_EQ(trie.PrefixFindPrevValue("", trie.FindTrieNode("a"), nullptr), 0u)
      << "an inner node is not a current key";
}

TEST(DATrieTest, PatternSearchBothWays) {
  DATrie trie;
  ASSERT_TRUE(trie.Initialize(kAlphabet, '?'));
  for (const char* key : {"ab", "ac", "b", "bc", "abc", "zc"}) {
    ASSERT_TRUE(trie.AddKeyValue(key, 1, nullptr, nullptr));
  }
  const struct {
    const char* pattern;
    std::vector<std::string> matches;
  } kCases[] = {
      {"a?", {"ab", "ac"}},       {"?c", {"ac", "bc", "zc"}},
      {"??", {"ab", "ac", "bc", "zc"}}, {"ab", {"ab"}},
      {"?", {"b"}},               {"a??", {"abc"}},
      {"????", {}},               {"x?", {}},
      {"", {}},                   {"A?", {}},
  };
  for (const auto& c : kCases) {
    const auto forward = Walk(
        trie, [&](int32_t* v) { return trie.FindFirstValue(c.pattern, v); },
        [&](uint32_t id, int32_t* v) { return trie.FindNextValue(c.pattern, id, v); });
    EXPECT_EQ(forward, c.matches) << c.pattern;
    const auto backward = Walk(
        trie, [&](int32_t* v) { return trie.FindLastValue(c.pattern, v); },
        [&](uint32_t id, int32_t* v) { return trie.FindPrevValue(c.pattern, id, v); });
    EXPECT_EQ(backward, std::vector<std::string>(c.matches.rbegin(), c.matches.rend()))
        << c.pattern;
  }
  // Continuing from a key that does not match the pattern finds nothing.
  uint32_t b = 0;
  ASSERT_TRUE(trie.GetNodeId("b", &b));
  // The key b does not itself match "a?", so the search cannot continue from it.
  EXPECT_EQ(trie.FindNextValue("a?", b, nullptr), 0u);
}

TEST(DATrieTest, CellQueriesAndRawWrite) {
  DATrie trie;
  // Before Initialize, the free-list queries answer 0 and no byte is a valid character.
  EXPECT_EQ(trie.GetNextFreeNode(0), 0u);
  EXPECT_FALSE(trie.IsValidCharacter('a'));
  ASSERT_TRUE(trie.Initialize(kAlphabet, '?'));
  // These values agree with the free-list links in the new image: after 0 comes 2, and before 0
  // comes 255.
  EXPECT_EQ(trie.GetNextFreeNode(0), 2u);
  EXPECT_EQ(trie.GetPrevFreeNode(0), 255u);
  EXPECT_EQ(trie.GetPrevFreeNode(2), 0u);
  EXPECT_EQ(trie.GetNextFreeNode(255), 0u);
  EXPECT_TRUE(trie.IsValidCharacter('a'));
  // The wildcard is not a key character, and the codes 0 and 256 lie outside the byte range.
  EXPECT_FALSE(trie.IsValidCharacter('?'));
  EXPECT_FALSE(trie.IsValidCharacter(0));
  EXPECT_FALSE(trie.IsValidCharacter(256));

  uint32_t a = 0, ab = 0;
  ASSERT_TRUE(trie.AddKeyValue("a", 1, &a, nullptr));
  ASSERT_TRUE(trie.AddKeyValue("ab", 2, &ab, nullptr));
  const uint32_t node_a = trie.FindTrieNode("a");
  // The two branches are label 0 for the terminal of key "a" and 'b' for the path to "ab"; the
  // terminal is listed first.
  EXPECT_EQ(trie.GetNumberOfBranches(node_a), 2);
  int labels[256];
  ASSERT_EQ(trie.GetBranches(node_a, labels), 2);
  EXPECT_EQ(labels[0], 0);
  EXPECT_EQ(labels[1], 'b');
  // The key id a is a child of node_a, not of the root.
  EXPECT_TRUE(trie.IsChild(node_a, a));
  EXPECT_FALSE(trie.IsChild(1, a));
  EXPECT_TRUE(trie.IsLeaf(a));
  EXPECT_FALSE(trie.IsLeaf(node_a));
  EXPECT_FALSE(trie.IsFreeNode(a));
  EXPECT_TRUE(trie.IsFreeNode(trie.GetNextFreeNode(0)));

  std::string raw(trie.GetSerializedSizeInBytes(), '\0');
  // Write fills a caller buffer of GetSerializedSizeInBytes() bytes and returns the count written;
  // the bytes match those from Persist.
  EXPECT_EQ(trie.Write(static_cast<void*>(&raw[0])), raw.size());
  EXPECT_EQ(raw, Image(trie));
}

TEST(DATrieTest, AddingAnExistingKeyReplacesItsValue) {
  DATrie trie;
  ASSERT_TRUE(trie.Initialize(kAlphabet, '?'));
  uint32_t first, second;
  ASSERT_TRUE(trie.AddKeyValue("a", 1, &first, nullptr));
  ASSERT_TRUE(trie.AddKeyValue("a", 5, &second, nullptr));
  // Re-adding a key keeps its id and replaces only its value.
  EXPECT_EQ(first, second);
  EXPECT_EQ(ValueOf(trie, first), 5);
  EXPECT_EQ(trie.GetNumberOfKeys(), 1u);
}

TEST(DATrieTest, RefusesInvalidKeys) {
  DATrie trie;
  ASSERT_TRUE(trie.Initialize(kAlphabet, '?'));
  for (const std::string& key :
       {std::string(), std::string("aZ"), std::string("a?"), std::string("a\0b", 3)}) {
    EXPECT_FALSE(trie.AddKeyValue(key, 1, nullptr, nullptr)) << key;
  }
  // "a?" is valid as a search pattern but is not a storable key.
  EXPECT_TRUE(trie.IsValidWildCardKey("a?"));
  EXPECT_FALSE(trie.IsValidKey("a?"));
  EXPECT_EQ(trie.GetNumberOfKeys(), 0u);
}

// Many keys over a small alphabet force nodes to move; every reported move keeps the caller's
// stored ids right.
TEST(DATrieTest, MovedTerminalCellsAreReported) {
  DATrie trie;
  // A four-letter alphabet makes candidate bases collide often, so insertions have to relocate
  // nodes.
  ASSERT_TRUE(trie.Initialize("abcd", '?'));
  std::mt19937 random(7);
  std::map<std::string, uint32_t> ids;
  std::map<std::string, int32_t> values;
  RecordingCallback callback;
  size_t total_moves = 0;
  for (int i = 0; i < 400; ++i) {
    std::string key;
    const int length = 1 + random() % 6;
    for (int j = 0; j < length; ++j) key.push_back("abcd"[random() % 4]);
    callback.moves.clear();
    uint32_t id;
    ASSERT_TRUE(trie.AddKeyValue(key, i, &id, &callback));
    total_moves += callback.moves.size();
    // Moves are applied to the stored ids before the new key's id is recorded, because the
    // returned id already reflects those moves.
    for (const auto& move : callback.moves) {
      for (auto& entry : ids) {
        if (entry.second == move.first) entry.second = move.second;
      }
    }
    ids[key] = id;
    values[key] = i;
    // After every insertion, every stored key is checked for its id and its value.
    for (const auto& entry : ids) {
      uint32_t found;
      ASSERT_TRUE(trie.GetNodeId(entry.first, &found)) << entry.first;
      ASSERT_EQ(found, entry.second) << entry.first << " after adding " << key;
      ASSERT_EQ(ValueOf(trie, found), values[entry.first]);
    }
  }
  EXPECT_GT(total_moves, 0u) << "the key set must force moves";
  EXPECT_EQ(trie.Size(), ids.size());
  // Repeated random keys replace earlier values, so both counts equal the number of distinct keys.
  EXPECT_EQ(trie.GetNumberOfKeys(), ids.size());
  EXPECT_TRUE(trie.IsValid());
}

TEST(DATrieTest, ForcedMoveReportsOldAndNewCells) {
  // "b" takes cell base(root) + 'b'; "ab" then needs a base for node "a" whose 'b' child may
  // collide, so some terminal moves in this sequence.
  DATrie trie;
  ASSERT_TRUE(trie.Initialize("abcd", '?'));
  RecordingCallback callback;
  std::map<std::string, uint32_t> ids;
  size_t total_moves = 0;
  for (const char* key : {"a", "b", "c", "d", "ab", "ba", "ca", "da", "aa", "bb", "abc", "bcd"}) {
    callback.moves.clear();
    uint32_t id;
    // Each value is the key's length, so a moved terminal can be checked by reading the value at
    // its new cell.
    ASSERT_TRUE(trie.AddKeyValue(key, static_cast<int32_t>(std::strlen(key)), &id, &callback));
    total_moves += callback.moves.size();
    for (const auto& move : callback.moves) {
      for (auto& entry : ids) {
        if (entry.second == move.first) {
          entry.second = move.second;
          EXPECT_EQ(ValueOf(trie, move.second), static_cast<int32_t>(entry.first.size()));
        }
      }
    }
    ids[key] = id;
  }
  EXPECT_GT(total_moves, 0u);
  for (const auto& entry : ids) {
    uint32_t id;
    ASSERT_TRUE(trie.GetNodeId(entry.first, &id));
    EXPECT_EQ(id, entry.second) << entry.first;
  }
}

TEST(DATrieTest, RemoveKeepsOtherKeysAndFreesPaths) {
  DATrie trie;
  ASSERT_TRUE(trie.Initialize(kAlphabet, '?'));
  ASSERT_TRUE(trie.AddKeyValue("a", 1, nullptr, nullptr));
  ASSERT_TRUE(trie.AddKeyValue("ab", 2, nullptr, nullptr));
  ASSERT_TRUE(trie.RemoveKey("ab"));
  // A second removal of the same key fails.
  EXPECT_FALSE(trie.RemoveKey("ab"));
  int32_t value;
  EXPECT_TRUE(trie.GetValue("a", &value));
  EXPECT_EQ(value, 1);
  EXPECT_EQ(trie.Size(), 1u);
  ASSERT_TRUE(trie.RemoveKey("a"));
  EXPECT_EQ(trie.Size(), 0u);
  EXPECT_EQ(trie.GetNumberOfKeys(), 0u);
  // Removing the last key under "a" frees the whole path, so even the inner node disappears.
  EXPECT_EQ(trie.FindTrieNode("a"), 0u) << "the whole path is freed";
  EXPECT_TRUE(trie.IsValid());
  EXPECT_FALSE(trie.RemoveKey(""));
}

TEST(DATrieTest, UpdateNeedsAnExistingKey) {
  DATrie trie;
  ASSERT_TRUE(trie.Initialize(kAlphabet, '?'));
  uint32_t ab;
  ASSERT_TRUE(trie.AddKeyValue("ab", 2, &ab, nullptr));
  std::unique_ptr<TrieInterface::Editor, TrieObjectDeleter> editor(trie.Edit());
  // The failed Updates below must leave the image byte-for-byte unchanged.
  const std::string before = Image(trie);
  // "a" is only an inner node on the path to "ab", and "x" is absent; Update adds neither of them.
  EXPECT_FALSE(editor->Update("a", Value(9)));
  EXPECT_FALSE(editor->Update("x", Value(9)));
  EXPECT_EQ(Image(trie), before);
  EXPECT_TRUE(editor->Update("ab", Value(9)));
  EXPECT_EQ(ValueOf(trie, ab), 9);
  uint32_t id;
  EXPECT_TRUE(editor->Add("abc", Value(3), &id, nullptr));
  EXPECT_EQ(ValueOf(trie, id), 3);
  EXPECT_TRUE(editor->Remove("abc"));
}

TEST(DATrieTest, TraversableIds) {
  DATrie trie;
  ASSERT_TRUE(trie.Initialize(kAlphabet, '?'));
  uint32_t ab;
  ASSERT_TRUE(trie.AddKeyValue("ab", 2, &ab, nullptr));
  ASSERT_TRUE(trie.AddKeyValue("c", 3, nullptr, nullptr));
  uint32_t root;
  ASSERT_TRUE(trie.GetRootTraversableNodeId(&root));
  // The root's traversable id is 1, the same as the root cell.
  EXPECT_EQ(root, 1u);
  std::vector<std::string> labels;
  std::vector<uint32_t> children;
  ASSERT_TRUE(trie.GetChildrenByTraversableNodeId(root, &labels, &children));
  // One label is listed per child edge, in byte order; the root itself is not a key, so it has no
  // terminal label.
  EXPECT_EQ(labels, (std::vector<std::string>{"a", "c"}));
  std::string label;
  ASSERT_TRUE(trie.GetIncomeEdgeByTraversableNodeId(children[1], &label));
  EXPECT_EQ(label, "c");
  const uint32_t node_ab = trie.FindTrieNode("ab");
  std::string key;
  ASSERT_TRUE(trie.GetKeyByTraversableNodeId(node_ab, &key));
  EXPECT_EQ(key, "ab");
  uint32_t id;
  ASSERT_TRUE(trie.GetNodeIdByTraversableNodeId(node_ab, &id));
  EXPECT_EQ(id, ab);
  // children[0] is the node for "a", which holds no key, so it has no node id.
  EXPECT_FALSE(trie.GetNodeIdByTraversableNodeId(children[0], &id));
}

TEST(DATrieTest, UnloadedTrieAnswersNothing) {
  DATrie trie;
  // Before Initialize nothing exists: no iterators and no editor, a size of 0, and Persist fails.
  EXPECT_EQ(trie.GetKeyIterator(TrieInterface::EXACT_MATCH), nullptr);
  EXPECT_EQ(trie.GetBFSIterator(TrieInterface::BFSIteratorOptions()), nullptr);
  EXPECT_EQ(trie.Edit(), nullptr);
  EXPECT_EQ(trie.GetSerializedSizeInBytes(), 0u);
  MemoryChunk out;
  MemoryChunkStoragePersister persister(&out);
  EXPECT_FALSE(trie.Persist(&persister));
  EXPECT_FALSE(trie.GetValue(2, 0, nullptr));

  ASSERT_TRUE(trie.Initialize(kAlphabet, '?'));
  // Wildcard lookup is refused by both key-iterator constructors, and BFS lookup type 2 is refused
  // as well.
  EXPECT_EQ(trie.GetKeyIterator(TrieInterface::WILDCARD_MATCH), nullptr);
  TrieInterface::IteratorOptions options;
  options.lookup_type = TrieInterface::WILDCARD_MATCH;
  EXPECT_EQ(trie.GetKeyIteratorWithOptions(options), nullptr);
  TrieInterface::BFSIteratorOptions bfs;
  bfs.lookup_type = 2;
  EXPECT_EQ(trie.GetBFSIterator(bfs), nullptr);
}

// A trie with a few keys whose image the load tests corrupt.
std::string SampleImage() {
  DATrie trie;
  trie.Initialize(kAlphabet, '?');
  for (const char* key : {"a", "ab", "abc", "b", "ba"}) trie.AddKeyValue(key, 1, nullptr, nullptr);
  return Image(trie);
}

TEST(DATrieTest, LoadRefusesDamagedImagesAndKeepsThePreviousTrie) {
  const std::string good = SampleImage();
  DATrie trie;
  ASSERT_EQ(trie.Load(ToChunk(good)), good.size());
  // n is the number of cells in the good image.
  const uint32_t n = static_cast<uint32_t>((good.size() - DATrie::kImageHeaderSize) / 8);
  // A used non-root cell (the node of "a") and the first free cell.
  const uint32_t used = trie.FindTrieNode("a");
  // The head cell's field 1 holds the first free cell, negated.
  const uint32_t first_free = static_cast<uint32_t>(-Cell(good, 0, 1));

  struct Case {
    const char* name;
    std::string image;
    const char* log;
  };
  std::vector<Case> cases;
  // Single bit flips are made at the magic (0), the checksum (9), a header field (30) and the last
  // cell byte, without resealing.
  for (size_t offset : {size_t{0}, size_t{9}, size_t{30}, good.size() - 1}) {
    std::string image = good;
    image[offset] ^= 0x10;
    cases.push_back({"flipped byte", image, nullptr});
  }
  std::string image = good;
  // Header offset 16 holds the alphabet size; both 0 and 257 are refused.
  SetHeader(&image, 16, 0);
  Reseal(&image);
  cases.push_back({"alphabet size 0", image, nullptr});
  image = good;
  SetHeader(&image, 16, 257);
  Reseal(&image);
  cases.push_back({"alphabet size 257", image, nullptr});
  image = good;
  image[16 + 20 + 1] = 'b';  // code 1 names the same byte as code 2
  Reseal(&image);
  cases.push_back({"code table out of byte order", image, nullptr});
  image = good;
  // Header offset 12 holds the cell count; both 255 and one more than the cells present are
  // refused.
  SetHeader(&image, 12, 255);
  Reseal(&image);
  cases.push_back({"cell count 255", image, nullptr});
  image = good;
  SetHeader(&image, 12, static_cast<int32_t>(n + 1));
  Reseal(&image);
  cases.push_back({"cell count past the end", image, nullptr});
  image = good;
  // A used cell whose check field names itself forms a loop.
  SetCell(&image, used, 1, static_cast<int32_t>(used));
  Reseal(&image);
  cases.push_back({"check loop", image, "Loop detected. Cur "});
  image = good;
  // The check field points three cells past the last cell.
  SetCell(&image, used, 1, static_cast<int32_t>(n + 3));
  Reseal(&image);
  cases.push_back({"check past the end", image, "Cross boundary: Cur"});
  image = good;
  // A free cell that links to itself makes the free list a cycle.
  SetCell(&image, first_free, 1, -static_cast<int32_t>(first_free));
  Reseal(&image);
  cases.push_back({"cyclic free list", image, nullptr});
  image = good;
  SetCell(&image, first_free, 1, -static_cast<int32_t>(n + 10));
  Reseal(&image);
  cases.push_back({"free link past the end", image, nullptr});
  image = good;
  // The head now points both ways to first_free, and its next link is 0, so the remaining free
  // cells are unreachable from the list.
  SetCell(&image, first_free, 1, 0);
  SetCell(&image, 0, 0, -static_cast<int32_t>(first_free));
  Reseal(&image);
  cases.push_back({"free cells off the list", image, nullptr});

  for (const Case& c : cases) {
    // Unexpected log lines are ignored; only the cases with a message expect one error-level line
    // containing it.
    absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
    if (c.log != nullptr) {
      EXPECT_CALL(log, Log(absl::LogSeverity::kError, testing::_, HasSubstr(c.log)));
    }
    log.StartCapturingLogs();
    EXPECT_EQ(trie.Load(ToChunk(c.image)), 0u) << c.name;
  }
  // Every truncation up to 600 bytes is tried, then sizes in steps of 97.
  for (size_t size = 0; size < good.size(); size += (size < 600 ? 1 : 97)) {
    EXPECT_EQ(trie.Load(ToChunk(good.substr(0, size))), 0u) << "truncated to " << size;
  }
  int32_t value;
  // Every refused Load above kept the trie loaded from the good image.
  EXPECT_TRUE(trie.GetValue("abc", &value)) << "the previous trie is kept";
  EXPECT_EQ(trie.Size(), 5u);
}

TEST(DATrieTest, LoadsAMisalignedWindowAndCopiesOnTheFirstEdit) {
  const std::string good = SampleImage();
  // The leading "x" shifts the image to an odd address, and the window includes the 4-byte tail,
  // which Load does not consume.
  const MemoryChunk outer = ToChunk("x" + good + "tail");
  DATrie trie;
  ASSERT_EQ(trie.Load(outer.GetSubChunk(1, good.size() + 4)), good.size());
  int32_t value;
  EXPECT_TRUE(trie.GetValue("ba", &value));
  // The first edit copies the cells, so the bytes of outer stay as loaded.
  ASSERT_TRUE(trie.AddKeyValue("zzz", 4, nullptr, nullptr));
  EXPECT_EQ(std::string(outer.GetConstBasePointer() + 1, good.size()), good)
      << "editing must not write into the loaded image";
  DATrie reloaded;
  // The edited trie round-trips through its own image with the same size and contents.
  ASSERT_EQ(reloaded.Load(ToChunk(Image(trie))), trie.GetSerializedSizeInBytes());
  EXPECT_TRUE(reloaded.GetValue("zzz", &value));
  EXPECT_EQ(value, 4);
  EXPECT_TRUE(reloaded.Equals(trie));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
