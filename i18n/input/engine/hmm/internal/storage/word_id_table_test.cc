/*
 * Tests WordIDTable, which maps word strings to ids and back using a trie, special-id slots (six,
 * or eight with a class-id range) and one of two id policies. Policy 0 (consecutive) gives the
 * trie keys ids counting up from a starting id; policy 1 (mapped) stores an id table per key plus
 * a trie id table for the way back. The tests build tables in memory, persist them with Image, and
 * reload the bytes. They also patch or truncate the bytes to check the image layout, each load
 * error message, and that a failed or odd load answers every lookup as unknown.
 */
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "testing/louds_trie_writer.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::input_engine_testing::ChunkBytes;
using ::input_engine_testing::ChunkOf;
using ::input_engine_testing::FlatVectorImage;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// These match slots 3, 1 and 2 of the ids that SetSpecialIds assigns.
constexpr uint32_t kUnk = 7;
constexpr uint32_t kStart = 1;
constexpr uint32_t kEnd = 2;

// Sets every special id of `table`: 0 highest id 999, 1 <s>, 2 </s>, 3 unknown, 4 and 5, and
// (8 slots) classes 1000 to 1009.
void SetSpecialIds(WordIDTable* table) {
  // Eight ids in slot order. A six-slot table reads only the first six, so it has no class range.
  const uint32_t ids[] = {999, kStart, kEnd, kUnk, 8, 9, 1000, 1009};
  for (int type = 0; type < table->num_special_word_ids(); ++type) {
    ASSERT_TRUE(table->SetSpecialWordID(type, ids[type]));
  }
}

// Persists `table` and returns the bytes. A failed persist is reported as a test failure but still
// returns whatever was written.
std::string Image(const WordIDTable& table) {
  MemoryChunk chunk;
  MemoryChunkStoragePersister persister(&chunk);
  EXPECT_TRUE(table.Persist(&persister));
  return ChunkBytes(chunk);
}

// Overwrites four bytes of `image` at `offset` in native byte order; the tests below use it to
// patch the policy field.
void PutU32(std::string* image, size_t offset, uint32_t value) {
  std::memcpy(&(*image)[offset], &value, 4);
}

TEST(WordIDTableTest, ClassNamesMapToClassIdsAndBack) {
  WordIDTable table(/*with_class_ids=*/true);
  SetSpecialIds(&table);
  // The trie words get ids 10 and 11, well below the class range 1000 to 1009.
  ASSERT_TRUE(table.SetWords(10, {"!!!CLSTR_-0-10", "x"}));
  const std::string prefix(WordIDTable::kWordClassPrefix);
  // A class name ending in index n maps to the first class id plus n, so the ten ids 1000 to 1009
  // give indices 0 to 9.
  EXPECT_EQ(table.GetWordId(prefix + "3"), 1003u);
  EXPECT_EQ(table.GetWordId(prefix + "0"), 1000u);
  EXPECT_EQ(table.GetWordId(prefix + "9"), 1009u);
  std::string word;
  ASSERT_TRUE(table.GetWordString(1003, &word));
  EXPECT_EQ(word, prefix + "3");
  ASSERT_TRUE(table.GetWordString(1009, &word));
  EXPECT_EQ(word, prefix + "9");

  // Outside the range, or not a number: the trie decides.
  const uint32_t ten = table.GetWordId(prefix + "10");
  EXPECT_NE(ten, kUnk);
  ASSERT_TRUE(table.GetWordString(ten, &word));
  EXPECT_EQ(word, prefix + "10");
  // The bare prefix, a negative index, an index past the range and a non-numeric suffix all come
  // back as the unknown id 7.
  for (const std::string& other : {prefix, prefix + "-1", prefix + "11", prefix + "3x"}) {
    EXPECT_EQ(table.GetWordId(other), kUnk) << other;
  }
}

// A six-slot table has no class range, so a class name is an ordinary word: unknown until it is
// added with id 20.
TEST(WordIDTableTest, SixSlotTablesKeepClassNamesAsWords) {
  WordIDTable table;
  SetSpecialIds(&table);
  const std::string name = absl::StrCat(WordIDTable::kWordClassPrefix, "0");
  EXPECT_EQ(table.GetWordId(name), kUnk);
  ASSERT_TRUE(table.SetWords(20, {name}));
  EXPECT_EQ(table.GetWordId(name), 20u);
}

// With the class slots left at 0xFFFFFFFF no class name resolves, and that unset value never names
// a word.
TEST(WordIDTableTest, UnsetClassSlotsNameNoClass) {
  WordIDTable table(true);
  ASSERT_TRUE(table.SetSpecialWordID(WordIDTable::UNK_ID, kUnk));
  const std::string name = absl::StrCat(WordIDTable::kWordClassPrefix, "0");
  EXPECT_EQ(table.GetWordId(name), kUnk);
  std::string word;
  EXPECT_FALSE(table.GetWordString(0xFFFFFFFF, &word));

  // A range of one id is recognised but not named.
  ASSERT_TRUE(table.SetSpecialWordID(WordIDTable::FIRST_CLASS_ID, 500));
  ASSERT_TRUE(table.SetSpecialWordID(WordIDTable::LAST_CLASS_ID, 500));
  // Index 0 maps to the first class id, 500, even though 500 is also the last one.
  EXPECT_EQ(table.GetWordId(name), 500u);
  EXPECT_FALSE(table.GetWordString(500, &word));
}

// With no trie, every lookup returns slot 3 (here 7), including the empty string, and no id names
// a word.
TEST(WordIDTableTest, WithoutTrieEveryWordIsUnknown) {
  for (bool with_class_ids : {false, true}) {
    WordIDTable table(with_class_ids);
    SetSpecialIds(&table);
    EXPECT_EQ(table.GetWordId("a"), kUnk);
    EXPECT_EQ(table.GetWordId(""), kUnk);
    std::string word;
    for (uint32_t id : {0u, 10u, 999u, 0xFFFFFFFFu}) EXPECT_FALSE(table.GetWordString(id, &word));
  }
  // Without an unknown-word id the answer is the unset value.
  EXPECT_EQ(WordIDTable().GetWordId("a"), 0xFFFFFFFFu);
}

// SetWords numbers the trie keys from 100 in key order rather than in list order, so only the set
// of ids {100..103} is checked.
TEST(WordIDTableTest, ConsecutiveIdsFollowTheTrieKeys) {
  WordIDTable table;
  SetSpecialIds(&table);
  const std::vector<std::string> words = {"cat", "ant", "bee", "dog"};
  ASSERT_TRUE(table.SetWords(100, words));
  std::vector<uint32_t> ids;
  for (const std::string& w : words) {
    const uint32_t id = table.GetWordId(w);
    ASSERT_GE(id, 100u);
    ASSERT_LT(id, 104u);
    std::string back;
    ASSERT_TRUE(table.GetWordString(id, &back));
    EXPECT_EQ(back, w);
    ids.push_back(id);
  }
  EXPECT_THAT(ids, ::testing::UnorderedElementsAre(100u, 101u, 102u, 103u));
  std::string word;
  // Ids just below the start and just past the last key do not name a word.
  EXPECT_FALSE(table.GetWordString(99, &word));
  EXPECT_FALSE(table.GetWordString(104, &word));
  EXPECT_EQ(table.GetWordId("cow"), kUnk);
  // An empty word list is rejected, and the table keeps the words it already had.
  EXPECT_FALSE(table.SetWords(5, {}));
  EXPECT_EQ(table.GetWordId("cat"), ids[0]);
}

// Under the mapped policy, ids need not be contiguous or follow the key order.
TEST(WordIDTableTest, MappedIdsFromPairs) {
  WordIDTable table;
  SetSpecialIds(&table);
  ASSERT_TRUE(table.SetWordsWithID({{"one", 40}, {"two", 12}, {"three", 500}}));
  EXPECT_EQ(table.GetWordId("one"), 40u);
  EXPECT_EQ(table.GetWordId("two"), 12u);
  EXPECT_EQ(table.GetWordId("three"), 500u);
  EXPECT_EQ(table.GetWordId("four"), kUnk);
  std::string word;
  ASSERT_TRUE(table.GetWordString(500, &word));
  EXPECT_EQ(word, "three");
  EXPECT_FALSE(table.GetWordString(501, &word));    // past the trie id table
  // Id 1 is taken by slot 1 and is not in the pairs, so it names no word.
  EXPECT_FALSE(table.GetWordString(kStart, &word));  // a special id
}

// One pair using a special id (kStart) rejects the whole call. The earlier consecutive words, and
// the policy, stay as they were.
TEST(WordIDTableTest, PairsWithASpecialIdChangeNothing) {
  WordIDTable table;
  SetSpecialIds(&table);
  ASSERT_TRUE(table.SetWords(100, {"kept"}));
  EXPECT_FALSE(table.SetWordsWithID({{"a", 30}, {"b", kStart}}));
  EXPECT_EQ(table.GetWordId("kept"), 100u);
  EXPECT_EQ(table.GetWordId("a"), kUnk);
  EXPECT_EQ(table.word_id_policy(), WordIDTable::CONSECUTIVE_WORD_IDS);
}

// Eight-slot tables accept types 0 to 7 and six-slot tables 0 to 5. Reading a slot out of range
// gives the unset value 0xFFFFFFFF.
TEST(WordIDTableTest, SpecialIdSlots) {
  WordIDTable eight(true);
  EXPECT_FALSE(eight.SetSpecialWordID(8, 5));
  EXPECT_FALSE(eight.SetSpecialWordID(-1, 5));
  EXPECT_TRUE(eight.SetSpecialWordID(7, 5));
  EXPECT_EQ(eight.GetSpecialWordID(7), 5u);
  WordIDTable six;
  EXPECT_FALSE(six.SetSpecialWordID(6, 5));
  EXPECT_EQ(six.GetSpecialWordID(6), 0xFFFFFFFFu);

  // Unset slots hold 0xFFFFFFFF, which is still no special id.
  EXPECT_FALSE(six.IsSpecialWordID(0xFFFFFFFF));
  // Setting NONE_ID to 0 makes id 0 special; id 1, in no slot, is not.
  EXPECT_TRUE(six.SetSpecialWordID(WordIDTable::NONE_ID, 0));
  EXPECT_TRUE(six.IsSpecialWordID(0));
  EXPECT_FALSE(six.IsSpecialWordID(1));
}

// Persisting warns once for each slot still unset, in type order. Slots 0 and 3 are set here, so
// the warnings name types 1, 2, 4, 5, 6 and 7. Persist still succeeds, as Image's expectation
// checks.
TEST(WordIDTableTest, PersistWarnsAboutUnsetSlots) {
  WordIDTable table(true);
  ASSERT_TRUE(table.SetSpecialWordID(0, 10));
  ASSERT_TRUE(table.SetSpecialWordID(3, 11));
  testing_util::ScopedLogCollector log;
  Image(table);
  EXPECT_THAT(log.texts(absl::LogSeverity::kWarning),
              ElementsAre("Invalid ID for special id type: 1", "Invalid ID for special id type: 2",
                          "Invalid ID for special id type: 4", "Invalid ID for special id type: 5",
                          "Invalid ID for special id type: 6",
                          "Invalid ID for special id type: 7"));
}

// Without a trie the image holds 4 bytes per slot (24 or 32) plus a 4-byte has_word_trie flag and
// a 4-byte policy, and no starting id. The load reports only those bytes as used, leaving the
// trailing "extra".
TEST(WordIDTableImageTest, WithoutTrieTheImageIsTheSlotsAndTwoFields) {
  for (bool with_class_ids : {false, true}) {
    WordIDTable table(with_class_ids);
    SetSpecialIds(&table);
    const std::string image = Image(table);
    const size_t s = with_class_ids ? 32 : 24;
    ASSERT_EQ(image.size(), s + 8);
    EXPECT_EQ(table.GetSerializedSizeInBytes(), s + 8);
    WordIDTable loaded(with_class_ids);
    absl::StatusOr<size_t> used = loaded.LoadFromMemoryChunk(ChunkOf(image + "extra"), "");
    ASSERT_TRUE(used.ok()) << used.status();
    EXPECT_EQ(*used, s + 8);
    EXPECT_FALSE(loaded.has_word_trie());
    EXPECT_EQ(loaded.GetWordId("a"), kUnk);
    EXPECT_EQ(loaded.GetSpecialWordID(WordIDTable::SENTENCE_END_ID), kEnd);
  }
}

TEST(WordIDTableImageTest, PoliciesRoundTrip) {
  WordIDTable consecutive(true);
  SetSpecialIds(&consecutive);
  // 0x80000000 is the lowest uint32_t whose top bit is set, which exercises the sign extension
  // checked at the end of this test.
  ASSERT_TRUE(consecutive.SetWords(0x80000000, {"alpha", "beta", "gamma"}));
  WordIDTable mapped;
  SetSpecialIds(&mapped);
  ASSERT_TRUE(mapped.SetWordsWithID({{"alpha", 30}, {"beta", 10}, {"gamma", 20}}));

  for (WordIDTable* table : {&consecutive, &mapped}) {
    const std::string image = Image(*table);
    EXPECT_EQ(image.size(), table->GetSerializedSizeInBytes());
    EXPECT_EQ(image.size() % 8, 0u);
    // The reloading table needs the same slot count as the source, or the fields after the slots
    // would be read at the wrong offsets.
    WordIDTable loaded(table->num_special_word_ids() == 8);
    // The name argument does not affect the load; the tables above pass "" and the result is the
    // same.
    absl::StatusOr<size_t> used = loaded.LoadFromMemoryChunk(ChunkOf(image), "ignored");
    ASSERT_TRUE(used.ok()) << used.status();
    EXPECT_EQ(*used, image.size());
    EXPECT_EQ(loaded.word_id_policy(), table->word_id_policy());
    for (const std::string w : {"alpha", "beta", "gamma", "delta"}) {
      const uint32_t id = table->GetWordId(w);
      EXPECT_EQ(loaded.GetWordId(w), id) << w;
      std::string want, got;
      EXPECT_EQ(loaded.GetWordString(id, &got), table->GetWordString(id, &want)) << w;
      EXPECT_EQ(got, want);
    }
    // Reloading and persisting again gives the same bytes.
    EXPECT_EQ(Image(loaded), image);
  }
  // The starting id is stored sign-extended and read back from its low 32 bits.
  const std::string image = Image(consecutive);
  // For eight slots the starting id sits at offset 40: 32 slot bytes, then 4 for the flag and 4
  // for the policy.
  EXPECT_EQ(image.substr(32 + 8, 8), std::string("\x00\x00\x00\x80\xff\xff\xff\xff", 8));
}

TEST(WordIDTableImageTest, LoadErrors) {
  WordIDTable source;
  SetSpecialIds(&source);
  ASSERT_TRUE(source.SetWordsWithID({{"alpha", 30}, {"beta", 10}}));
  // The mapped image is laid out as slots, flag, policy, starting id, trie, word id table and trie
  // id table. The consecutive image with the same keys ends at the trie, which gives trie_end.
  // Adding the flat word id table {30, 10} (alpha then beta, in key order) gives word_ids_end.
  const std::string image = Image(source);
  WordIDTable consecutive;
  SetSpecialIds(&consecutive);
  ASSERT_TRUE(consecutive.SetWords(0, {"alpha", "beta"}));
  const size_t trie_end = Image(consecutive).size();
  const size_t word_ids_end = trie_end + FlatVectorImage({30, 10}).size();

  struct Case {
    size_t length;
    std::string error;
  };
  // With six slots: bytes 0 to 23 are the slots, 24 to 27 the flag, 28 to 31 the policy and 32 to
  // 39 the starting id. Each truncation stops inside one of these fields, or inside a later part,
  // and gets that part's message.
  for (const Case& c : std::vector<Case>{
           {0, "[WordIDTable] chunk doesn't have enough data."},
           {23, "[WordIDTable] chunk doesn't have enough data."},
           {24, "[WordIDTable] Failed to read in the has_word_trie flag."},
           {27, "[WordIDTable] Failed to read in the has_word_trie flag."},
           {30, "[WordIDTable] Failed to read in the word_id_policy."},
           {32, "[WordIDTable] Failed to read in the starting_word_id."},
           {39, "[WordIDTable] Failed to read in the starting_word_id."},
           {40, "[WordIDTable] Failed to load the word string trie."},
           {trie_end - 1, "[WordIDTable] Failed to load the word string trie."},
           {trie_end, "[WordIDTable] Failed to load word id table."},
           {word_ids_end, "[WordIDTable] Failed to load trie id table."},
           {image.size() - 1, "[WordIDTable] Failed to load trie id table."}}) {
    WordIDTable table;
    absl::StatusOr<size_t> used = table.LoadFromMemoryChunk(ChunkOf(image.substr(0, c.length)), "");
    ASSERT_FALSE(used.ok()) << c.length;
    EXPECT_EQ(used.status().code(), absl::StatusCode::kInternal);
    EXPECT_EQ(used.status().message(), c.error) << c.length;
    // Whatever part failed, the table is left without a trie, every word looks up as slot 3, and
    // no id names a word.
    EXPECT_FALSE(table.has_word_trie());
    EXPECT_EQ(table.GetWordId("alpha"), table.GetSpecialWordID(WordIDTable::UNK_ID));
    std::string word;
    EXPECT_FALSE(table.GetWordString(10, &word));
  }
}

// A failed load also drops words that were set before it.
TEST(WordIDTableImageTest, FailedLoadDropsTheWords) {
  WordIDTable table;
  SetSpecialIds(&table);
  ASSERT_TRUE(table.SetWords(100, {"a"}));
  EXPECT_FALSE(table.LoadFromMemoryChunk(ChunkOf("short"), "").ok());
  EXPECT_FALSE(table.has_word_trie());
  std::string word;
  EXPECT_FALSE(table.GetWordString(100, &word));
}

TEST(WordIDTableImageTest, MappedTablesNeverReadPastTheirEnds) {
  // A policy-1 image whose id tables are empty, and one whose policy maps nothing.
  WordIDTable consecutive;
  SetSpecialIds(&consecutive);
  ASSERT_TRUE(consecutive.SetWords(0, {"alpha", "beta"}));
  // A consecutive image gets two empty tables appended, and its policy at offset 24 + 4 = 28 is
  // patched to mapped. The keys are then found but have no ids.
  std::string empty_tables = Image(consecutive) + FlatVectorImage({}) + FlatVectorImage({});
  PutU32(&empty_tables, 24 + 4, WordIDTable::MAPPED_WORD_IDS);
  WordIDTable mapped;
  SetSpecialIds(&mapped);
  ASSERT_TRUE(mapped.SetWordsWithID({{"alpha", 30}, {"beta", 10}}));
  std::string other_policy = Image(mapped);
  // Policy 2 is neither consecutive nor mapped. The image still loads in full, but no key maps to
  // an id.
  PutU32(&other_policy, 24 + 4, 2);

  for (const std::string& image : {empty_tables, other_policy}) {
    WordIDTable table;
    absl::StatusOr<size_t> used = table.LoadFromMemoryChunk(ChunkOf(image), "");
    ASSERT_TRUE(used.ok()) << used.status();
    EXPECT_EQ(*used, image.size());
    EXPECT_EQ(table.GetWordId("alpha"), kUnk);
    std::string word;
    // Ids 0 to 39 include 10 and 30, the ids the mapped source gave its words.
    for (uint32_t id = 0; id < 40; ++id) EXPECT_FALSE(table.GetWordString(id, &word)) << id;
  }
}

// The factory, asked for "WordIDTable", builds a default table: six slots and no trie.
TEST(WordIDTableTest, CreatedByTypeName) {
  std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName("WordIDTable"));
  auto* table = dynamic_cast<WordIDTable*>(model.get());
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->num_special_word_ids(), 6);
  EXPECT_FALSE(table->has_word_trie());
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
