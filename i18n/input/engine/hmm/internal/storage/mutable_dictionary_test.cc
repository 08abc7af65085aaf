/*
 * Tests MutableDictionary through its public calls: edits made through its editor, queries by
 * entry id and by strings, images that are persisted, loaded, cut or damaged, the depth-first and
 * breadth-first iterators, and the lexicon view. Most tests start from MakeEmpty and add pairs
 * with AddPair, then read them back with Walk and ValuesOf from the shared fixtures. An entry id's
 * low 32 bits name a trie node, bits 32 and up give the record's position in that node's run, and
 * one high bit marks the key side. Several tests check the run rules: one run per key or value
 * string, at most 511 records, and a string that is removed once its run is empty.
 */
#include "i18n/input/engine/hmm/internal/storage/mutable_dictionary.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/hmm/public/lexicon_interface.h"
#include "testing/mutable_dictionary_fixtures.h"
#include "testing/mutable_dictionary_walk.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::mutable_dictionary_testing::AddPair;
using ::mutable_dictionary_testing::ChunkOf;
using ::mutable_dictionary_testing::CountOf;
using ::mutable_dictionary_testing::ImageOf;
using ::mutable_dictionary_testing::LegacyImageOf;
using ::mutable_dictionary_testing::MakeEmpty;
using ::mutable_dictionary_testing::Options;
using ::mutable_dictionary_testing::Pairing;
using ::mutable_dictionary_testing::PayloadOf;
using ::mutable_dictionary_testing::StringOf;
using ::mutable_dictionary_testing::ValuesOf;
using ::mutable_dictionary_testing::Walk;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

using Editor = std::unique_ptr<DictionaryInterface::Editor, DictionaryObjectDeleter>;
using DFSIterator = std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter>;
using BFSIterator = std::unique_ptr<DictionaryInterface::BFSIterator, DictionaryObjectDeleter>;

// The key-side bit of an entry id. Ids from the key iterator have it set (checked in the iterator
// test) and ids found by value have it clear.
constexpr uint64_t kKeySide = uint64_t{1} << 47;

// True only when the whole key is in the key trie. EXACT_MATCH makes Push fail for a string that
// is only a prefix of a stored key.
bool HasKey(const MutableDictionary& dictionary, const std::string& key) {
  DFSIterator it(dictionary.GetKeyIterator(DictionaryInterface::EXACT_MATCH));
  return it->Push(key);
}

// As HasKey, but for the value trie. Used to show that a value string is removed once no pair
// names it.
bool HasValue(const MutableDictionary& dictionary, const std::string& value) {
  DFSIterator it(dictionary.GetValueIterator(DictionaryInterface::EXACT_MATCH));
  return it->Push(value);
}

// Adding the same key and value twice keeps one pair. The second add replaces both the count (9)
// and the value payload ("bb"), and both the entry-id and the by-string lookups see the new
// payloads.
TEST(MutableDictionaryEditTest, AddingAPairAgainReplacesItsPayloads) {
  Options options;
  options.value_payload_size = 2;
  options.variable_length_values = true;
  std::unique_ptr<MutableDictionary> dictionary = MakeEmpty(options);
  ASSERT_TRUE(AddPair(dictionary.get(), "ni", "you", 5, "aa"));
  ASSERT_TRUE(AddPair(dictionary.get(), "ni", "you", 9, "bb"));
  EXPECT_EQ(dictionary->Size(), 1u);
  EXPECT_THAT(ValuesOf(*dictionary, "ni"), ElementsAre(Pair("you", 9u)));
  const std::vector<Pairing> pairs = Walk(*dictionary, "ni");
  ASSERT_EQ(pairs.size(), 1u);
  MemoryChunk payload;
  ASSERT_TRUE(dictionary->GetValuePayload(pairs[0].entry_id, &payload));
  EXPECT_EQ(StringOf(payload), "bb");
  ASSERT_TRUE(dictionary->GetKeyValuePayloadByString("ni", "you", &payload));
  EXPECT_EQ(CountOf(payload), 9u);
}

// Update and UpdateKeyValuePayload only change a pair that already exists. "a" and "y" both exist
// but are not paired, so that update fails too, and a failed update must not add either string.
TEST(MutableDictionaryEditTest, UpdatesChangeOnlyExistingPairs) {
  std::unique_ptr<MutableDictionary> dictionary = MakeEmpty(Options());
  ASSERT_TRUE(AddPair(dictionary.get(), "a", "x", 1));
  ASSERT_TRUE(AddPair(dictionary.get(), "b", "y", 2));
  Editor editor(dictionary->Edit());
  ASSERT_NE(editor, nullptr);
  // An empty MemoryChunk is passed as the value payload; these options set no value payload size.
  EXPECT_FALSE(editor->Update("new", "word", PayloadOf(3, 4), MemoryChunk()));
  EXPECT_FALSE(editor->UpdateKeyValuePayload("new", "word", PayloadOf(3, 4)));
  EXPECT_FALSE(editor->UpdateKeyValuePayload("a", "y", PayloadOf(3, 4))) << "strings unpaired";
  EXPECT_FALSE(HasKey(*dictionary, "new"));
  EXPECT_FALSE(HasValue(*dictionary, "word"));
  EXPECT_EQ(dictionary->Size(), 2u);

  EXPECT_TRUE(editor->UpdateKeyValuePayload("a", "x", PayloadOf(7, 4)));
  EXPECT_THAT(ValuesOf(*dictionary, "a"), ElementsAre(Pair("x", 7u)));
  EXPECT_TRUE(editor->Update("a", "x", PayloadOf(8, 4), MemoryChunk()));
  EXPECT_THAT(ValuesOf(*dictionary, "a"), ElementsAre(Pair("x", 8u)));
}

// Each refused add must leave the dictionary empty. The last add shows that the same editor still
// works after the refusals.
TEST(MutableDictionaryEditTest, RefusesPayloadsOfTheWrongSizeAndInvalidKeys) {
  Options options;
  options.value_payload_size = 2;
  options.variable_length_values = true;
  std::unique_ptr<MutableDictionary> dictionary = MakeEmpty(options);
  Editor editor(dictionary->Edit());
  // The key-value payload is 3 bytes where the dictionary takes 4.
  EXPECT_FALSE(editor->Add("k", "v", PayloadOf(1, 3), ChunkOf("vv")));
  // The value payload is 1 byte where value_payload_size asks for 2.
  EXPECT_FALSE(editor->Add("k", "v", PayloadOf(1, 4), ChunkOf("v")));
  // An empty key is refused.
  EXPECT_FALSE(editor->Add("", "v", PayloadOf(1, 4), ChunkOf("vv")));
  EXPECT_FALSE(editor->Add("k", "v\xff", PayloadOf(1, 4), ChunkOf("vv"))) << "the wildcard byte";
  EXPECT_EQ(dictionary->Size(), 0u);
  EXPECT_FALSE(HasKey(*dictionary, "k"));
  EXPECT_TRUE(editor->Add("k", "v", PayloadOf(1, 4), ChunkOf("vv")));
}

// Remove needs an exact existing pair. When a string's run drops to zero records the string leaves
// its trie, but a key that still has records keeps the rest.
TEST(MutableDictionaryEditTest, RemovingPairsRemovesStringsWithEmptyRuns) {
  std::unique_ptr<MutableDictionary> dictionary = MakeEmpty(Options());
  ASSERT_TRUE(AddPair(dictionary.get(), "k", "v1", 1));
  ASSERT_TRUE(AddPair(dictionary.get(), "k", "v2", 2));
  ASSERT_TRUE(AddPair(dictionary.get(), "solo", "v3", 3));
  Editor editor(dictionary->Edit());
  EXPECT_FALSE(editor->Remove("k", "v3")) << "not a pair";
  EXPECT_FALSE(editor->Remove("missing", "v1"));
  EXPECT_EQ(dictionary->Size(), 3u);

  // "solo" and "v3" each had a run of one, so both strings go.
  EXPECT_TRUE(editor->Remove("solo", "v3"));
  EXPECT_FALSE(HasKey(*dictionary, "solo"));
  EXPECT_FALSE(HasValue(*dictionary, "v3"));
  EXPECT_TRUE(editor->Remove("k", "v1"));
  EXPECT_EQ(dictionary->Size(), 1u);
  const std::vector<Pairing> rest = Walk(*dictionary, "k");
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].value, "v2");
  // After the removal the key "k" keeps a single record, so its run size is 1.
  EXPECT_EQ(dictionary->GetCorrespondingSize(rest[0].entry_id), 1);
  EXPECT_FALSE(HasValue(*dictionary, "v1"));
  MemoryChunk payload;
  EXPECT_FALSE(dictionary->GetKeyValuePayloadByString("k", "v1", &payload));
}

// Queries must answer false, not read past the end, for strings that are not paired, for positions
// at or past the end of a run, and for node ids the trie does not have.
TEST(MutableDictionaryQueryTest, AnswersFalseForUnpairedStringsAndPositionsPastTheRun) {
  Options options;
  options.value_payload_size = 1;
  options.value_has_fingerprint = true;
  options.variable_length_values = true;
  std::unique_ptr<MutableDictionary> dictionary = MakeEmpty(options);
  ASSERT_TRUE(AddPair(dictionary.get(), "a", "x", 1, "p"));
  ASSERT_TRUE(AddPair(dictionary.get(), "b", "y", 2, "q"));
  MemoryChunk payload;
  EXPECT_FALSE(dictionary->GetKeyValuePayloadByString("a", "y", &payload));
  EXPECT_FALSE(dictionary->GetKeyValuePayloadByString("a", "nothing", &payload));

  const uint64_t key_id = Walk(*dictionary, "a")[0].entry_id;
  // The same pair is reached from both sides, once through its key id and once through its value
  // id. Every getter below must give the same answers for either id.
  const uint64_t value_id = Walk(*dictionary, "x", /*by_value=*/true)[0].entry_id;
  EXPECT_EQ(value_id & kKeySide, 0u);
  for (uint64_t id : {key_id, value_id}) {
    std::string text;
    uint16_t fingerprint = 0;
    EXPECT_TRUE(dictionary->GetKey(id, &text));
    EXPECT_EQ(text, "a");
    EXPECT_TRUE(dictionary->GetValue(id, &text));
    EXPECT_EQ(text, "x");
    EXPECT_TRUE(dictionary->GetKeyValuePayload(id, &payload));
    EXPECT_EQ(CountOf(payload), 1u);
    EXPECT_TRUE(dictionary->GetValuePayload(id, &payload));
    EXPECT_EQ(StringOf(payload), "p");
    EXPECT_TRUE(dictionary->GetValueFingerprint(id, &fingerprint));
    // With value_has_fingerprint set, the stored fingerprint matches MutableDictionaryFingerprint
    // of the value string.
    EXPECT_EQ(fingerprint, MutableDictionaryFingerprint("x"));
    EXPECT_EQ(dictionary->GetCorrespondingSize(id), 1);

    // Setting bit 32 asks for position 1 in a run that holds only position 0. Example: an id with
    // node n and position 0 becomes node n, position 1, which is one past the run.
    const uint64_t past = id | (uint64_t{1} << 32);
    EXPECT_FALSE(dictionary->GetKey(past, &text));
    EXPECT_FALSE(dictionary->GetValue(past, &text));
    EXPECT_FALSE(dictionary->GetKeyValuePayload(past, &payload));
    EXPECT_FALSE(dictionary->GetValuePayload(past, &payload));
    EXPECT_FALSE(dictionary->GetValueFingerprint(past, &fingerprint));
    // Keeps the side bit and the position but puts in node 0xFFFFFF. This two-pair trie has no
    // such node, so the lookup fails and the run size is 0.
    const uint64_t unknown_node = (id & ~uint64_t{0xFFFFFFFF}) | 0xFFFFFF;
    EXPECT_FALSE(dictionary->GetKey(unknown_node, &text));
    EXPECT_EQ(dictionary->GetCorrespondingSize(unknown_node), 0);
  }
}

// Without fingerprints, GetValueFingerprint fails but the value payload still comes back whole
// ("pqr"). This is the layout the test name states.
TEST(MutableDictionaryQueryTest, WithoutFingerprintsTheValuePayloadStartsAtByteFour) {
  Options options;
  options.value_payload_size = 3;
  options.variable_length_values = true;
  std::unique_ptr<MutableDictionary> dictionary = MakeEmpty(options);
  ASSERT_TRUE(AddPair(dictionary.get(), "a", "x", 1, "pqr"));
  const uint64_t id = Walk(*dictionary, "a")[0].entry_id;
  uint16_t fingerprint = 0;
  EXPECT_FALSE(dictionary->GetValueFingerprint(id, &fingerprint));
  MemoryChunk payload;
  ASSERT_TRUE(dictionary->GetValuePayload(id, &payload));
  EXPECT_EQ(StringOf(payload), "pqr");
}

// A default-constructed dictionary that was never loaded: every query returns false, 0 or null.
// Persist also fails. The lexicon view is still returned, but its root has no children.
TEST(MutableDictionaryQueryTest, UnloadedDictionaryAnswersNothing) {
  MutableDictionary dictionary;
  std::string text;
  MemoryChunk payload;
  EXPECT_EQ(dictionary.Size(), 0u);
  EXPECT_FALSE(dictionary.GetKey(kKeySide, &text));
  EXPECT_FALSE(dictionary.GetKeyValuePayloadByString("a", "b", &payload));
  EXPECT_EQ(dictionary.GetCorrespondingSize(kKeySide), 0);
  EXPECT_EQ(dictionary.Edit(), nullptr);
  EXPECT_EQ(dictionary.GetKeyIterator(DictionaryInterface::EXACT_MATCH), nullptr);
  EXPECT_EQ(dictionary.GetBFSKeyIterator({}), nullptr);
  EXPECT_EQ(dictionary.GetSerializedSizeInBytes(), 0u);
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  EXPECT_FALSE(dictionary.Persist(&persister));
  std::unique_ptr<keyboard::decoder::LexiconInterface> lexicon(
      dictionary.GetTraversableLexiconInterface(nullptr));
  std::vector<keyboard::decoder::LexiconNode> children;
  lexicon->GetChildren(lexicon->GetRootNode(), &children);
  EXPECT_TRUE(children.empty());
}

// With 300 adds whose keys share prefixes (37 groups by i % 37), the key trie has to move nodes.
// Every pair must stay reachable from its key and from its value, with its own count, after the
// moves.
TEST(MutableDictionaryEditTest, NodeMovesKeepBothSidesLinked) {
  std::unique_ptr<MutableDictionary> dictionary = MakeEmpty(Options());
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 300; ++i) {
    pairs.emplace_back(absl::StrCat("k", i % 37, "_", i), absl::StrCat("w", i % 23, "-", i / 3));
  }
  std::vector<uint32_t> node_after_add;
  for (size_t i = 0; i < pairs.size(); ++i) {
    ASSERT_TRUE(AddPair(dictionary.get(), pairs[i].first, pairs[i].second, i)) << i;
    // The node part (the low 32 bits) of the key's entry id, taken right after the add. The loop
    // below compares it with the node id at the end to count keys whose node moved.
    node_after_add.push_back(static_cast<uint32_t>(Walk(*dictionary, pairs[i].first)[0].entry_id));
  }
  int moved = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    moved += static_cast<uint32_t>(Walk(*dictionary, pairs[i].first)[0].entry_id) !=
             node_after_add[i];
  }
  // Each pair i was added with count i, so the payload found from either side must hold i.
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto& [key, value] = pairs[i];
    MemoryChunk payload;
    ASSERT_TRUE(dictionary->GetKeyValuePayloadByString(key, value, &payload)) << key;
    EXPECT_EQ(CountOf(payload), i);
    bool found = false;
    // A value string is shared by several keys (i % 23 groups). Only the record whose key matches
    // this pair is checked.
    for (const Pairing& by_value : Walk(*dictionary, value, /*by_value=*/true)) {
      if (by_value.key != key) continue;
      found = true;
      std::string text;
      EXPECT_TRUE(dictionary->GetKey(by_value.entry_id, &text));
      EXPECT_EQ(text, key);
      EXPECT_TRUE(dictionary->GetValue(by_value.entry_id, &text));
      EXPECT_EQ(text, value);
      EXPECT_TRUE(dictionary->GetKeyValuePayload(by_value.entry_id, &payload));
      EXPECT_EQ(CountOf(payload), i);
    }
    EXPECT_TRUE(found) << key << " " << value;
  }
  EXPECT_GT(moved, 0) << "the adds should have moved key nodes";
  EXPECT_EQ(dictionary->Size(), pairs.size());
}

// A run holds at most 511 records, which is also the largest position that the 0x1FF mask used in
// the iterator test can give. The 512th add under "key" fails and takes its new value string out
// again. The same value is accepted under another key, whose run is empty.
TEST(MutableDictionaryEditTest, ARunHoldsAtMost511Pairs) {
  std::unique_ptr<MutableDictionary> dictionary = MakeEmpty(Options());
  Editor editor(dictionary->Edit());
  for (uint32_t i = 0; i < 511; ++i) {
    ASSERT_TRUE(editor->Add("key", absl::StrCat("v", i), PayloadOf(i, 4), MemoryChunk())) << i;
  }
  EXPECT_FALSE(editor->Add("key", "one-too-many", PayloadOf(1, 4), MemoryChunk()));
  EXPECT_EQ(dictionary->Size(), 511u);
  EXPECT_FALSE(HasValue(*dictionary, "one-too-many")) << "the new value is taken out again";
  EXPECT_TRUE(editor->Add("other", "one-too-many", PayloadOf(1, 4), MemoryChunk()));
}

TEST(MutableDictionaryEditTest, ARangeTableStopsAtTheRunWordsStartLimit) {
  // An image whose key-value range table already holds 2^23 entries: a new run would start at
  // 2^23, which a run word cannot hold.
  RangeTable big;
  // The filler range is sized from kMaxRunStart so that the next range this table allocates would
  // land at the limit the comment above describes.
  ASSERT_TRUE(big.Initialize());
  RangeTable::Range filler;
  ASSERT_TRUE(big.AllocateRange(static_cast<int>(kMaxRunStart) - 2, &filler));
  MemoryChunk table_image;
  ASSERT_GT(big.Write(&table_image), 0);
  std::unique_ptr<MutableDictionary> empty = MakeEmpty(Options());
  // An empty dictionary's image holds its range tables in their empty form. The first match of an
  // empty table's bytes is the key-value range table, because it comes before the value-key range
  // table in load order, as the messages in the cut-image test show.
  const std::string image = ImageOf(*empty);
  RangeTable small;
  ASSERT_TRUE(small.Initialize());
  MemoryChunk small_image;
  ASSERT_GT(small.Write(&small_image), 0);
  const size_t at = image.find(StringOf(small_image));
  ASSERT_NE(at, std::string::npos);
  // Splices the big table in place of the empty one, so the image stays well formed apart from the
  // full key-value range table.
  const std::string swapped =
      image.substr(0, at) + StringOf(table_image) + image.substr(at + small_image.GetSize());
  MutableDictionary loaded;
  ASSERT_TRUE(loaded.LoadFromMemoryChunk(ChunkOf(swapped), "").ok());
  Editor editor(loaded.Edit());
  // The add must fail and leave no trace: no pair, no key string and no value string.
  EXPECT_FALSE(editor->Add("a", "x", PayloadOf(1, 4), MemoryChunk()));
  EXPECT_EQ(loaded.Size(), 0u);
  EXPECT_FALSE(HasKey(loaded, "a"));
  EXPECT_FALSE(HasValue(loaded, "x"));
}

TEST(MutableDictionaryRegistryTest, CreatedByTypeName) {
  // The dictionary can be created by its type name through the data model registry.
  std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName("MutableDictionary"));
  ASSERT_NE(model, nullptr);
  EXPECT_NE(dynamic_cast<MutableDictionary*>(model.get()), nullptr);
}

// Images.

std::unique_ptr<MutableDictionary> SampleDictionary(const Options& options) {
  // Four pairs: "ab" has two values, so its run holds 2, and "x" has two keys. Each value payload
  // is value_payload_size bytes of 'p', so it fits the options given.
  std::unique_ptr<MutableDictionary> dictionary = MakeEmpty(options);
  const std::string value_payload(options.value_payload_size, 'p');
  for (const auto& [key, value, count] : std::vector<std::tuple<std::string, std::string, int>>{
           {"ab", "x", 1}, {"ab", "y", 2}, {"abc", "x", 3}, {"b", "z", 4}}) {
    EXPECT_TRUE(AddPair(dictionary.get(), key, value, count, value_payload));
  }
  return dictionary;
}

TEST(MutableDictionaryImageTest, PersistsAndLoadsTheSamePairs) {
  Options options;
  options.supported_token_category = 5;
  options.value_payload_size = 2;
  options.key_has_fingerprint = true;
  options.value_has_fingerprint = true;
  options.variable_length_values = true;
  std::unique_ptr<MutableDictionary> dictionary = SampleDictionary(options);
  // A persisted image must match GetSerializedSizeInBytes, load back consuming all of its bytes,
  // keep the token category and the 4-byte key-value payload, and persist again byte for byte.
  const std::string image = ImageOf(*dictionary);
  EXPECT_EQ(image.size(), dictionary->GetSerializedSizeInBytes());
  MutableDictionary loaded;
  const absl::StatusOr<size_t> consumed = loaded.LoadFromMemoryChunk(ChunkOf(image), "");
  ASSERT_TRUE(consumed.ok()) << consumed.status();
  EXPECT_EQ(*consumed, image.size());
  EXPECT_EQ(loaded.Size(), 4u);
  EXPECT_EQ(loaded.GetSupportedTokenCategory(), 5);
  EXPECT_EQ(loaded.GetBytesPerKeyValuePayload(), 4);
  EXPECT_THAT(ValuesOf(loaded, "ab"), ElementsAre(Pair("x", 1u), Pair("y", 2u)));
  EXPECT_EQ(ImageOf(loaded), image);
  ASSERT_TRUE(AddPair(&loaded, "c", "x", 9, "pp")) << "a loaded image is editable";
  EXPECT_THAT(ValuesOf(loaded, "c"), ElementsAre(Pair("x", 9u)));
}

// A version-2 image loads using the legacy meta data. The dictionary then reports the legacy size
// for a version-2 header, and persisting it writes the current form. The token category comes back
// as 0 rather than the source's 5, both after the legacy load and after the reload.
TEST(MutableDictionaryImageTest, VersionTwoImagesLoadAndPersistAsVersionThree) {
  Options options;
  options.supported_token_category = 5;
  std::unique_ptr<MutableDictionary> dictionary = SampleDictionary(options);
  const std::string legacy = LegacyImageOf(*dictionary, 4, options);
  DataVersionHeader header;
  header.major = 2;
  MutableDictionary loaded;
  EXPECT_EQ(loaded.Load(ChunkOf(legacy), header), legacy.size());
  EXPECT_EQ(loaded.GetSerializedSizeInBytes(header), legacy.size());
  EXPECT_EQ(loaded.GetSupportedTokenCategory(), 0);
  EXPECT_EQ(loaded.Size(), 4u);
  MutableDictionary reloaded;
  ASSERT_TRUE(reloaded.LoadFromMemoryChunk(ChunkOf(ImageOf(loaded)), "").ok());
  EXPECT_EQ(reloaded.GetSupportedTokenCategory(), 0);
  for (const std::string key : {"ab", "abc", "b"}) {
    EXPECT_EQ(ValuesOf(reloaded, key), ValuesOf(*dictionary, key)) << key;
  }
}

TEST(MutableDictionaryImageTest, ACutLegacyHeaderIsLoggedAndFails) {
  testing_util::ScopedLogCollector log;
  DataVersionHeader header;
  header.major = 2;
  MutableDictionary dictionary;
  // Twenty zero bytes are fewer than the legacy meta data takes, so ReadMetaData fails. Its
  // message comes back with the class prefix, and a separate error line is logged.
  const absl::StatusOr<size_t> result =
      dictionary.LoadFromMemoryChunkWithVersion(ChunkOf(std::string(20, '\0')), header);
  EXPECT_EQ(result.status(),
            absl::InternalError("[MutableDictionary] Failed to read in the meta data."));
  bool logged = false;
  for (const auto& line : log.lines()) {
    logged |= line.severity == absl::LogSeverity::kError &&
              line.text == "Failed to load meta data for user dictionary.";
  }
  EXPECT_TRUE(logged);
  // The failed load leaves the dictionary empty.
  EXPECT_EQ(dictionary.Size(), 0u);
}

// Every strict prefix of a full image must fail with the message of the section it cuts. The
// sections fail in image order (the index never falls), and all seven messages must appear
// somewhere along the way.
TEST(MutableDictionaryImageTest, EachCutSectionFailsWithItsMessageAndKeepsTheContents) {
  std::unique_ptr<MutableDictionary> source = SampleDictionary(Options());
  const std::string image = ImageOf(*source);
  const std::vector<std::string> messages = {
      "Failed to read in the meta_data.",        "Failed to load the key trie.",
      "Failed to load the value trie.",          "Failed to load the key-value range table.",
      "Failed to load the value-key range table.", "Failed to load the key-value phrase table.",
      "Failed to load the value-key phrase table."};
  MutableDictionary dictionary;
  // The dictionary is loaded whole first, so the end of the test can show that no failed load
  // replaced its contents.
  ASSERT_TRUE(dictionary.LoadFromMemoryChunk(ChunkOf(image), "").ok());
  size_t stage = 0;
  std::set<size_t> seen;
  for (size_t length = 0; length < image.size(); ++length) {
    const absl::StatusOr<size_t> result =
        dictionary.LoadFromMemoryChunk(ChunkOf(image.substr(0, length)), "");
    ASSERT_FALSE(result.ok()) << length;
    EXPECT_EQ(result.status().code(), absl::StatusCode::kInternal);
    size_t index = 0;
    while (index < messages.size() &&
           result.status().message() != "[MutableDictionary] " + messages[index]) {
      ++index;
    }
    ASSERT_LT(index, messages.size()) << result.status();
    // stage holds the index of the last failure. A shorter prefix cannot fail at a later section
    // than a longer one.
    EXPECT_GE(index, stage) << "sections fail in image order";
    stage = index;
    seen.insert(index);
  }
  EXPECT_EQ(seen.size(), messages.size());
  EXPECT_EQ(dictionary.Size(), 4u);
  EXPECT_THAT(ValuesOf(dictionary, "ab"), ElementsAre(Pair("x", 1u), Pair("y", 2u)));
}

// Runs every read path over a dictionary that may hold anything.
void ExerciseAllReads(const MutableDictionary& dictionary) {
  // Walks the lexicon depth first with a stack, capped at 200 nodes. Each node's key is looked up
  // on both the key side and the value side, and every getter runs on each pairing. The results
  // are ignored; the only check is that nothing crashes or reads out of bounds.
  std::unique_ptr<keyboard::decoder::LexiconInterface> lexicon(
      dictionary.GetTraversableLexiconInterface(nullptr));
  std::vector<keyboard::decoder::LexiconNode> frontier = {lexicon->GetRootNode()};
  for (int visited = 0; !frontier.empty() && visited < 200; ++visited) {
    const keyboard::decoder::LexiconNode node = frontier.back();
    frontier.pop_back();
    float log_prob = 0;
    lexicon->TermLogProb(node, &log_prob);
    const std::string key = lexicon->GetKey(node);
    for (bool by_value : {false, true}) {
      for (const Pairing& pairing : Walk(dictionary, key, by_value)) {
        MemoryChunk payload;
        std::string text;
        uint16_t fingerprint;
        dictionary.GetKey(pairing.entry_id, &text);
        dictionary.GetValue(pairing.entry_id, &text);
        dictionary.GetValuePayload(pairing.entry_id, &payload);
        dictionary.GetValueFingerprint(pairing.entry_id, &fingerprint);
      }
    }
    std::vector<keyboard::decoder::LexiconNode> children;
    lexicon->GetChildren(node, &children);
    frontier.insert(frontier.end(), children.begin(), children.end());
  }
}

TEST(MutableDictionaryImageTest, DamagedImagesNeverCrash) {
  Options options;
  options.value_payload_size = 1;
  options.value_has_fingerprint = true;
  options.key_has_fingerprint = true;
  options.variable_length_values = true;
  // Both fingerprints and a 1-byte value payload are set, so every field of a record is present to
  // be damaged.
  const std::string image = ImageOf(*SampleDictionary(options));
  // The tries and range tables carry checksums; the meta data, the value phrases of the value
  // trie and the records do not, so the damage goes there.
  const size_t records = image.find("FixedPhraseTable");
  ASSERT_NE(records, std::string::npos);
  // A fixed seed keeps the 1000 rounds the same on every run.
  std::mt19937 random(11);
  int loaded_count = 0;
  for (int round = 0; round < 1000; ++round) {
    std::string damaged = image;
    // One to four bytes are changed in each round.
    const int flips = 1 + round % 4;
    for (int i = 0; i < flips; ++i) {
      // One round in five damages the first 16 bytes, where the meta data lies. The other rounds
      // damage the records.
      const size_t at = round % 5 == 0 ? random() % 16
                                       : records + random() % (damaged.size() - records);
      damaged[at] = static_cast<char>(random());
    }
    MutableDictionary dictionary;
    // Images that fail to load are skipped. What does load is read, edited once and read again.
    if (!dictionary.LoadFromMemoryChunk(ChunkOf(damaged), "").ok()) continue;
    ++loaded_count;
    ExerciseAllReads(dictionary);
    Editor editor(dictionary.Edit());
    if (editor != nullptr) {
      editor->Add("ab", "q", PayloadOf(1, 4), ChunkOf("p"));
      editor->Remove("ab", "x");
    }
    ExerciseAllReads(dictionary);
  }
  // At least one damaged image must still load, so that the read and edit paths are really
  // exercised.
  EXPECT_GT(loaded_count, 0) << "some damage lies outside the checksummed parts";
}

// Iterators.

TEST(MutableDictionaryIteratorTest, AKeysPairsComeOutInARowWithTheirPositions) {
  // The three pairs of "ab" share one run, so they come out one after another at positions 0, 1
  // and 2. The position starts again at 0 for "abc".
  std::unique_ptr<MutableDictionary> dictionary = MakeEmpty(Options());
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"ab", "x"}, {"ab", "y"}, {"ab", "z"}, {"abc", "w"}}) {
    ASSERT_TRUE(AddPair(dictionary.get(), key, value, 1));
  }
  DFSIterator it(dictionary->GetKeyIterator(DictionaryInterface::PREFIX_MATCH));
  ASSERT_TRUE(it->Push("ab"));
  std::vector<std::pair<std::string, uint64_t>> seen;
  for (; !it->Done(); it->Next()) {
    std::string key;
    std::string value;
    uint64_t id = 0;
    ASSERT_TRUE(it->GetKey(&key));
    ASSERT_TRUE(it->GetValue(&value));
    ASSERT_TRUE(it->GetEntryId(&id));
    EXPECT_NE(id & kKeySide, 0u);
    // Bits 32 and up of the id, masked to 9 bits, give the record's position in its run.
    seen.emplace_back(key + ":" + value, (id >> 32) & 0x1FF);
  }
  EXPECT_THAT(seen, ElementsAre(Pair("ab:x", 0u), Pair("ab:y", 1u), Pair("ab:z", 2u),
                                Pair("abc:w", 0u)));
  // A lookup type outside the known ones gives no iterator.
  EXPECT_EQ(dictionary->GetKeyIterator(static_cast<DictionaryInterface::LookupType>(7)), nullptr);
}

// Before a push, after Pop and after Reset there is no current record, so the payload getters
// fail. This is the ClearRun these calls make.
TEST(MutableDictionaryIteratorTest, PopAndResetClearTheCurrentPair) {
  Options options;
  options.value_payload_size = 1;
  options.variable_length_values = true;
  std::unique_ptr<MutableDictionary> dictionary = MakeEmpty(options);
  ASSERT_TRUE(AddPair(dictionary.get(), "ab", "x", 4, "p"));
  ASSERT_TRUE(AddPair(dictionary.get(), "cd", "x", 6, "p"));
  DFSIterator it(dictionary->GetKeyIterator(DictionaryInterface::EXACT_MATCH));
  MemoryChunk payload;
  EXPECT_FALSE(it->GetKeyValuePayload(&payload)) << "nothing pushed yet";
  ASSERT_TRUE(it->Push("ab"));
  EXPECT_TRUE(it->GetKeyValuePayload(&payload));
  EXPECT_TRUE(it->GetValuePayload(&payload));
  EXPECT_EQ(StringOf(payload), "p");
  it->Pop();
  EXPECT_FALSE(it->GetKeyValuePayload(&payload));
  ASSERT_TRUE(it->Push("ab"));
  it->Reset();
  EXPECT_FALSE(it->GetKeyValuePayload(&payload));

  DFSIterator values(dictionary->GetValueIterator(DictionaryInterface::EXACT_MATCH));
  ASSERT_TRUE(values->Push("x"));
  std::vector<std::pair<std::string, uint32_t>> keys;
  // The value iterator walks the run of "x", whose two records name keys "ab" and "cd". The test
  // does not fix their order.
  for (; !values->Done(); values->Next()) {
    std::string key;
    ASSERT_TRUE(values->GetKey(&key));
    ASSERT_TRUE(values->GetKeyValuePayload(&payload));
    keys.emplace_back(key, CountOf(payload));
    ASSERT_TRUE(values->GetValuePayload(&payload));
    EXPECT_EQ(StringOf(payload), "p");
  }
  EXPECT_THAT(keys, UnorderedElementsAre(Pair("ab", 4u), Pair("cd", 6u)));
}

// An edge for the breadth-first iterator with every start and continue flag set, so it can begin a
// path and also extend one.
BFSIteratorInput Edge(int start, int end, absl::string_view text) {
  BFSIteratorInput edge;
  edge.start = start;
  edge.end = end;
  edge.text = text;
  edge.can_start = true;
  edge.can_continue = true;
  edge.continuable = true;
  return edge;
}

// Edges "a" then "b", prepared at position 2, reach key "ab" and give its two values in run order.
TEST(MutableDictionaryIteratorTest, BreadthFirstSearchAndEarlyEdgesDropTheRun) {
  std::unique_ptr<MutableDictionary> dictionary = MakeEmpty(Options());
  ASSERT_TRUE(AddPair(dictionary.get(), "ab", "x", 1));
  ASSERT_TRUE(AddPair(dictionary.get(), "ab", "y", 2));
  BFSIterator it(dictionary->GetBFSKeyIterator({}));
  ASSERT_NE(it, nullptr);
  it->Add(Edge(0, 1, "a"));
  it->Add(Edge(1, 2, "b"));
  it->PrepareEntries(2);
  std::vector<std::string> values;
  for (; !it->Done(); it->Next()) {
    std::string value;
    ASSERT_TRUE(it->GetValue(&value));
    values.push_back(value);
  }
  EXPECT_THAT(values, ElementsAre("x", "y"));

  MemoryChunk payload;
  // Once the run is prepared at 2, an edge ending at 3 keeps it, because it ends after the
  // prepared position. An edge ending at 2 clears it (end <= prepared position), so the payload
  // query fails.
  for (const auto& [end, kept] : std::vector<std::pair<int, bool>>{{3, true}, {2, false}}) {
    BFSIterator search(dictionary->GetBFSKeyIterator({}));
    search->Add(Edge(0, 1, "a"));
    search->Add(Edge(1, 2, "b"));
    search->PrepareEntries(2);
    ASSERT_TRUE(search->GetKeyValuePayload(&payload));
    search->Add(Edge(1, end, "c"));
    EXPECT_EQ(search->GetKeyValuePayload(&payload), kept) << "edge ending at " << end;
  }
}

// The lexicon view.

std::string ConfigOf(bool encodes_codepoints, int skipped_key_byte) {
  // A negative skipped_key_byte leaves the field unset, so the lexicon uses no skipped byte.
  proto::DictionaryBasedLexiconConfig config;
  config.set_encodes_codepoints(encodes_codepoints);
  if (skipped_key_byte >= 0) config.set_skipped_key_byte(skipped_key_byte);
  return config.SerializeAsString();
}

// With "'" as the skipped byte, the lexicon walks through it. "a'b" shows as 'a' then 'b', with
// key "ab". Both nodes end a term.
TEST(MutableDictionaryLexiconTest, SkippedBytesAreWalkedThroughAndDroppedFromKeys) {
  std::unique_ptr<MutableDictionary> dictionary = MakeEmpty(Options());
  ASSERT_TRUE(AddPair(dictionary.get(), "a", "w1", 1));
  ASSERT_TRUE(AddPair(dictionary.get(), "a'b", "w2", 1));
  const std::string config = ConfigOf(false, '\'');
  std::unique_ptr<keyboard::decoder::LexiconInterface> lexicon(
      dictionary->GetTraversableLexiconInterface(&config));
  EXPECT_FALSE(lexicon->EncodesCodepoints());
  std::vector<keyboard::decoder::LexiconNode> children;
  lexicon->GetChildren(lexicon->GetRootNode(), &children);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].code, static_cast<uint32_t>('a'));
  EXPECT_TRUE(lexicon->IsEndOfTerm(children[0]));
  const keyboard::decoder::LexiconNode a = children[0];
  lexicon->GetChildren(a, &children);
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children[0].code, static_cast<uint32_t>('b'));
  EXPECT_EQ(lexicon->GetKey(children[0]), "ab");
  EXPECT_TRUE(lexicon->IsEndOfTerm(children[0]));
  // This lexicon has no prefix probabilities, so PrefixLogProb fails.
  EXPECT_FALSE(lexicon->HasPrefixProbabilities());
  float log_prob = 0;
  EXPECT_FALSE(lexicon->PrefixLogProb(a, &log_prob));
}

// In the default code-point mode, the two UTF-8 bytes c3 a9 form one child with code 0xE9, sorted
// after 'z'. In byte mode, the same child has code 0xC3, its first byte.
TEST(MutableDictionaryLexiconTest, CodePointsGatherTheBytesOfOneCharacter) {
  std::unique_ptr<MutableDictionary> dictionary = MakeEmpty(Options());
  ASSERT_TRUE(AddPair(dictionary.get(), "\xc3\xa9t\xc3\xa9", "summer", 1));
  ASSERT_TRUE(AddPair(dictionary.get(), "z", "zed", 1));
  std::unique_ptr<keyboard::decoder::LexiconInterface> lexicon(
      dictionary->GetTraversableLexiconInterface(nullptr));
  EXPECT_TRUE(lexicon->EncodesCodepoints()) << "the default";
  std::vector<keyboard::decoder::LexiconNode> children;
  lexicon->GetChildren(lexicon->GetRootNode(), &children);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[0].code, static_cast<uint32_t>('z'));
  EXPECT_EQ(children[1].code, 0xE9u);
  // The node stands after the character's last byte, so its key holds the whole character.
  EXPECT_EQ(lexicon->GetKey(children[1]), "\xc3\xa9") << "the second byte's node";

  const std::string bytes = ConfigOf(false, -1);
  std::unique_ptr<keyboard::decoder::LexiconInterface> byte_lexicon(
      dictionary->GetTraversableLexiconInterface(&bytes));
  byte_lexicon->GetChildren(byte_lexicon->GetRootNode(), &children);
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[1].code, 0xC3u);
}

// The term log probability is the natural log of a key's largest count, with the flag bits above
// ignored. Example: counts 1 and 8 | (1 << 27) give ln 8 = 2.0794415.
TEST(MutableDictionaryLexiconTest, TermLogProbIsTheLogOfTheLargestCount) {
  std::unique_ptr<MutableDictionary> dictionary = MakeEmpty(Options());
  ASSERT_TRUE(AddPair(dictionary.get(), "a", "x", 1));
  ASSERT_TRUE(AddPair(dictionary.get(), "a", "y", 8 | (1u << 27)));  // high bits are flags
  ASSERT_TRUE(AddPair(dictionary.get(), "b", "x", 0));
  std::unique_ptr<keyboard::decoder::LexiconInterface> lexicon(
      dictionary->GetTraversableLexiconInterface(nullptr));
  std::vector<keyboard::decoder::LexiconNode> children;
  lexicon->GetChildren(lexicon->GetRootNode(), &children);
  ASSERT_EQ(children.size(), 2u);
  float log_prob = 0;
  ASSERT_TRUE(lexicon->TermLogProb(children[0], &log_prob));
  EXPECT_EQ(log_prob, 2.0794415f);
  // The only count of "b" is 0, so there is no log probability, yet "b" still ends a term.
  EXPECT_FALSE(lexicon->TermLogProb(children[1], &log_prob)) << "all counts are 0";
  EXPECT_TRUE(lexicon->IsEndOfTerm(children[1]));
  // The root ends no term and has no log probability.
  EXPECT_FALSE(lexicon->TermLogProb(lexicon->GetRootNode(), &log_prob));
}

// A config string that fails to parse is logged as an error, and the defaults are used, so
// code-point mode stays on.
TEST(MutableDictionaryLexiconTest, ABadConfigIsLoggedAndTheDefaultsUsed) {
  testing_util::ScopedLogCollector log;
  std::unique_ptr<MutableDictionary> dictionary = MakeEmpty(Options());
  const std::string bad = "\xff\xff\xff";
  std::unique_ptr<keyboard::decoder::LexiconInterface> lexicon(
      dictionary->GetTraversableLexiconInterface(&bad));
  EXPECT_TRUE(lexicon->EncodesCodepoints());
  bool logged = false;
  for (const auto& line : log.lines()) {
    logged |= line.severity == absl::LogSeverity::kError &&
              line.text == "Failed to parse config string, default config is used.";
  }
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
