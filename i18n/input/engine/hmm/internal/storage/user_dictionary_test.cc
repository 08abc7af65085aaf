/*
 * Checks both UserDictionary kinds, made by DataModelFactory from a type name, and also checks the
 * two payload encoders and the day counter. Fixtures build file images from (key, value, count, …)
 * pairs under a chosen header version. The tests load those images, then query scores, iterate,
 * edit, persist and reload, and compare the results with plain values. ImageOf, Traversed and
 * Level turn dictionary state into strings, tuples and ints so gMock matchers can compare them
 * directly. Persisted headers are checked as the first 16 bytes of the image against HeaderOf.
 */
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/status/status.h"
#include "absl/time/time.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/payload_encoder.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "testing/mutable_dictionary_fixtures.h"
#include "testing/scoped_log_collector.h"
#include "testing/user_dictionary_fixtures.h"
#include "util/time/simulated_clock.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::mutable_dictionary_testing::ChunkOf;
using ::mutable_dictionary_testing::StringOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;
using ::user_dictionary_testing::FileOf;
using ::user_dictionary_testing::FileOptions;
using ::user_dictionary_testing::HeaderOf;
using ::user_dictionary_testing::Pair;

using IteratorPtr = std::unique_ptr<DictionaryInterface::Iterator, DictionaryObjectDeleter>;

// Persists into an in-memory chunk and returns its bytes. A failed Persist returns a marker string
// instead, so any later size or header comparison fails with readable output.
std::string ImageOf(const UserDictionary& dictionary) {
  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  if (!dictionary.Persist(&persister)) return "persist failed";
  return StringOf(image);
}

// The (key, value, count, entry type) of every pair that Traverse shows.
std::vector<std::tuple<std::string, std::string, int, int>> Traversed(
    const UserDictionary& dictionary) {
  std::vector<std::tuple<std::string, std::string, int, int>> pairs;
  std::unique_ptr<UserDictionary::TraverseIterator, DictionaryObjectDeleter> it(
      dictionary.Traverse());
  // Traverse returns null for an empty dictionary, as the fresh-dictionary test expects, so the
  // null check lets an empty dictionary give an empty list.
  for (; it != nullptr && !it->Done(); it->Next()) {
    UserDictionary::Entry entry;
    EXPECT_TRUE(it->GetEntry(&entry));
    pairs.emplace_back(entry.key, entry.value, entry.count, entry.entry_type);
  }
  return pairs;
}

// The payload byte of a 1-byte score, or -1.
int Level(const MemoryChunk& payload) {
  // Any payload that is not exactly one byte maps to -1, so a size mismatch shows up as a wrong
  // level rather than a read past the data.
  return payload.GetSize() == 1 ? static_cast<uint8_t>(payload.GetConstBasePointer()[0]) : -1;
}

class UserDictionaryTest : public ::testing::TestWithParam<const char*> {
 protected:
  // The cast yields null if the factory builds something that is not a UserDictionary. The
  // EXPECT_NE only catches a null model.
  std::unique_ptr<UserDictionary> Make() const {
    std::unique_ptr<DataModelInterface> model(DataModelFactory::CreateByTypeName(GetParam()));
    EXPECT_NE(model, nullptr);
    return std::unique_ptr<UserDictionary>(dynamic_cast<UserDictionary*>(model.release()));
  }
  // The single-trie flag is carried into FileOptions so each fixture file matches the layout of
  // the kind under test.
  bool single_trie() const { return std::string(GetParam()) == "SingleTrieUserDictionary"; }
  // Defaults to 3.1, the header a fresh dictionary persists with.
  FileOptions File(uint32_t major = 3, uint32_t minor = 1) const {
    FileOptions file;
    file.major = major;
    file.minor = minor;
    file.single_trie = single_trie();
    return file;
  }
  // A dictionary loaded from a file of `pairs`.
  std::unique_ptr<UserDictionary> Load(const std::vector<Pair>& pairs, const FileOptions& file) {
    std::unique_ptr<UserDictionary> dictionary = Make();
    const std::string bytes = FileOf(pairs, file);
    // A valid fixture must be consumed completely: the byte count used has to equal the image
    // size.
    absl::StatusOr<size_t> used = dictionary->TryLoadFromMemoryChunk(ChunkOf(bytes));
    EXPECT_TRUE(used.ok()) << used.status();
    if (used.ok()) {
      EXPECT_EQ(*used, bytes.size());
    }
    return dictionary;
  }
};

// Each TEST_P runs once for each of the two type names.
INSTANTIATE_TEST_SUITE_P(BothKinds, UserDictionaryTest,
                         ::testing::Values("DoubleTrieUserDictionary", "SingleTrieUserDictionary"));

// An empty dictionary reports no entries and no version.
TEST_P(UserDictionaryTest, FreshDictionaryHasNoVersionAndPersistsAsLatest) {
  std::unique_ptr<UserDictionary> dictionary = Make();
  EXPECT_EQ(dictionary->Size(), 0u);
  EXPECT_EQ(dictionary->Traverse(), nullptr);
  // Only the token category is set in the load option; it must survive a persist and reload.
  proto::LoadOption option;
  option.set_token_category(3);
  absl::StatusOr<size_t> used =
      dictionary->LoadFromMemoryChunk(MemoryChunk(), option.SerializeAsString());
  ASSERT_TRUE(used.ok()) << used.status();
  EXPECT_EQ(*used, dictionary->GetSerializedSizeInBytes());
  // The version stays empty until a file supplies one; only the reloaded copy reports "3.1".
  EXPECT_EQ(dictionary->GetVersion(), "");
  EXPECT_EQ(dictionary->GetDictionaryCount(), 0);
  EXPECT_EQ(dictionary->GetSupportedTokenCategory(), 3);

  const std::string image = ImageOf(*dictionary);
  EXPECT_EQ(image.size(), dictionary->GetSerializedSizeInBytes());
  EXPECT_EQ(image.substr(0, 16), HeaderOf(3, 1));

  std::unique_ptr<UserDictionary> reloaded = Make();
  absl::StatusOr<size_t> reread = reloaded->TryLoadFromMemoryChunk(ChunkOf(image));
  ASSERT_TRUE(reread.ok()) << reread.status();
  EXPECT_EQ(*reread, image.size());
  EXPECT_EQ(reloaded->GetVersion(), "3.1");
  EXPECT_EQ(reloaded->GetSupportedTokenCategory(), 3);
}

// With a stored dictionary count of 0 no score can be formed, so payload queries fail both through
// the iterator and by entry id.
TEST_P(UserDictionaryTest, ScoreQueriesFailWithoutADictionaryCount) {
  FileOptions file = File();
  file.dictionary_count = 0;
  std::unique_ptr<UserDictionary> dictionary = Load({{"ab", "x", 5}}, file);
  dictionary->set_base_count(100);
  IteratorPtr it(dictionary->GetKeyIterator(DictionaryInterface::EXACT_MATCH));
  ASSERT_TRUE(it->Push("ab"));
  ASSERT_FALSE(it->Done());
  MemoryChunk payload;
  EXPECT_FALSE(it->GetKeyValuePayload(&payload));
  uint64_t id = 0;
  ASSERT_TRUE(it->GetEntryId(&id));
  EXPECT_FALSE(dictionary->GetKeyValuePayload(id, &payload));
}

TEST_P(UserDictionaryTest, ScoreIsTheQuantisedNegativeLogOfTheShare) {
  FileOptions file = File();
  file.dictionary_count = 100;
  std::unique_ptr<UserDictionary> dictionary = Load({{"ab", "x", 50}}, file);
  dictionary->set_base_count(100);
  IteratorPtr it(dictionary->GetKeyIterator(DictionaryInterface::EXACT_MATCH));
  ASSERT_TRUE(it->Push("ab"));
  MemoryChunk payload;
  ASSERT_TRUE(it->GetKeyValuePayload(&payload));
  // p = 50 / 200: -ln 0.25 = 1.386, level round(1.386 / (20 / 255)) = 18.
  EXPECT_EQ(Level(payload), 18);
  uint64_t id = 0;
  ASSERT_TRUE(it->GetEntryId(&id));
  ASSERT_TRUE(dictionary->GetKeyValuePayload(id, &payload));
  EXPECT_EQ(Level(payload), 18);
  // Without the base count p = 0.5: level round(0.693 / 0.0784) = 9.
  dictionary->set_base_count(0);
  ASSERT_TRUE(it->GetKeyValuePayload(&payload));
  EXPECT_EQ(Level(payload), 9);

  // Value scores come from a separate path. The value iterator refuses key-value payloads and
  // returns a 4-byte level. Here base count is 0 again, so x's only pair gives 50 / 100 and level
  // 9.
  IteratorPtr values(dictionary->GetValueIterator(DictionaryInterface::EXACT_MATCH));
  ASSERT_TRUE(values->Push("x"));
  ASSERT_FALSE(values->Done());
  EXPECT_FALSE(values->GetKeyValuePayload(&payload));
  ASSERT_TRUE(values->GetValuePayload(&payload));
  ASSERT_EQ(payload.GetSize(), 4u);
  uint32_t level = 0;
  std::memcpy(&level, payload.GetConstBasePointer(), 4);
  EXPECT_EQ(level, 9u);
}

TEST_P(UserDictionaryTest, EditsKeepAStoredDictionaryCountInRange) {
  // The file's count is taken as stored; an edit moves it without wrapping and never below 0.
  const struct {
    int64_t stored;
    int64_t after_adding_two;
  } kCases[] = {
      {std::numeric_limits<int64_t>::max() - 1, std::numeric_limits<int64_t>::max()},
      {-40, 0},
      {std::numeric_limits<int64_t>::min(), 0},
  };
  // Worked cases: max - 1 + 2 saturates at max. -40 + 2 would be -38 and is clamped to 0. min + 2
  // is also clamped to 0.
  for (const auto& c : kCases) {
    FileOptions file = File();
    file.dictionary_count = c.stored;
    std::unique_ptr<UserDictionary> dictionary = Load({{"ab", "x", 5}}, file);
    EXPECT_EQ(dictionary->GetDictionaryCount(), c.stored);
    ASSERT_TRUE(dictionary->AddCount("ab", "x", 2, false, false, 0));
    EXPECT_EQ(dictionary->GetDictionaryCount(), c.after_adding_two) << c.stored;
  }
}

// Only digits of the form major.minor are taken. An empty text is accepted and gives the latest
// version, 3.1.
TEST_P(UserDictionaryTest, SetVersionTakesMajorDotMinorOnce) {
  struct Case {
    std::string text;
    bool accepted;
    std::string version;
  };
  for (const Case& c : std::vector<Case>{{"", true, "3.1"},
                                         {"2.7", true, "2.7"},
                                         {"3", false, ""},
                                         {"3.1.2", false, ""},
                                         {"a.b", false, ""},
                                         {"3.", false, ""}}) {
    std::unique_ptr<UserDictionary> dictionary = Make();
    ASSERT_TRUE(dictionary->LoadFromMemoryChunk(MemoryChunk(), "").ok());
    testing_util::ScopedLogCollector log;
    // A refused text leaves the version empty and logs exactly one error quoting the text.
    EXPECT_EQ(dictionary->SetVersion(c.text), c.accepted) << "'" << c.text << "'";
    EXPECT_EQ(dictionary->GetVersion(), c.version) << "'" << c.text << "'";
    if (!c.accepted) {
      EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                  ElementsAre("Unsupported version format. Expect '[major version].[minor "
                              "version]' but get " +
                              c.text));
    } else {
      // Once a version is set, any later SetVersion fails and leaves the version unchanged.
      EXPECT_FALSE(dictionary->SetVersion("1.0"));
      EXPECT_EQ(dictionary->GetVersion(), c.version);
    }
  }
}

// A single flipped bit in the first byte and a header claiming major 4 are refused with the same
// status and log line. In both cases the dictionary stays empty.
TEST_P(UserDictionaryTest, HeaderWithABadChecksumOrAFutureMajorIsRefused) {
  std::string bytes = FileOf({{"ab", "x", 1}}, File());
  std::string bad_checksum = bytes;
  bad_checksum[0] ^= 1;
  std::string future = bytes;
  future.replace(0, 16, HeaderOf(4, 0));
  for (const std::string& file : {bad_checksum, future}) {
    std::unique_ptr<UserDictionary> dictionary = Make();
    testing_util::ScopedLogCollector log;
    absl::StatusOr<size_t> used = dictionary->TryLoadFromMemoryChunk(ChunkOf(file));
    EXPECT_EQ(used.status(), absl::InternalError("Unsupported header version."));
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                ElementsAre(HasSubstr("The header versions are unsupported.major: ")));
    EXPECT_EQ(dictionary->Size(), 0u);
  }
}

// Each bad input must fail with its own status and leave the dictionary holding the pair loaded
// before it.
TEST_P(UserDictionaryTest, LoadErrorsKeepThePreviousContents) {
  const std::string good = FileOf({{"ab", "x", 1}}, File());
  struct Case {
    std::string bytes;
    std::string status;
  };
  // The cuts fall at 10 bytes (inside the 16-byte header) and at 20 bytes (header complete, meta
  // data cut). One input drops the last 8 bytes of the trie data. The last is a valid header
  // followed by 8 0xff bytes.
  for (const Case& c : std::vector<Case>{
           {good.substr(0, 10), "Failed to read header."},
           {good.substr(0, 20), "Failed to read meta_data."},
           {good.substr(0, good.size() - 8), "Failed to load mutable dictionary."},
           {HeaderOf(3, 1) + std::string(8, '\xff'), "Failed to read meta_data."}}) {
    std::unique_ptr<UserDictionary> dictionary = Load({{"cd", "y", 2}}, File());
    absl::StatusOr<size_t> used = dictionary->TryLoadFromMemoryChunk(ChunkOf(c.bytes));
    EXPECT_EQ(used.status(), absl::InternalError(c.status));
    // A user's file that does not load is an error, never a fresh dictionary.
    EXPECT_EQ(dictionary->LoadFromMemoryChunk(ChunkOf(c.bytes), "").status(),
              absl::InternalError(c.status));
    EXPECT_THAT(Traversed(*dictionary), ElementsAre(std::make_tuple("cd", "y", 2, 0)));
  }
  std::unique_ptr<UserDictionary> dictionary = Make();
  EXPECT_EQ(dictionary->TryLoadFromMemoryChunk(MemoryChunk()).status(),
            absl::InternalError("Empty chunk."));
}

// For files with major 2, the property payload comes through only when the minor is nonzero. With
// minor 0 the output chunk is overwritten with an empty payload, not left as "old".
TEST_P(UserDictionaryTest, LegacyMetaDataBringsThePropertyPayloadOnlyWithAMinor) {
  for (uint32_t minor : {0u, 1u}) {
    FileOptions file = File(2, minor);
    file.dictionary_count = 7;
    file.last_sync_time = 99;
    file.property_payload = "props";
    std::unique_ptr<UserDictionary> dictionary = Load({{"ab", "x", 7}}, file);
    EXPECT_EQ(dictionary->GetVersion(), "2." + std::to_string(minor));
    EXPECT_EQ(dictionary->GetDictionaryCount(), 7);
    EXPECT_EQ(dictionary->GetLastSyncTime(), 99u);
    MemoryChunk payload = ChunkOf("old");
    EXPECT_TRUE(dictionary->GetPropertyPayload(&payload));
    EXPECT_EQ(StringOf(payload), minor == 0 ? "" : "props") << "minor " << minor;
  }
}

// Files with majors 0, 1 and 2 must load with all their entries and persist under the 3.1 header.
// The reloaded copy must match the original pair for pair.
TEST_P(UserDictionaryTest, PersistedLegacyFilesReloadWithTheirEntries) {
  const std::vector<Pair> pairs = {{"ab", "x", 4}, {"ab", "y", 3, 0, /*all_primary=*/false},
                                   {"cd", "z", 2}};
  for (uint32_t major : {0u, 1u, 2u}) {
    FileOptions file = File(major, 1);
    file.dictionary_count = 6;
    file.property_payload = "p";
    std::unique_ptr<UserDictionary> dictionary = Load(pairs, file);
    // The 1.0 encoder reads a pair that is not all-primary as type 2.
    const int second_type = major <= 1 ? 2 : 0;
    const auto expected = UnorderedElementsAre(std::make_tuple("ab", "x", 4, 0),
                                               std::make_tuple("ab", "y", 3, second_type),
                                               std::make_tuple("cd", "z", 2, 0));
    EXPECT_THAT(Traversed(*dictionary), expected) << "major " << major;

    const std::string image = ImageOf(*dictionary);
    EXPECT_EQ(image.substr(0, 16), HeaderOf(3, 1));
    std::unique_ptr<UserDictionary> reloaded = Make();
    absl::StatusOr<size_t> used = reloaded->TryLoadFromMemoryChunk(ChunkOf(image));
    ASSERT_TRUE(used.ok()) << "major " << major << ": " << used.status();
    EXPECT_THAT(Traversed(*reloaded), expected) << "major " << major;
    EXPECT_EQ(reloaded->GetDictionaryCount(), 6);
    MemoryChunk payload;
    reloaded->GetPropertyPayload(&payload);
    // A major-0 file yields no property payload even though the fixture wrote one.
    EXPECT_EQ(StringOf(payload), major == 0 ? "" : "p");
  }
}

// A pair with count 0 is a tombstone. Traverse still lists it, but the key, value and grouped
// iterators skip it.
TEST_P(UserDictionaryTest, TombstonesAreHiddenByTheIteratorsButNotByTraverse) {
  FileOptions file = File();
  file.dictionary_count = 10;
  std::unique_ptr<UserDictionary> dictionary =
      Load({{"ab", "x", 0}, {"ab", "y", 5}, {"ac", "x", 0}, {"cd", "z", 0}, {"ce", "z", 3}}, file);
  EXPECT_THAT(Traversed(*dictionary), UnorderedElementsAre(std::make_tuple("ab", "x", 0, 0),
                                                           std::make_tuple("ab", "y", 5, 0),
                                                           std::make_tuple("ac", "x", 0, 0),
                                                           std::make_tuple("cd", "z", 0, 0),
                                                           std::make_tuple("ce", "z", 3, 0)));
  std::vector<std::string> shown;
  IteratorPtr keys(dictionary->GetKeyIterator(DictionaryInterface::PREFIX_MATCH));
  ASSERT_TRUE(keys->Push(""));
  for (; !keys->Done(); keys->Next()) {
    std::string key;
    std::string value;
    ASSERT_TRUE(keys->GetKey(&key) && keys->GetValue(&value));
    shown.push_back(key + ":" + value);
  }
  // The x pairs both have count 0, so value x vanishes entirely. Value z keeps only its ce pair.
  EXPECT_THAT(shown, UnorderedElementsAre("ab:y", "ce:z"));

  shown.clear();
  IteratorPtr values(dictionary->GetValueIterator(DictionaryInterface::PREFIX_MATCH));
  ASSERT_TRUE(values->Push(""));
  for (; !values->Done(); values->Next()) {
    std::string value;
    ASSERT_TRUE(values->GetValue(&value));
    shown.push_back(value);
  }
  EXPECT_THAT(shown, UnorderedElementsAre("y", "z"));

  shown.clear();
  IteratorPtr grouped(
      dictionary->GetTraverseByEntryValueIterator(DictionaryInterface::PREFIX_MATCH));
  ASSERT_TRUE(grouped->Push(""));
  for (; !grouped->Done(); grouped->Next()) {
    std::string key;
    std::string value;
    ASSERT_TRUE(grouped->GetKey(&key) && grouped->GetValue(&value));
    shown.push_back(key + ":" + value);
  }
  EXPECT_THAT(shown, UnorderedElementsAre("ab:y", "ce:z"));
  // The grouped iterator lists entries but does not compute payloads. Each payload call fails and
  // logs once.
  testing_util::ScopedLogCollector log;
  MemoryChunk payload;
  grouped->Reset();
  ASSERT_TRUE(grouped->Push("y"));
  EXPECT_FALSE(grouped->GetKeyValuePayload(&payload));
  EXPECT_FALSE(grouped->GetValuePayload(&payload));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Not implemented, should not be called.",
                          "Not implemented, should not be called."));
}

// A value's score sums the counts of its pairs over the dictionary count. A value with any type-2
// pair has no payload by id.
TEST_P(UserDictionaryTest, ValueScoresSumTheValuesPairsAndRefuseTypeTwo) {
  FileOptions file = File();
  file.dictionary_count = 40;
  std::unique_ptr<UserDictionary> dictionary = Load(
      {{"ab", "x", 4}, {"cd", "x", 6}, {"ab", "y", 10}, {"ef", "y", 1, /*entry_type=*/2}}, file);
  std::map<std::string, uint32_t> levels;
  IteratorPtr values(dictionary->GetValueIterator(DictionaryInterface::PREFIX_MATCH));
  ASSERT_TRUE(values->Push(""));
  for (; !values->Done(); values->Next()) {
    std::string value;
    MemoryChunk payload;
    ASSERT_TRUE(values->GetValue(&value));
    ASSERT_TRUE(values->GetValuePayload(&payload));
    ASSERT_EQ(payload.GetSize(), 4u);
    std::memcpy(&levels[value], payload.GetConstBasePointer(), 4);
  }
  // x: 10 / 40 -> -ln 0.25 = 1.386 (18); y: 10 / 40 as well, its type-2 pair not counted.
  EXPECT_THAT(levels, UnorderedElementsAre(std::make_pair("x", 18u), std::make_pair("y", 18u)));

  // By id: x sums its pairs; y has a type-2 pair and no value payload.
  for (const auto& [value, has_payload] :
       std::vector<std::pair<std::string, bool>>{{"x", true}, {"y", false}}) {
    IteratorPtr it(dictionary->GetValueIterator(DictionaryInterface::EXACT_MATCH));
    ASSERT_TRUE(it->Push(value));
    uint64_t id = 0;
    ASSERT_TRUE(it->GetEntryId(&id));
    MemoryChunk payload;
    // Only the low 32 bits of the iterator id are passed for x and y. The same id with bit 47 set
    // is refused.
    EXPECT_EQ(dictionary->GetValuePayload(id & 0xFFFFFFFFu, &payload), has_payload) << value;
    EXPECT_FALSE(dictionary->GetValuePayload(id | uint64_t{1} << 47, &payload));
  }
}

// Two edges, "a" over positions 0–1 and "b" over 1–2, spell "ab". PrepareEntries(2) gathers the
// entries ending at position 2.
TEST_P(UserDictionaryTest, BreadthFirstKeyIteratorHidesTombstones) {
  FileOptions file = File();
  file.dictionary_count = 10;
  std::unique_ptr<UserDictionary> dictionary =
      Load({{"ab", "x", 0}, {"ab", "y", 5}, {"ab", "z", 0}}, file);
  std::unique_ptr<DictionaryInterface::BFSIterator, DictionaryObjectDeleter> it(
      dictionary->GetBFSKeyIterator({}));
  ASSERT_NE(it, nullptr);
  for (int i = 0; i < 2; ++i) {
    BFSIteratorInput edge;
    edge.start = i;
    edge.end = i + 1;
    edge.text = i == 0 ? "a" : "b";
    edge.can_start = edge.can_continue = edge.continuable = true;
    it->Add(edge);
  }
  it->PrepareEntries(2);
  std::vector<std::string> values;
  for (; !it->Done(); it->Next()) {
    std::string value;
    MemoryChunk payload;
    ASSERT_TRUE(it->GetValue(&value));
    EXPECT_TRUE(it->GetKeyValuePayload(&payload));
    EXPECT_EQ(it->GetRankingScore(), 0);
    values.push_back(value);
  }
  // Only y, with count 5, remains; x and z have count 0 and are hidden.
  EXPECT_THAT(values, ElementsAre("y"));
}

// A stored minor is kept under major 3, so a 3.0 file persists as 3.0.
TEST_P(UserDictionaryTest, PersistKeepsAStoredMinorUnderMajorThree) {
  std::unique_ptr<UserDictionary> dictionary = Load({{"ab", "x", 1}}, File(3, 0));
  EXPECT_EQ(dictionary->GetVersion(), "3.0");
  EXPECT_EQ(ImageOf(*dictionary).substr(0, 16), HeaderOf(3, 0));

  std::unique_ptr<UserDictionary> versioned = Make();
  ASSERT_TRUE(versioned->LoadFromMemoryChunk(MemoryChunk(), "").ok());
  // A set version of 2.5 persists with major 3 and minor 5, and that image loads again.
  ASSERT_TRUE(versioned->SetVersion("2.5"));
  const std::string image = ImageOf(*versioned);
  EXPECT_EQ(image.substr(0, 16), HeaderOf(3, 5));
  EXPECT_TRUE(Make()->TryLoadFromMemoryChunk(ChunkOf(image)).ok());
}

// V21 clamps counts to 134217727 (2^27 - 1); V10 clamps them to 1073741823 (2^30 - 1). Each case
// lists the input count and what each encoder reads back.
TEST(PayloadEncoderTest, FieldsRoundTripAndCountsAreClamped) {
  struct Case {
    int count;
    int v21_count;
    int v10_count;
  };
  const PayloadEncoderV21 v21;
  const PayloadEncoderV10 v10;
  for (const Case& c : std::vector<Case>{{5, 5, 5},
                                         {134217727, 134217727, 134217727},
                                         {134217728, 134217727, 134217728},
                                         {2000000000, 134217727, 1073741823}}) {
    MemoryChunk payload;
    // Arguments follow the read order: count, modified, primary, target, day, type. V21 keeps
    // every field in 6 bytes.
    ASSERT_TRUE(v21.WriteToPayload(c.count, true, false, true, 513, 1, &payload));
    ASSERT_EQ(payload.GetSize(), 6u);
    int count = 0;
    bool modified = false;
    bool primary = true;
    bool target = false;
    uint16_t day = 0;
    int type = 0;
    ASSERT_TRUE(v21.FromPayload(payload, &count, &modified, &primary, &target, &day, &type));
    EXPECT_EQ(count, c.v21_count);
    EXPECT_TRUE(modified);
    EXPECT_FALSE(primary);
    EXPECT_TRUE(target);
    EXPECT_EQ(day, 513);
    EXPECT_EQ(type, 1);

    // V10 does not keep the target flag, and it reads a pair written as not primary as type 2.
    ASSERT_TRUE(v10.WriteToPayload(c.count, false, false, true, 7, 0, &payload));
    ASSERT_TRUE(v10.FromPayload(payload, &count, &modified, &primary, &target, &day, &type));
    EXPECT_EQ(count, c.v10_count);
    EXPECT_FALSE(target);
    EXPECT_EQ(type, 2);  // not all-primary
  }
  // A 4-byte payload yields its count when only the count is asked for. Asking for the day as well
  // makes the read fail.
  MemoryChunk word = ChunkOf(std::string("\x05\x00\x00\x00", 4));
  int count = 0;
  uint16_t day = 0;
  EXPECT_TRUE(v21.FromPayload(word, &count, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(count, 5);
  EXPECT_FALSE(v21.FromPayload(word, &count, nullptr, nullptr, nullptr, &day, nullptr));
  // Writing to a null payload fails.
  EXPECT_FALSE(v21.WriteToPayload(1, false, false, false, 0, 0, nullptr));
}

// The day is whole days since the Unix epoch, modulo 65536. For example, 3 days and 5 seconds
// gives 3, and 65538 days gives 2.
TEST(UserDictionaryDayTest, DaysCountFromTheEpochModulo65536) {
  util::SimulatedClock clock(absl::FromUnixSeconds(86400 * 3 + 5));
  EXPECT_EQ(UserDictionary::GetCurrentDay(&clock), 3);
  clock.SetTime(absl::FromUnixSeconds(int64_t{86400} * (65536 + 2)));
  EXPECT_EQ(UserDictionary::GetCurrentDay(&clock), 2);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
