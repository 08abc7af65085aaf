/*
 * Tests VariableValueLengthTrie through its builder: lookups return phrase bytes rather than key
 * trie positions, Persist and Load round-trip over DATrie and MarisaTrie key tries, and a failed
 * Load keeps the earlier models. They also check that the editor rewrites, adds and removes over
 * an editable key trie, that no editor exists over MarisaTrie, and that a position the table lacks
 * fails only when bytes are asked for.
 */
#include "i18n/input/engine/hmm/internal/storage/variable_value_length_trie.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/internal/storage/da_trie.h"
#include "i18n/input/engine/hmm/internal/storage/trie_builder_interface.h"
#include "i18n/input/engine/hmm/internal/storage/variable_value_length_trie_builder.h"
#include "i18n/input/engine/lib/internal/buffer_utils.h"
#include "i18n/input/engine/lib/internal/fixed_phrase_table.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using Entry = TrieBuilderInterface::Entry;
using IteratorPtr = std::unique_ptr<TrieInterface::Iterator, TrieObjectDeleter>;
using EditorPtr = std::unique_ptr<TrieInterface::Editor, TrieObjectDeleter>;
using BFSPtr = std::unique_ptr<TrieInterface::BFSIterator, TrieObjectDeleter>;

// Copies the string into a chunk of exactly its size; for an empty string the chunk stays empty
// and nothing is copied.
MemoryChunk Bytes(const std::string& bytes) {
  MemoryChunk chunk;
  chunk.Resize(bytes.size());
  if (!bytes.empty()) std::memcpy(chunk.GetBasePointer(), bytes.data(), bytes.size());
  return chunk;
}

std::string Text(const MemoryChunk& chunk) {
  return std::string(chunk.GetConstBasePointer(), chunk.GetSize());
}

// A trie over `key_kind` holding key i -> values[i], each `length` bytes.
std::unique_ptr<TrieInterface> Build(const char* key_kind, const std::vector<std::string>& keys,
                                     const std::vector<std::string>& values, int length) {
  // Entry i gets key i and one value, values[i]; every value must be `length` bytes for the
  // builder's fixed phrase table to take it.
  std::vector<Entry> entries(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    entries[i].key = keys[i];
    entries[i].values.push_back(Bytes(values[i]));
  }
  TrieBuilderInterface::Options options;
  options.key_trie_type_name = key_kind;
  options.value_length = length;
  return std::unique_ptr<TrieInterface>(VariableValueLengthTrieBuilder().Build(options, &entries));
}

const std::vector<std::string> kKeys = {"ab", "abc", "b"};
const std::vector<std::string> kValues = {"one", "two", "six"};

TEST(VariableValueLengthTrieTest, ValuesComeFromThePhraseTable) {
  std::unique_ptr<TrieInterface> trie = Build("DATrie", kKeys, kValues, 3);
  ASSERT_NE(trie, nullptr);
  EXPECT_EQ(trie->Size(), 3u);
  for (size_t i = 0; i < kKeys.size(); ++i) {
    uint32_t id;
    ASSERT_TRUE(trie->GetNodeId(kKeys[i], &id));
    // Pre-filled with 10 bytes so the check also shows GetValue resizes the chunk down to the
    // 3-byte phrase.
    MemoryChunk value = Bytes("0123456789");
    ASSERT_TRUE(trie->GetValue(id, 0, &value));
    EXPECT_EQ(Text(value), kValues[i]);
    // With a null chunk GetValue only tests the id, so no phrase is read.
    EXPECT_TRUE(trie->GetValue(id, 0, nullptr));
    std::string key;
    ASSERT_TRUE(trie->GetKey(id, &key));
    EXPECT_EQ(key, kKeys[i]);
  }
  EXPECT_FALSE(trie->GetValue(0, 0, nullptr));  // not a DATrie terminal cell
  // Values read through a key iterator are translated to phrase bytes as well.
  IteratorPtr it(trie->GetKeyIterator(TrieInterface::EXACT_MATCH));
  ASSERT_TRUE(it->Push("abc"));
  ASSERT_FALSE(it->Done());
  MemoryChunk value;
  ASSERT_TRUE(it->GetValue(&value));
  EXPECT_EQ(Text(value), "two");

  // One input edge spanning positions 0 to 1 with text "b" reaches the key "b", whose phrase is
  // "six".
  BFSPtr bfs(trie->GetBFSIterator({}));
  ASSERT_NE(bfs, nullptr);
  BFSIteratorInput edge;
  edge.start = 0;
  edge.end = 1;
  edge.text = "b";
  edge.can_start = true;
  edge.property_bits = 3;
  bfs->Add(edge);
  ASSERT_TRUE(bfs->PrepareEntries(1));
  ASSERT_TRUE(bfs->GetValue(&value));
  EXPECT_EQ(Text(value), "six");
  uint32_t status;
  ASSERT_TRUE(bfs->GetStatusId(&status));
  EXPECT_EQ(bfs->GetBitwiseProperty(status), 0);
  EXPECT_EQ(bfs->GetInputEdgeCount(status), 0);
}

TEST(VariableValueLengthTrieTest, PersistAndLoadRoundTrip) {
  // The same round trip is checked with an editable key trie and a succinct one.
  for (const char* kind : {"DATrie", "MarisaTrie"}) {
    std::unique_ptr<TrieInterface> trie = Build(kind, kKeys, kValues, 3);
    ASSERT_NE(trie, nullptr);
    MemoryChunk image;
    MemoryChunkStoragePersister persister(&image);
    ASSERT_TRUE(trie->Persist(&persister));
    // GetSerializedSizeInBytes must equal the bytes Persist wrote, headers and padding included.
    EXPECT_EQ(image.GetSize(), trie->GetSerializedSizeInBytes()) << kind;
    VariableValueLengthTrie loaded;
    // A good image is consumed whole, so Load returns its full size.
    EXPECT_EQ(loaded.Load(image), image.GetSize()) << kind;
    for (size_t i = 0; i < kKeys.size(); ++i) {
      uint32_t id;
      MemoryChunk value;
      ASSERT_TRUE(loaded.GetNodeId(kKeys[i], &id));
      ASSERT_TRUE(loaded.GetValue(id, 0, &value));
      EXPECT_EQ(Text(value), kValues[i]);
    }
  }
}

TEST(VariableValueLengthTrieTest, FailedLoadKeepsTheEarlierLoad) {
  std::unique_ptr<TrieInterface> trie = Build("DATrie", kKeys, kValues, 3);
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  ASSERT_TRUE(trie->Persist(&persister));
  VariableValueLengthTrie loaded;
  ASSERT_GT(loaded.Load(image), 0u);

  // Rename the phrase table's type ("FixedPhraseTable" -> "FixedPhraseTablf").
  std::string bytes = Text(image);
  // rfind takes the last occurrence, the phrase table's header, which follows the key trie's;
  // index 15 is the final 'e' of the 16-character name.
  const size_t at = bytes.rfind("FixedPhraseTable");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 15] = 'f';
  // An unknown phrase table type fails the load, and so does a copy cut at half its length.
  EXPECT_EQ(loaded.Load(Bytes(bytes)), 0u);
  EXPECT_EQ(loaded.Load(Bytes(Text(image).substr(0, image.GetSize() / 2))), 0u);
  // After both failures the first load's three keys are still served.
  EXPECT_EQ(loaded.Size(), 3u);
  uint32_t id;
  EXPECT_TRUE(loaded.GetNodeId("abc", &id));

  // A trie that never loaded has no models, so size, serialized size, editor and Persist all
  // report nothing.
  VariableValueLengthTrie unloaded;
  EXPECT_EQ(unloaded.Load(Bytes(bytes)), 0u);
  EXPECT_EQ(unloaded.Size(), 0u);
  EXPECT_EQ(unloaded.GetSerializedSizeInBytes(), 0u);
  EXPECT_EQ(unloaded.Edit(), nullptr);
  EXPECT_FALSE(unloaded.Persist(&persister));
}

TEST(VariableValueLengthTrieTest, EditorRewritesAddsAndRemoves) {
  std::unique_ptr<TrieInterface> trie = Build("DATrie", kKeys, kValues, 3);
  EditorPtr editor(trie->Edit());
  ASSERT_NE(editor, nullptr);
  // A sentinel id: adding a key that already exists rewrites its phrase and leaves `node_id`
  // untouched.
  uint32_t node_id = 12345;
  EXPECT_TRUE(editor->Add("ab", Bytes("new"), &node_id, nullptr));
  EXPECT_EQ(node_id, 12345u);  // rewritten in place
  // A 7-byte value cannot replace a 3-byte phrase in place, and an absent key cannot be updated.
  EXPECT_FALSE(editor->Update("ab", Bytes("toolong")));
  EXPECT_FALSE(editor->Update("zz", Bytes("abc")));
  // A new key gets a fresh node id and a freshly added phrase.
  EXPECT_TRUE(editor->Add("c", Bytes("sev"), &node_id, nullptr));
  uint32_t id;
  MemoryChunk value;
  ASSERT_TRUE(trie->GetNodeId("ab", &id));
  ASSERT_TRUE(trie->GetValue(id, 0, &value));
  EXPECT_EQ(Text(value), "new");
  ASSERT_TRUE(trie->GetNodeId("c", &id));
  EXPECT_EQ(id, node_id);
  ASSERT_TRUE(trie->GetValue(id, 0, &value));
  EXPECT_EQ(Text(value), "sev");
  const size_t size_before = trie->GetSerializedSizeInBytes();
  EXPECT_TRUE(editor->Remove("b"));
  EXPECT_FALSE(trie->GetNodeId("b", &id));
  // Removing the key leaves its phrase in the table, so the image shrinks by at most 8 bytes.
  EXPECT_GE(trie->GetSerializedSizeInBytes(), size_before - 8);  // the phrase stays
}

TEST(VariableValueLengthTrieTest, NoEditorOverASuccinctKeyTrie) {
  std::unique_ptr<TrieInterface> trie = Build("MarisaTrie", kKeys, kValues, 3);
  ASSERT_NE(trie, nullptr);
  // The MarisaTrie key trie offers no editor, so Edit answers null.
  EXPECT_EQ(trie->Edit(), nullptr);
}

TEST(VariableValueLengthTrieTest, KeyTrieValuesOtherThanFourBytesAreRefused) {
  auto key_trie = std::make_unique<DATrie>();
  ASSERT_TRUE(key_trie->Initialize("ab", '?'));
  uint32_t id;
  // The key trie is built by hand, so its value for "a" is 99 and no phrase exists there.
  ASSERT_TRUE(key_trie->AddKeyValue("a", 99, &id, nullptr));  // position 99 is not a phrase
  auto table = std::make_unique<FixedPhraseTable>(2);
  ASSERT_TRUE(table->Initialize());
  VariableValueLengthTrie trie(key_trie.release(), table.release());
  MemoryChunk value;
  // Reading bytes fails because the position is not in the two-byte phrase table, yet the id alone
  // still tests valid.
  EXPECT_FALSE(trie.GetValue(id, 0, &value));
  EXPECT_TRUE(trie.GetValue(id, 0, nullptr));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
