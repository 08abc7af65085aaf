/*
 * Tests for the single-trie mutable dictionary, built through shared fixtures that make an empty
 * dictionary, add pairs whose 4-byte payload holds a count, and walk a string's pairs by key or by
 * value. Edit tests check how one shared run per string holds both sides of each pair, the run
 * order, the 511-record limit and node relocation. Query tests check entry ids, fingerprints and
 * an unloaded dictionary. Image tests cover round trips, the legacy version-2 form, truncated and
 * damaged bytes. Iterator tests cover depth-first positions, the merged ranked search and
 * breadth-first edge handling.
 */
#include "i18n/input/engine/hmm/internal/storage/single_trie_mutable_dictionary.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "testing/mutable_dictionary_fixtures.h"
#include "testing/mutable_dictionary_walk.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::mutable_dictionary_testing::AddPair;
using ::mutable_dictionary_testing::ChunkOf;
using ::mutable_dictionary_testing::CountOf;
using ::mutable_dictionary_testing::ImageOf;
using ::mutable_dictionary_testing::LegacyImageOf;
using ::mutable_dictionary_testing::MakeEmptySingleTrie;
using ::mutable_dictionary_testing::Options;
using ::mutable_dictionary_testing::Pairing;
using ::mutable_dictionary_testing::PayloadOf;
using ::mutable_dictionary_testing::ValuesOf;
using ::mutable_dictionary_testing::Walk;
using ::testing::ElementsAre;
using ::testing::Pair;

using Editor = std::unique_ptr<DictionaryInterface::Editor, DictionaryObjectDeleter>;
using DFSIterator = std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter>;
using BFSIterator = std::unique_ptr<DictionaryInterface::BFSIterator, DictionaryObjectDeleter>;

// Entry ids carry this bit when they name a record through its key's node; masking with it tells
// key-side ids from value-side ids.
constexpr uint64_t kKeySide = uint64_t{1} << 47;

// The user dictionary's encoder as the run order reads it: the count is the low 27 bits of the
// payload's first uint32.
class CountEncoder : public PayloadEncoderInterface {
 public:
  // Fails only when there is no payload or it cannot be resized; otherwise the payload becomes
  // exactly 4 bytes holding the count cut to 27 bits, so a count of 9 stores 9 and -1 stores
  // 0x7FFFFFF.
  bool WriteToPayload(int count, bool, bool, bool, uint16_t, int,
                      MemoryChunk* payload) const override {
    if (payload == nullptr || !payload->Resize(4)) return false;
    const uint32_t word = static_cast<uint32_t>(count) & 0x7FFFFFF;
    std::memcpy(payload->GetBasePointer(), &word, 4);
    return true;
  }
  // Payloads shorter than 4 bytes are refused; the other outputs are left untouched because only
  // the count matters for ordering runs.
  bool FromPayload(const MemoryChunk& payload, int* count, bool*, bool*, bool*, uint16_t*,
                   int*) const override {
    if (payload.GetSize() < 4) return false;
    if (count != nullptr) *count = static_cast<int>(CountOf(payload) & 0x7FFFFFF);
    return true;
  }
};

// Push succeeds only when the exact-match iterator reaches the string's node, so the tests use
// this to see whether a string still has a trie node after an edit.
bool HasString(const SingleTrieMutableDictionary& dictionary, const std::string& text) {
  DFSIterator it(dictionary.GetKeyIterator(DictionaryInterface::EXACT_MATCH));
  return it->Push(text);
}

// Adding an existing pair rewrites its record rather than adding a second one, so Size stays 1.
TEST(SingleTrieMutableDictionaryEditTest, AddingAgainReplacesThePayload) {
  std::unique_ptr<SingleTrieMutableDictionary> dictionary = MakeEmptySingleTrie(Options());
  ASSERT_TRUE(AddPair(dictionary.get(), "k", "v", 5));
  ASSERT_TRUE(AddPair(dictionary.get(), "k", "v", 9));
  EXPECT_EQ(dictionary->Size(), 1u);
  EXPECT_THAT(ValuesOf(*dictionary, "k"), ElementsAre(Pair("v", 9u)));

  Editor editor(dictionary->Edit());
  // Updates never create strings: both an unknown pair and a known key with an unknown value fail,
  // and neither new string is left in the trie.
  EXPECT_FALSE(editor->UpdateKeyValuePayload("new", "word", PayloadOf(1, 4)));
  EXPECT_FALSE(editor->UpdateKeyValuePayload("k", "new", PayloadOf(1, 4)));
  EXPECT_FALSE(HasString(*dictionary, "new"));
  EXPECT_FALSE(HasString(*dictionary, "word"));
  EXPECT_TRUE(editor->UpdateKeyValuePayload("k", "v", PayloadOf(3, 4)));
  EXPECT_THAT(ValuesOf(*dictionary, "k"), ElementsAre(Pair("v", 3u)));
  // Records have a fixed size, so a 5-byte payload does not fit a dictionary built for 4-byte
  // payloads.
  EXPECT_FALSE(editor->Add("k", "v", PayloadOf(3, 5), MemoryChunk())) << "payload size";
}

// With no value payloads, Add refuses a non-empty one, while Update accepts and drops it.
TEST(SingleTrieMutableDictionaryEditTest, ValuePayloadsAreRefusedByAddAndIgnoredByUpdate) {
  std::unique_ptr<SingleTrieMutableDictionary> dictionary = MakeEmptySingleTrie(Options());
  Editor editor(dictionary->Edit());
  EXPECT_FALSE(editor->Add("k", "v", PayloadOf(1, 4), ChunkOf("x")));
  ASSERT_TRUE(editor->Add("k", "v", PayloadOf(1, 4), MemoryChunk()));
  EXPECT_TRUE(editor->Update("k", "v", PayloadOf(2, 4), ChunkOf("x")));
  EXPECT_THAT(ValuesOf(*dictionary, "k"), ElementsAre(Pair("v", 2u)));

  const uint64_t id = Walk(*dictionary, "k")[0].entry_id;
  MemoryChunk payload = ChunkOf("junk");
  // The dictionary-level getter fails outright, leaving the chunk alone.
  EXPECT_FALSE(dictionary->GetValuePayload(id, &payload));
  DFSIterator it(dictionary->GetKeyIterator(DictionaryInterface::EXACT_MATCH));
  ASSERT_TRUE(it->Push("k"));
  // The iterator, by contrast, answers true and empties the chunk.
  EXPECT_TRUE(it->GetValuePayload(&payload));
  EXPECT_EQ(payload.GetSize(), 0u);
}

// When key and value are one string, its run holds the pair's record once, and the key walk and
// the value walk each see that single record.
TEST(SingleTrieMutableDictionaryEditTest, AStringPairedWithItselfHasOneRecord) {
  std::unique_ptr<SingleTrieMutableDictionary> dictionary = MakeEmptySingleTrie(Options());
  ASSERT_TRUE(AddPair(dictionary.get(), "w", "w", 4));
  const std::vector<Pairing> as_key = Walk(*dictionary, "w");
  const std::vector<Pairing> as_value = Walk(*dictionary, "w", /*by_value=*/true);
  ASSERT_EQ(as_key.size(), 1u);
  ASSERT_EQ(as_value.size(), 1u);
  EXPECT_EQ(dictionary->GetCorrespondingSize(as_key[0].entry_id), 1);
  for (uint64_t id : {as_key[0].entry_id, as_value[0].entry_id}) {
    std::string text;
    EXPECT_TRUE(dictionary->GetKey(id, &text));
    EXPECT_EQ(text, "w");
    EXPECT_TRUE(dictionary->GetValue(id, &text));
    EXPECT_EQ(text, "w");
  }
  // Both ids name the same record; only the side bit tells them apart.
  EXPECT_NE(as_key[0].entry_id & kKeySide, 0u);
  EXPECT_EQ(as_value[0].entry_id & kKeySide, 0u);
  Editor editor(dictionary->Edit());
  // Removing the only record empties the run, so the string itself leaves the trie and Size drops
  // to 0.
  EXPECT_TRUE(editor->Remove("w", "w"));
  EXPECT_FALSE(HasString(*dictionary, "w"));
  EXPECT_EQ(dictionary->Size(), 0u);
}

// "b" is the value of (a, b) and the key of (b, c), so its run holds two records:
// GetCorrespondingSize counts both, while walks by key or by value hand out only the one matching
// that side.
TEST(SingleTrieMutableDictionaryEditTest, AStringThatIsKeyAndValueListsBothRecords) {
  std::unique_ptr<SingleTrieMutableDictionary> dictionary = MakeEmptySingleTrie(Options());
  ASSERT_TRUE(AddPair(dictionary.get(), "a", "b", 1));
  ASSERT_TRUE(AddPair(dictionary.get(), "b", "c", 2));
  const std::vector<Pairing> b_as_key = Walk(*dictionary, "b");
  ASSERT_EQ(b_as_key.size(), 1u);
  EXPECT_EQ(b_as_key[0].value, "c");
  EXPECT_EQ(dictionary->GetCorrespondingSize(b_as_key[0].entry_id), 2);
  const std::vector<Pairing> b_as_value = Walk(*dictionary, "b", /*by_value=*/true);
  ASSERT_EQ(b_as_value.size(), 1u);
  EXPECT_EQ(b_as_value[0].key, "a");
  MemoryChunk payload;
  ASSERT_TRUE(dictionary->GetKeyValuePayloadByString("b", "c", &payload));
  EXPECT_EQ(CountOf(payload), 2u);
  // The reverse pair does not exist, even though both strings do.
  EXPECT_FALSE(dictionary->GetKeyValuePayloadByString("c", "b", &payload));

  // A key-side id at the position of a record in which b is only the value names nothing.
  const uint64_t other = b_as_key[0].entry_id ^ (uint64_t{1} << 32);
  std::string text;
  EXPECT_FALSE(dictionary->GetKey(other, &text));
  // Setting bit 33 moves the position to 2 or 3, past the end of a two-record run, so the lookup
  // fails.
  EXPECT_FALSE(dictionary->GetKey(b_as_key[0].entry_id | (uint64_t{2} << 32), &text));

  Editor editor(dictionary->Edit());
  // "a" had only this record, so it leaves the trie; "b" keeps the record of (b, c).
  EXPECT_TRUE(editor->Remove("a", "b"));
  EXPECT_FALSE(HasString(*dictionary, "a"));
  EXPECT_TRUE(HasString(*dictionary, "b")) << "b is still a key";
  EXPECT_THAT(ValuesOf(*dictionary, "b"), ElementsAre(Pair("c", 2u)));
}

// Runs the same three adds with and without an encoder; bits 32-40 of an entry id give the
// record's position in its run.
TEST(SingleTrieMutableDictionaryEditTest, AnEncoderKeepsRunsInCountOrder) {
  CountEncoder encoder;
  for (bool with_encoder : {true, false}) {
    std::unique_ptr<SingleTrieMutableDictionary> dictionary = MakeEmptySingleTrie(Options());
    if (with_encoder) dictionary->SetPayloadEncoder(&encoder);
    for (const auto& [value, count] :
         std::vector<std::pair<std::string, uint32_t>>{{"x", 5}, {"y", 9}, {"z", 1}}) {
      ASSERT_TRUE(AddPair(dictionary.get(), "k", value, count));
    }
    std::vector<std::pair<uint32_t, uint64_t>> order;
    for (const Pairing& pairing : Walk(*dictionary, "k")) {
      order.emplace_back(pairing.count, (pairing.entry_id >> 32) & 0x1FF);
    }
    if (with_encoder) {
      // With the encoder the counts 5, 9, 1 land as 9 at 0, 5 at 1, 1 at 2, largest first.
      EXPECT_THAT(order, ElementsAre(Pair(9u, 0u), Pair(5u, 1u), Pair(1u, 2u)));
      // Re-adding (k, z) with count 20 lifts it from the last position to the first.
      ASSERT_TRUE(AddPair(dictionary.get(), "k", "z", 20));
      EXPECT_EQ(ValuesOf(*dictionary, "k")[0].first, "z") << "an update re-orders the run";
    } else {
      // Without an encoder records stay in insertion order.
      EXPECT_THAT(order, ElementsAre(Pair(5u, 0u), Pair(9u, 1u), Pair(1u, 2u)));
    }
  }
}

// Keys are all distinct and values mostly shared by prefix, so 300 adds grow the trie enough to
// relocate existing nodes; the records in both runs must follow each move.
TEST(SingleTrieMutableDictionaryEditTest, NodeMovesKeepRecordsRight) {
  std::unique_ptr<SingleTrieMutableDictionary> dictionary = MakeEmptySingleTrie(Options());
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 300; ++i) {
    pairs.emplace_back(absl::StrCat("k", i % 37, "_", i), absl::StrCat("w", i % 23, "-", i / 3));
  }
  std::vector<uint32_t> node_after_add;
  for (size_t i = 0; i < pairs.size(); ++i) {
    ASSERT_TRUE(AddPair(dictionary.get(), pairs[i].first, pairs[i].second, i)) << i;
    // The low 32 bits of an entry id are the node id, recorded right after each add to compare
    // against later.
    node_after_add.push_back(static_cast<uint32_t>(Walk(*dictionary, pairs[i].first)[0].entry_id));
  }
  int moved = 0;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto& [key, value] = pairs[i];
    const std::vector<Pairing> by_key = Walk(*dictionary, key);
    ASSERT_EQ(by_key.size(), 1u) << key;
    // Counts keys whose node id changed after later adds.
    moved += static_cast<uint32_t>(by_key[0].entry_id) != node_after_add[i];
    MemoryChunk payload;
    ASSERT_TRUE(dictionary->GetKeyValuePayloadByString(key, value, &payload)) << key;
    EXPECT_EQ(CountOf(payload), i);
    bool found = false;
    for (const Pairing& by_value : Walk(*dictionary, value, /*by_value=*/true)) {
      if (by_value.key != key) continue;
      found = true;
      // The key-side and value-side ids of one pair must resolve to the same strings and payload
      // after relocations.
      for (uint64_t id : {by_value.entry_id, by_key[0].entry_id}) {
        std::string text;
        EXPECT_TRUE(dictionary->GetKey(id, &text));
        EXPECT_EQ(text, key);
        EXPECT_TRUE(dictionary->GetValue(id, &text));
        EXPECT_EQ(text, value);
        EXPECT_TRUE(dictionary->GetKeyValuePayload(id, &payload));
        EXPECT_EQ(CountOf(payload), i);
      }
    }
    EXPECT_TRUE(found) << key << " " << value;
  }
  EXPECT_GT(moved, 0) << "the adds should have moved nodes";
  EXPECT_EQ(dictionary->Size(), pairs.size());
}

// The run word keeps a record count in 9 bits, so 511 records fill a run.
TEST(SingleTrieMutableDictionaryEditTest, ARunHoldsAtMost511Records) {
  std::unique_ptr<SingleTrieMutableDictionary> dictionary = MakeEmptySingleTrie(Options());
  Editor editor(dictionary->Edit());
  for (uint32_t i = 0; i < 511; ++i) {
    ASSERT_TRUE(editor->Add("key", absl::StrCat("v", i), PayloadOf(i, 4), MemoryChunk())) << i;
  }
  // The 512th record for "key" must be refused.
  EXPECT_FALSE(editor->Add("key", "one-too-many", PayloadOf(1, 4), MemoryChunk()));
  // A pair in which "key" is the value also needs a record in that full run, so it fails too.
  EXPECT_FALSE(editor->Add("v7", "key", PayloadOf(1, 4), MemoryChunk())) << "key as a value";
  EXPECT_EQ(dictionary->Size(), 511u);
}

// Builds an image whose range table is filled up to the run-start limit, by finding the empty
// table's bytes inside a fresh image and swapping in the filled table's bytes.
TEST(SingleTrieMutableDictionaryEditTest, ARangeTableStopsAtTheRunWordsStartLimit) {
  // An image whose range table already holds 2^23 entries: a new run would start at 2^23,
  // which a run word cannot hold.
  RangeTable big;
  ASSERT_TRUE(big.Initialize());
  RangeTable::Range filler;
  ASSERT_TRUE(big.AllocateRange(static_cast<int>(kMaxRunStart) - 2, &filler));
  MemoryChunk big_image;
  ASSERT_GT(big.Write(&big_image), 0);
  RangeTable small;
  ASSERT_TRUE(small.Initialize());
  MemoryChunk small_image;
  ASSERT_GT(small.Write(&small_image), 0);
  const std::string image = ImageOf(*MakeEmptySingleTrie(Options()));
  const std::string small_bytes(small_image.GetConstBasePointer(), small_image.GetSize());
  const size_t at = image.find(small_bytes);
  ASSERT_NE(at, std::string::npos);
  const std::string swapped =
      image.substr(0, at) + std::string(big_image.GetConstBasePointer(), big_image.GetSize()) +
      image.substr(at + small_bytes.size());
  SingleTrieMutableDictionary loaded;
  ASSERT_TRUE(loaded.LoadFromMemoryChunk(ChunkOf(swapped), "").ok());
  Editor editor(loaded.Edit());
  // A new pair needs new runs, which cannot be placed, so both a distinct pair and a self pair
  // fail and nothing is added.
  EXPECT_FALSE(editor->Add("a", "x", PayloadOf(1, 4), MemoryChunk()));
  EXPECT_FALSE(editor->Add("w", "w", PayloadOf(1, 4), MemoryChunk()));
  EXPECT_EQ(loaded.Size(), 0u);
  MemoryChunk payload;
  EXPECT_FALSE(loaded.GetKeyValuePayloadByString("a", "x", &payload));
  EXPECT_FALSE(HasString(loaded, "w")) << "a string whose first pair failed is taken out";
}

// With fingerprinted values in a variable-length-value trie, the stored fingerprint belongs to the
// pair's value string, whichever side the id names.
TEST(SingleTrieMutableDictionaryQueryTest, FingerprintsAndBadIds) {
  Options options;
  options.value_has_fingerprint = true;
  options.variable_length_values = true;
  std::unique_ptr<SingleTrieMutableDictionary> dictionary = MakeEmptySingleTrie(options);
  ASSERT_TRUE(AddPair(dictionary.get(), "a", "x", 1));
  const uint64_t key_id = Walk(*dictionary, "a")[0].entry_id;
  const uint64_t value_id = Walk(*dictionary, "x", /*by_value=*/true)[0].entry_id;
  for (uint64_t id : {key_id, value_id}) {
    uint16_t fingerprint = 0;
    EXPECT_TRUE(dictionary->GetValueFingerprint(id, &fingerprint));
    EXPECT_EQ(fingerprint, MutableDictionaryFingerprint("x"));
    // Position 1 lies past a one-record run, so every id-based query fails.
    const uint64_t past = id | (uint64_t{1} << 32);
    std::string text;
    MemoryChunk payload;
    EXPECT_FALSE(dictionary->GetKey(past, &text));
    EXPECT_FALSE(dictionary->GetValue(past, &text));
    EXPECT_FALSE(dictionary->GetKeyValuePayload(past, &payload));
    EXPECT_FALSE(dictionary->GetValueFingerprint(past, &fingerprint));
  }
  DFSIterator it(dictionary->GetValueIterator(DictionaryInterface::EXACT_MATCH));
  ASSERT_TRUE(it->Push("x"));
  uint16_t fingerprint = 0;
  EXPECT_TRUE(it->GetValueFingerprint(&fingerprint));
  EXPECT_EQ(fingerprint, MutableDictionaryFingerprint("x"));

  std::unique_ptr<SingleTrieMutableDictionary> plain = MakeEmptySingleTrie(Options());
  ASSERT_TRUE(AddPair(plain.get(), "a", "x", 1));
  // A dictionary built without value fingerprints answers false.
  EXPECT_FALSE(plain->GetValueFingerprint(Walk(*plain, "a")[0].entry_id, &fingerprint));
}

// Before any load every query answers empty, false or null, and the serialized size is 0.
TEST(SingleTrieMutableDictionaryQueryTest, UnloadedDictionaryAnswersNothing) {
  SingleTrieMutableDictionary dictionary;
  std::string text;
  MemoryChunk payload;
  EXPECT_EQ(dictionary.Size(), 0u);
  EXPECT_FALSE(dictionary.GetKey(kKeySide, &text));
  EXPECT_FALSE(dictionary.GetKeyValuePayloadByString("a", "b", &payload));
  EXPECT_EQ(dictionary.Edit(), nullptr);
  EXPECT_EQ(dictionary.GetKeyIterator(DictionaryInterface::EXACT_MATCH), nullptr);
  EXPECT_EQ(dictionary.GetBFSKeyIterator({}), nullptr);
  EXPECT_EQ(dictionary.GetSerializedSizeInBytes(), 0u);
}

// The data model factory must hand out this class under its registered name.
TEST(SingleTrieMutableDictionaryRegistryTest, CreatedByTypeName) {
  std::unique_ptr<DataModelInterface> model(
      DataModelFactory::CreateByTypeName("SingleTrieMutableDictionary"));
  ASSERT_NE(model, nullptr);
  EXPECT_NE(dynamic_cast<SingleTrieMutableDictionary*>(model.get()), nullptr);
}

// Images.

std::unique_ptr<SingleTrieMutableDictionary> SampleDictionary(const Options& options) {
  // Five pairs that cover a key with two values, a key that extends another key, a string that is
  // both key and value, and a self pair.
  std::unique_ptr<SingleTrieMutableDictionary> dictionary = MakeEmptySingleTrie(options);
  for (const auto& [key, value, count] : std::vector<std::tuple<std::string, std::string, int>>{
           {"ab", "x", 1}, {"ab", "y", 2}, {"abc", "x", 3}, {"x", "ab", 4}, {"w", "w", 5}}) {
    EXPECT_TRUE(AddPair(dictionary.get(), key, value, count));
  }
  return dictionary;
}

// The persisted image must be exactly GetSerializedSizeInBytes long, a load must consume all of
// it, and persisting again must give identical bytes.
TEST(SingleTrieMutableDictionaryImageTest, PersistsLoadsAndReadsVersionTwo) {
  Options options;
  options.supported_token_category = 5;
  options.key_has_fingerprint = true;
  options.variable_length_values = true;
  std::unique_ptr<SingleTrieMutableDictionary> dictionary = SampleDictionary(options);
  const std::string image = ImageOf(*dictionary);
  EXPECT_EQ(image.size(), dictionary->GetSerializedSizeInBytes());
  SingleTrieMutableDictionary loaded;
  const absl::StatusOr<size_t> consumed = loaded.LoadFromMemoryChunk(ChunkOf(image), "");
  ASSERT_TRUE(consumed.ok()) << consumed.status();
  EXPECT_EQ(*consumed, image.size());
  EXPECT_EQ(loaded.GetSupportedTokenCategory(), 5);
  EXPECT_EQ(ImageOf(loaded), image);

  // The legacy form is loaded with a version-2 header; this test expects token category 0 after
  // that load and persist, with all five pairs intact.
  const std::string legacy = LegacyImageOf(*dictionary, 5, options);
  DataVersionHeader header;
  header.major = 2;
  SingleTrieMutableDictionary old;
  EXPECT_EQ(old.Load(ChunkOf(legacy), header), legacy.size());
  EXPECT_EQ(old.GetSerializedSizeInBytes(header), legacy.size());
  SingleTrieMutableDictionary reloaded;
  ASSERT_TRUE(reloaded.LoadFromMemoryChunk(ChunkOf(ImageOf(old)), "").ok());
  EXPECT_EQ(reloaded.GetSupportedTokenCategory(), 0);
  EXPECT_EQ(reloaded.Size(), 5u);
  for (const std::string key : {"ab", "abc", "x", "w"}) {
    EXPECT_EQ(ValuesOf(reloaded, key), ValuesOf(*dictionary, key)) << key;
  }
}

// Every proper prefix of a valid image must fail with one of the four section messages, in section
// order as the prefix grows, and all four must appear.
TEST(SingleTrieMutableDictionaryImageTest, EachCutSectionFailsWithItsMessage) {
  const std::string image = ImageOf(*SampleDictionary(Options()));
  const std::vector<std::string> messages = {
      "Failed to read in the meta_data.", "Failed to load the trie.",
      "Failed to load the range table.", "Failed to load the phrase table."};
  SingleTrieMutableDictionary dictionary;
  ASSERT_TRUE(dictionary.LoadFromMemoryChunk(ChunkOf(image), "").ok());
  size_t stage = 0;
  std::set<size_t> seen;
  for (size_t length = 0; length < image.size(); ++length) {
    const absl::StatusOr<size_t> result =
        dictionary.LoadFromMemoryChunk(ChunkOf(image.substr(0, length)), "");
    ASSERT_FALSE(result.ok()) << length;
    size_t index = 0;
    while (index < messages.size() &&
           result.status() !=
               absl::InternalError("[SingleTrieMutableDictionary] " + messages[index])) {
      ++index;
    }
    ASSERT_LT(index, messages.size()) << result.status();
    EXPECT_GE(index, stage);
    stage = index;
    seen.insert(index);
  }
  EXPECT_EQ(seen.size(), messages.size());
  // Each failed load above ran on an already loaded dictionary, which must keep its five pairs.
  EXPECT_EQ(dictionary.Size(), 5u) << "a failed load keeps the contents";
  EXPECT_THAT(ValuesOf(dictionary, "ab"), ElementsAre(Pair("x", 1u), Pair("y", 2u)));

  DataVersionHeader header;
  header.major = 2;
  // Sixteen zero bytes are shorter than the 24 bytes of legacy meta data, so the version-2 path
  // fails at its first section.
  EXPECT_EQ(dictionary.LoadFromMemoryChunkWithVersion(ChunkOf(std::string(16, '\0')), header)
                .status(),
            absl::InternalError("[SingleTrieMutableDictionary] Failed to read in the meta data."));
}

// Calls every read on up to 100 prefix matches per query and side, then feeds each entry id back
// into the id-based queries; results are ignored because only crashes or bad reads matter.
void ExerciseAllReads(const SingleTrieMutableDictionary& dictionary) {
  for (const std::string query : {"a", "ab", "x", "w"}) {
    for (bool by_value : {false, true}) {
      DFSIterator it(by_value ? dictionary.GetValueIterator(DictionaryInterface::PREFIX_MATCH)
                              : dictionary.GetKeyIterator(DictionaryInterface::PREFIX_MATCH));
      if (it == nullptr || !it->Push(query)) continue;
      for (int n = 0; n < 100 && !it->Done(); ++n, it->Next()) {
        std::string text;
        MemoryChunk payload;
        uint16_t fingerprint = 0;
        uint64_t id = 0;
        it->GetKey(&text);
        it->GetValue(&text);
        it->GetKeyValuePayload(&payload);
        it->GetValueFingerprint(&fingerprint);
        if (!it->GetEntryId(&id)) continue;
        dictionary.GetKey(id, &text);
        dictionary.GetValue(id, &text);
        dictionary.GetKeyValuePayload(id, &payload);
        dictionary.GetValueFingerprint(id, &fingerprint);
      }
    }
  }
}

// The seeded generator makes the 1000 rounds repeatable.
TEST(SingleTrieMutableDictionaryImageTest, DamagedImagesNeverCrash) {
  Options options;
  options.key_has_fingerprint = true;
  options.value_has_fingerprint = true;
  options.variable_length_values = true;
  const std::string image = ImageOf(*SampleDictionary(options));
  // The trie and the range table carry checksums; the damage goes where nothing does.
  const size_t unchecked = image.find("FixedPhraseTable");
  ASSERT_NE(unchecked, std::string::npos);
  std::mt19937 random(5);
  int loaded_count = 0;
  for (int round = 0; round < 1000; ++round) {
    std::string damaged = image;
    for (int i = 0; i <= round % 4; ++i) {
      // Every fifth round hits the first 16 bytes, where the meta data starts; other rounds hit
      // the phrase table from its type-name header to the end. Each round changes one to four
      // bytes.
      const size_t at = round % 5 == 0 ? random() % 16
                                       : unchecked + random() % (damaged.size() - unchecked);
      damaged[at] = static_cast<char>(random());
    }
    SingleTrieMutableDictionary dictionary;
    if (!dictionary.LoadFromMemoryChunk(ChunkOf(damaged), "").ok()) continue;
    ++loaded_count;
    ExerciseAllReads(dictionary);
    // Edits run on whatever loaded, then the reads run again over the edited state.
    Editor editor(dictionary.Edit());
    if (editor != nullptr) {
      editor->Add("ab", "q", PayloadOf(1, 4), MemoryChunk());
      editor->Remove("ab", "x");
    }
    ExerciseAllReads(dictionary);
  }
  // At least some damaged images must still load, or the reads above never ran.
  EXPECT_GT(loaded_count, 0);
}

// Iterators.

TEST(SingleTrieMutableDictionaryIteratorTest, PairsComeOutPerMatchWithPositions) {
  // Prefix iteration from "ab" hands out key-side records run by run, each with its position in
  // that run.
  std::unique_ptr<SingleTrieMutableDictionary> dictionary = MakeEmptySingleTrie(Options());
  for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
           {"ab", "x"}, {"ab", "y"}, {"ab", "z"}, {"abc", "w"}, {"q", "ab"}}) {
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
    seen.emplace_back(key + ":" + value, (id >> 32) & 0x1FF);
  }
  // "ab" is also the value of (q, ab): that record is passed over.
  EXPECT_THAT(seen, ElementsAre(Pair("ab:x", 0u), Pair("ab:y", 1u), Pair("ab:z", 2u),
                                Pair("abc:w", 0u)));
  // After Reset no node is current, so no payload is available until the next Push.
  it->Reset();
  MemoryChunk payload;
  EXPECT_FALSE(it->GetKeyValuePayload(&payload));
  ASSERT_TRUE(it->Push("abc"));
  EXPECT_TRUE(it->GetKeyValuePayload(&payload));
  // Popping back past "abc" leaves no current node, so the payload lookup fails again.
  it->Pop();
  EXPECT_FALSE(it->GetKeyValuePayload(&payload));
}

// An edge with every start and continue flag set, keeping the default weight.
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

// One result of a breadth-first search: the pair and the ranking score it was handed out with.
struct Found {
  std::string key;
  std::string value;
  float score;
};

// Feeds the single-letter edges "a" and "b" at position 0-1, prepares position 1, and collects
// every pair, checking that the value payload comes back empty even when the chunk held data and
// that each entry id maps back to the same key.
std::vector<Found> Search(const SingleTrieMutableDictionary& dictionary,
                          const DictionaryInterface::BFSIteratorOptions& options) {
  std::vector<Found> found;
  BFSIterator it(dictionary.GetBFSKeyIterator(options));
  EXPECT_NE(it, nullptr);
  it->Add(Edge(0, 1, "a"));
  it->Add(Edge(0, 1, "b"));
  it->PrepareEntries(1);
  for (; !it->Done(); it->Next()) {
    Found result;
    EXPECT_TRUE(it->GetKey(&result.key));
    EXPECT_TRUE(it->GetValue(&result.value));
    MemoryChunk payload = ChunkOf("junk");
    EXPECT_TRUE(it->GetValuePayload(&payload));
    EXPECT_EQ(payload.GetSize(), 0u);
    uint64_t id = 0;
    EXPECT_TRUE(it->GetEntryId(&id));
    std::string key;
    EXPECT_TRUE(dictionary.GetKey(id, &key));
    EXPECT_EQ(key, result.key) << "the entry id names the pair handed out";
    result.score = it->GetRankingScore();
    found.push_back(result);
  }
  return found;
}

// With a score function the search merges the runs of all matched keys, each in its own order,
// always taking the best-scoring head: heads ax:2 and bx:3 give bx first, then ax:2 against by:1
// gives ax, then ay:5, then by:1.
TEST(SingleTrieMutableDictionaryIteratorTest, MergedSearchRanksRecordsAcrossKeys) {
  std::unique_ptr<SingleTrieMutableDictionary> dictionary = MakeEmptySingleTrie(Options());
  ASSERT_TRUE(AddPair(dictionary.get(), "a", "x", 2));
  ASSERT_TRUE(AddPair(dictionary.get(), "a", "y", 5));
  ASSERT_TRUE(AddPair(dictionary.get(), "b", "x", 3));
  ASSERT_TRUE(AddPair(dictionary.get(), "b", "y", 1));
  // In a's run the record (z, a) is value-side for "a", so its score of 100 never appears.
  ASSERT_TRUE(AddPair(dictionary.get(), "z", "a", 100));  // "a" only as a value

  DictionaryInterface::BFSIteratorOptions options;
  options.score_function = [](const MemoryChunk& key_value_payload, const MemoryChunk& value) {
    EXPECT_EQ(value.GetSize(), 0u);
    return static_cast<float>(CountOf(key_value_payload));
  };
  std::vector<std::string> order;
  for (const Found& found : Search(*dictionary, options)) {
    order.push_back(absl::StrCat(found.key, found.value, ":", found.score));
  }
  EXPECT_THAT(order, ElementsAre("bx:3", "ax:2", "ay:5", "by:1"));

  order.clear();
  for (const Found& found : Search(*dictionary, {})) {
    order.push_back(absl::StrCat(found.key, found.value, ":", found.score));
  }
  // Without a score function each key's run comes out in turn, with score 0.
  EXPECT_THAT(order, ElementsAre("ax:0", "ay:0", "bx:0", "by:0")) << "the plain iterator";
}

// After "ab" is prepared at position 2, adding an edge that ends at 2 drops the prepared run, so
// its payload is gone; an edge ending at 3 leaves it available.
TEST(SingleTrieMutableDictionaryIteratorTest, BreadthFirstEarlyEdgesDropTheRun) {
  std::unique_ptr<SingleTrieMutableDictionary> dictionary = MakeEmptySingleTrie(Options());
  ASSERT_TRUE(AddPair(dictionary.get(), "ab", "x", 1));
  MemoryChunk payload;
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

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
