/*
 * Tests the factory on a fresh instance per test: engine creation before and after its settings
 * are enrolled, the migration decision over the combinations of setting and dictionary versions, a
 * full migration checked by reloading the persisted image, and the isolation of a self-owned
 * accessor. The fixture helpers enrol the pieces each test needs into the factory's own managers:
 * a token dictionary with its setting, a user dictionary image of a given version, and raw or
 * serialized version settings.
 */
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_factory.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/decoder/hmm_engine_interface.h"
#include "i18n/input/engine/hmm/internal/decoder/scored_input.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/user_dictionary.h"
#include "i18n/input/engine/hmm/public/data_model_interface.h"
#include "i18n/input/engine/lib/internal/memory_chunk.h"
#include "i18n/input/engine/lib/internal/storage_persister.h"
#include "i18n/input/engine/lib/internal/string_utils.h"
#include "testing/key_generator_fixtures.h"
#include "testing/scoped_log_collector.h"
#include "testing/token_dictionary_manager_fixtures.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::Contains;
using ::testing::UnorderedElementsAre;
using ::testing_util::ScopedLogCollector;

constexpr char kEngine[] = "ko-en";
constexpr char kUser[] = "default_user_id";
constexpr char kDataId[] = "user_dictionary";
// The type name DataModelFactory uses to build the user dictionary, both for enrolled images and
// for reloading migrated ones.
constexpr char kUserDictionaryClass[] = "DoubleTrieUserDictionary";

// Serializes a freshly initialised, empty user dictionary, stamped with `version` unless that is
// empty. If the type cannot be created or initialised, the returned chunk stays empty.
MemoryChunk EmptyUserDictionaryImage(const std::string& version) {
  std::unique_ptr<DataModelInterface> model(
      DataModelFactory::CreateByTypeName(kUserDictionaryClass));
  auto* dictionary = dynamic_cast<UserDictionary*>(model.get());
  MemoryChunk image;
  if (dictionary == nullptr || !dictionary->Initialize(proto::LoadOption())) return image;
  if (!version.empty()) dictionary->SetVersion(version);
  MemoryChunkStoragePersister persister(&image);
  dictionary->Persist(&persister);
  return image;
}

class HmmEngineFactoryTest : public ::testing::Test {
 protected:
  // A token dictionary of the syllables, named by the token-dictionary setting of `engine_id`.
  void EnrollTokens(const std::string& engine_id) {
    std::vector<token_dictionary_testing::TokenEntry> tokens;
    for (const auto& [text, id] : key_generator_testing::Syllables()) {
      tokens.push_back({string_utils::ReverseUTF8String(text), id});
    }
    ASSERT_TRUE(token_dictionary_testing::EnrollTrieTokenDictionary(
        factory_.GetDataManager(), "tokens", tokens, 0, key_generator_testing::kLanguage));
    proto::TokenDictionaryDataSetting setting;
    setting.add_data_id("tokens");
    ASSERT_TRUE(factory_.GetSettingManager()->EnrollSetting(
        engine_id, kUser, proto::TOKEN_DICTIONARY_DATA_SETTING, setting.SerializeAsString()));
  }
  // Enrolling again under kDataId replaces the dictionary the factory reads there.
  void EnrollUserDictionary(const std::string& version) {
    ASSERT_TRUE(factory_.GetDataManager()->EnrollData(
        kDataId, DataInfo(proto::USER_DICTIONARY_DATA, EmptyUserDictionaryImage(version))));
  }
  // Takes raw bytes, so tests can enrol a setting that does not parse; later calls overwrite
  // earlier ones.
  void EnrollVersionSetting(const std::string& bytes) {
    ASSERT_TRUE(
        factory_.GetSettingManager()->EnrollSetting(kEngine, kUser, proto::VERSION_SETTING, bytes));
  }
  static std::string VersionSettingOf(const std::string& version) {
    proto::VersionSetting setting;
    setting.set_version(version);
    return setting.SerializeAsString();
  }
  bool ShouldMigrate() { return factory_.ShouldMigrateUserDictionary(kEngine, kUser, kDataId); }

  HmmEngineFactory factory_;
};

TEST_F(HmmEngineFactoryTest, CreatedEnginesAreInitialisedWithWhatIsEnrolled) {
  {
    ScopedLogCollector log;
    std::unique_ptr<HmmEngineInterface> engine = factory_.CreateEngine(kEngine, kUser);
    ASSERT_NE(engine, nullptr);
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                Contains("Engine not initialized. Check whether decoder settings are specified "
                         "completely."));
    // Without a decoder setting the engine refuses input with -1.
    EXPECT_EQ(engine->Append({ScoredInput("ga", 0.0f)}, NORMAL_INPUT), -1);
  }
  EnrollTokens(kEngine);
  proto::DecoderSetting setting;
  setting.set_max_input_length(16);
  setting.set_max_input_lattice_in_edges(4);
  setting.mutable_token_decoder_setting()->set_token_decoder_name("TokenDecoder");
  ASSERT_TRUE(factory_.GetSettingManager()->EnrollSetting(kEngine, kUser, proto::DECODER_SETTING,
                                                          setting.SerializeAsString()));
  std::unique_ptr<HmmEngineInterface> engine = factory_.CreateEngine(kEngine, kUser);
  ASSERT_NE(engine, nullptr);
  // The engine created after tokens and a decoder setting are enrolled accepts the same input.
  EXPECT_EQ(engine->Append({ScoredInput("ga", 0.0f)}, NORMAL_INPUT), 1);
}

TEST_F(HmmEngineFactoryTest, WithoutAVersionSettingNothingMigrates) {
  EnrollUserDictionary("3.1");
  EXPECT_FALSE(ShouldMigrate());
}

// The steps depend on their order: each enrolment changes one input of the decision and leaves the
// rest in place.
TEST_F(HmmEngineFactoryTest, MigrateExactlyForAnotherVersion) {
  EnrollVersionSetting(VersionSettingOf("3.1"));
  EXPECT_FALSE(ShouldMigrate()) << "no user dictionary under the data id";
  EnrollUserDictionary("3.1");
  EXPECT_FALSE(ShouldMigrate()) << "equal versions";
  EnrollVersionSetting(VersionSettingOf("3.2"));
  EXPECT_TRUE(ShouldMigrate());
  // An empty version counts as no version, so nothing migrates.
  EnrollVersionSetting(VersionSettingOf(""));
  EXPECT_FALSE(ShouldMigrate()) << "an empty setting version";
}

TEST_F(HmmEngineFactoryTest, ADictionaryWithoutVersionOrOfAnotherKindDoesNotMigrate) {
  EnrollVersionSetting(VersionSettingOf("3.2"));
  // An empty chunk enrols a new dictionary that carries no version.
  ASSERT_TRUE(factory_.GetDataManager()->EnrollData(
      kDataId, DataInfo(proto::USER_DICTIONARY_DATA, MemoryChunk())));  // a new, unversioned one
  EXPECT_FALSE(ShouldMigrate());
  EnrollTokens(kEngine);
  ASSERT_TRUE(factory_.GetDataManager()->IsDataEnrolled("tokens"));
  // "tokens" holds a token dictionary, not a user dictionary, so the answer is false.
  EXPECT_FALSE(factory_.ShouldMigrateUserDictionary(kEngine, kUser, "tokens"));
}

TEST_F(HmmEngineFactoryTest, AnUnparsableVersionSettingCountsAsNone) {
  EnrollUserDictionary("3.1");
  // Bytes that do not parse as a VersionSetting. The failure is logged and treated as no setting.
  EnrollVersionSetting("\xff");
  ScopedLogCollector logs;
  EXPECT_FALSE(ShouldMigrate());
  EXPECT_THAT(logs.texts(absl::LogSeverity::kError),
              Contains(std::string("Failed to parse version setting for accessor: ") + kEngine));
}

TEST_F(HmmEngineFactoryTest, MigrationCarriesADictionaryOverToTheSettingVersion) {
  EnrollTokens(kEngine);
  // Tokens are enrolled both under the plain engine id and under the id GetVersionedEngineID gives
  // for "3.2", the version the target accessor is built for.
  EnrollTokens(SettingManagerInterface::GetVersionedEngineID(kEngine, "3.2"));
  EnrollUserDictionary("3.1");
  {
    std::unique_ptr<MutableDictionaryAccessorInterface> source =
        factory_.CreateDictionaryAccessor(kEngine, kUser, kDataId);
    const int32_t language = key_generator_testing::kLanguage;
    ASSERT_TRUE(source->InsertOrUpdate({"ki", "na"}, {language, language}, "kina", 7, true, true));
    ASSERT_TRUE(source->InsertOrUpdate({"ta"}, {language}, "ta", 3, false, true));
  }
  EnrollVersionSetting(VersionSettingOf("3.2"));
  ASSERT_TRUE(ShouldMigrate());

  MemoryChunk image;
  MemoryChunkStoragePersister persister(&image);
  ASSERT_TRUE(factory_.MigrateUserDictionary(kEngine, kUser, kDataId, &persister));

  std::unique_ptr<DataModelInterface> model(
      DataModelFactory::CreateByTypeName(kUserDictionaryClass));
  auto* migrated = dynamic_cast<UserDictionary*>(model.get());
  ASSERT_NE(migrated, nullptr);
  // Loads the persisted image into a new dictionary of the same type, so the checks read what the
  // persister actually wrote.
  ASSERT_TRUE(migrated->LoadFromMemoryChunk(image, "").ok());
  EXPECT_EQ(migrated->GetVersion(), "3.2");
  EXPECT_EQ(migrated->GetDictionaryCount(), 10);
  std::vector<std::string> values;
  // The iterator comes from Traverse and is released with Destroy.
  UserDictionary::TraverseIterator* it = migrated->Traverse();
  for (; !it->Done(); it->Next()) {
    UserDictionary::Entry entry;
    ASSERT_TRUE(it->GetEntry(&entry));
    values.push_back(entry.value + ":" + std::to_string(entry.count));
  }
  it->Destroy();
  // Both inserted entries arrive with their counts unchanged.
  EXPECT_THAT(values, UnorderedElementsAre("kina:7", "ta:3"));
}

// The two-argument overload builds a private dictionary: edits change its size, but nothing is
// enrolled under kDataId.
TEST_F(HmmEngineFactoryTest, AnAccessorOfItsOwnStartsEmpty) {
  EnrollTokens(kEngine);
  std::unique_ptr<MutableDictionaryAccessorInterface> accessor =
      factory_.CreateDictionaryAccessor(kEngine, kUser);
  EXPECT_EQ(accessor->GetDictionarySize(), 0u);
  EXPECT_TRUE(
      accessor->InsertOrUpdate({"ka"}, {key_generator_testing::kLanguage}, "ka", 1, true, true));
  EXPECT_EQ(accessor->GetDictionarySize(), 1u);
  // Nothing reaches the data manager.
  EXPECT_FALSE(factory_.GetDataManager()->IsDataEnrolled(kDataId));
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
