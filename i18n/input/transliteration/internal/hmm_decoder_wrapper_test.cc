/*
 * Exercises HmmDecoderWrapper over a Korean fixture model, loaded either from a temporary
 * directory (null provider) or from an in-memory provider keyed by file name. The tests cover
 * registration and lookup through DecoderWrapperInterface::Create and TransliteratorFactory, best
 * and top-k decoding, and inputs with no conversion. They also check each refusal path in
 * AppendModel and the exact log lines it writes. Most failure cases run on both load paths, and
 * some tests mutate a copy of the fixture files to make one step fail.
 */
#include "i18n/input/transliteration/internal/hmm_decoder_wrapper.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/string_view.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/transliteration.pb.h"
#include "i18n/input/transliteration/api/content_provider_interface.h"
#include "i18n/input/transliteration/api/transliterator_factory.h"
#include "testing/hmm_translit_model_fixtures.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace transliteration {
namespace {

using ::hmm_translit_testing::ModelFiles;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing_util::ScopedLogCollector;

namespace hmm_proto = ::i18n_input::engine::hmm::proto;

// Model files held in memory by name.
class FilesProvider : public ContentProviderInterface {
 public:
  // Holds its own copy of the files, so the views GetContent returns stay valid for the provider's
  // lifetime, which covers each wrapper made in these tests.
  explicit FilesProvider(ModelFiles files) : files_(std::move(files)) {}
  absl::string_view GetContent(absl::string_view name) const override {
    auto it = files_.find(std::string(name));
    // An unknown name gives an empty view, which is how the wrapper recognises a missing file or
    // item.
    return it == files_.end() ? absl::string_view() : absl::string_view(it->second);
  }

 private:
  const ModelFiles files_;
};

// Builds a ko→en HMM_DECODER config with binary schemes. An empty `directory` leaves
// model_directory unset, as the provider cases need, and passing "" for `data_scheme_file` selects
// the settings-only path.
proto::TransliteratorConfig Config(const std::string& directory,
                                   const std::string& data_scheme_file = "data_scheme.jpg") {
  proto::TransliteratorConfig config;
  config.set_source_language("ko");
  config.set_target_language("en");
  config.set_transliterator_type(proto::HMM_DECODER);
  proto::HmmDecoderOptions* options = config.mutable_hmm_decoder_options();
  if (!directory.empty()) options->set_model_directory(directory);
  options->set_data_scheme_file(data_scheme_file);
  options->set_data_scheme_file_format("binary");
  options->set_setting_scheme_file("setting_scheme.jpg");
  options->set_setting_scheme_file_format("binary");
  return config;
}

// Takes the files by value, so the fixture's own map is never changed.
ModelFiles WithDataScheme(ModelFiles files, const hmm_proto::DataScheme& scheme) {
  files["data_scheme.jpg"] = scheme.SerializeAsString();
  return files;
}

class HmmDecoderWrapperTest : public ::testing::Test {
 protected:
  std::string WriteDirectory(const ModelFiles& files) {
    const std::string dir =
        hmm_translit_testing::WriteModelDirectory(files, "wrapper", ::testing::TempDir());
    EXPECT_FALSE(dir.empty());
    return dir;
  }

  // Const shared fixture; tests that need changed files copy it first.
  const ModelFiles files_ = hmm_translit_testing::KoreanModelFiles();
};

TEST_F(HmmDecoderWrapperTest, IsRegisteredUnderItsName) {
  EXPECT_TRUE(DecoderWrapperInterfaceRegisterer::Contains("HmmDecoderWrapper"));
  FilesProvider provider(files_);
  std::unique_ptr<DecoderWrapperInterface> wrapper =
      DecoderWrapperInterface::Create(Config(""), &provider);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_NE(dynamic_cast<HmmDecoderWrapper*>(wrapper.get()), nullptr);
}

// Runs through TransliteratorFactory: the model without options is skipped and logged, the factory
// itself is still created, and the pair then has no transliterator.
TEST_F(HmmDecoderWrapperTest, ModelWithoutOptionsIsSkippedByTheFactory) {
  proto::TransliteratorFactoryConfig config;
  proto::TransliteratorConfig* model = config.add_transliterator_config();
  *model = Config("");
  model->clear_hmm_decoder_options();
  ScopedLogCollector logs;
  std::unique_ptr<TransliteratorFactory> factory =
      TransliteratorFactory::Create(config, std::make_unique<FilesProvider>(files_));
  ASSERT_NE(factory, nullptr);
  EXPECT_THAT(logs.texts(),
              Contains("Fail to load the hmm decoder model for the language pair: (ko,en), "
                       "because it doesn't have hmm_decoder_options."));
  proto::TransliteratorOptions options;
  options.set_source_language("ko");
  options.set_target_language("en");
  EXPECT_EQ(factory->CreateTransliterator(options), nullptr);
}

TEST_F(HmmDecoderWrapperTest, DirectoryModelIsEnrolledAndLogged) {
  const std::string dir = WriteDirectory(files_);
  // A null provider selects the disk path, which is the only path that logs the success line
  // checked below.
  HmmDecoderWrapper wrapper(nullptr);
  ScopedLogCollector logs;
  EXPECT_TRUE(wrapper.AppendModel(Config(dir)));
  EXPECT_THAT(logs.texts(),
              Contains("Successfully enrolled hmm decoder transliterator for the language pair: "
                       "(ko,en)."));
  std::unique_ptr<TransliteratorInterface> transliterator =
      wrapper.CreateTransliterator("ko", "en");
  ASSERT_NE(transliterator, nullptr);
  EXPECT_EQ(transliterator->Transliterate("한국"), "han_ guk_");
  EXPECT_EQ(transliterator->Transliterate("서울"), "seo_ ul_");
}

TEST_F(HmmDecoderWrapperTest, ProviderModelIsEnrolledAndDecodes) {
  // Provider path; the config has no directory because the schemes are looked up by bare name.
  FilesProvider provider(files_);
  HmmDecoderWrapper wrapper(&provider);
  ASSERT_TRUE(wrapper.AppendModel(Config("")));
  std::unique_ptr<TransliteratorInterface> transliterator =
      wrapper.CreateTransliterator("ko", "en");
  EXPECT_EQ(transliterator->Transliterate("한국어"), "han_ guk_ eo_");
  // Each call starts from an empty input.
  EXPECT_EQ(transliterator->Transliterate("한국"), "han_ guk_");
}

TEST_F(HmmDecoderWrapperTest, TopKGivesTheBestConversionsFirstWithTheirScores) {
  FilesProvider provider(files_);
  HmmDecoderWrapper wrapper(&provider);
  ASSERT_TRUE(wrapper.AppendModel(Config("")));
  std::unique_ptr<TransliteratorInterface> transliterator =
      wrapper.CreateTransliterator("ko", "en");
  // The fixture gives "가" exactly 5 candidates, so asking for 10 returns all of them.
  const std::vector<Result> all = transliterator->Transliterate("가", 10);
  ASSERT_THAT(all, SizeIs(5));
  const std::vector<Result> top = transliterator->Transliterate("가", 3);
  ASSERT_THAT(top, SizeIs(3));
  EXPECT_EQ(top[0].text, "ga_");
  // The top 3 must be the first 3 of the full list with equal scores, and the scores must not
  // increase down the list.
  for (size_t i = 0; i < top.size(); ++i) {
    EXPECT_EQ(top[i].text, all[i].text) << i;
    EXPECT_FLOAT_EQ(top[i].score, all[i].score) << i;
    if (i > 0) {
      EXPECT_GE(top[i - 1].score, top[i].score) << i;
    }
  }
  EXPECT_EQ(transliterator->Transliterate("가"), "ga_");
  // Both 0 and -1 take the k <= 0 early return.
  EXPECT_THAT(transliterator->Transliterate("가", 0), IsEmpty());
  EXPECT_THAT(transliterator->Transliterate("가", -1), IsEmpty());
}

TEST_F(HmmDecoderWrapperTest, InputsWithoutConversionGiveNothing) {
  FilesProvider provider(files_);
  HmmDecoderWrapper wrapper(&provider);
  ASSERT_TRUE(wrapper.AppendModel(Config("")));
  std::unique_ptr<TransliteratorInterface> transliterator =
      wrapper.CreateTransliterator("ko", "en");
  // Empty input decodes to no candidates on both overloads.
  EXPECT_EQ(transliterator->Transliterate(""), "");
  EXPECT_THAT(transliterator->Transliterate("", 3), IsEmpty());
  // Longer than the decoder setting's 64 input vertices: Append refuses it.
  std::string long_word;
  // 70 syllables, past the engine's input limit.
  for (int i = 0; i < 70; ++i) long_word += "가";
  EXPECT_EQ(transliterator->Transliterate(long_word), "");
  EXPECT_THAT(transliterator->Transliterate(long_word, 3), IsEmpty());
}

TEST_F(HmmDecoderWrapperTest, PairWithoutSettingsGetsATransliteratorWithoutConversions) {
  FilesProvider provider(files_);
  HmmDecoderWrapper wrapper(&provider);
  ASSERT_TRUE(wrapper.AppendModel(Config("")));
  // "zh-en" has no enrolled settings; the transliterator is still made but converts nothing.
  std::unique_ptr<TransliteratorInterface> transliterator =
      wrapper.CreateTransliterator("zh", "en");
  ASSERT_NE(transliterator, nullptr);
  EXPECT_EQ(transliterator->Transliterate("한국"), "");
  EXPECT_THAT(transliterator->Transliterate("한국", 3), IsEmpty());
}

TEST_F(HmmDecoderWrapperTest, EmptyDataSchemeNameEnrolsOnlyTheSettings) {
  // Runs the settings-only case once on each load path; AppendModel must succeed both times.
  for (const bool with_provider : {false, true}) {
    SCOPED_TRACE(with_provider ? "provider" : "directory");
    FilesProvider provider(files_);
    const std::string dir = with_provider ? "" : WriteDirectory(files_);
    HmmDecoderWrapper wrapper(with_provider ? &provider : nullptr);
    EXPECT_TRUE(wrapper.AppendModel(Config(dir, /*data_scheme_file=*/"")));
    // The settings name data sets that were never enrolled: nothing decodes.
    EXPECT_EQ(wrapper.CreateTransliterator("ko", "en")->Transliterate("한국"), "");
  }
}

TEST_F(HmmDecoderWrapperTest, MissingProviderItemFailsTheModelAndEarlierItemsStay) {
  ModelFiles files = files_;
  // Dropping one data item makes the provider return empty content for "lm.dat".
  files.erase("lm.dat");
  FilesProvider provider(files);
  HmmDecoderWrapper wrapper(&provider);
  ScopedLogCollector logs;
  EXPECT_FALSE(wrapper.AppendModel(Config("")));
  EXPECT_THAT(logs.texts(), Contains("Unable to load build-in data at: lm.dat'."));
  EXPECT_THAT(logs.texts(),
              Contains("Failed to enroll the hmm decoder for the language pair: (ko,en)."));
  // The token and word dictionaries stayed enrolled: the settings alone make them decode.
  ASSERT_TRUE(wrapper.AppendModel(Config("", /*data_scheme_file=*/"")));
  EXPECT_EQ(wrapper.CreateTransliterator("ko", "en")->Transliterate("한국"), "han_ guk_");
}

TEST_F(HmmDecoderWrapperTest, DataSchemeOfAnotherFormatVersionIsRefused) {
  hmm_proto::DataScheme scheme = hmm_translit_testing::KoreanDataScheme();
  // Sets version 1 against the engine's 2, so the data scheme is refused before any item is
  // enrolled.
  scheme.set_format_version(1);
  FilesProvider provider(WithDataScheme(files_, scheme));
  HmmDecoderWrapper wrapper(&provider);
  ScopedLogCollector logs;
  EXPECT_FALSE(wrapper.AppendModel(Config("")));
  EXPECT_THAT(logs.texts(),
              Contains("The format version of the model(1) is incompatible with the hmm "
                       "engine(2)."));
}

TEST_F(HmmDecoderWrapperTest, RefusedSchemesFailTheModel) {
  struct Case {
    const char* name;
    ModelFiles files;
    const char* line;
  };
  ModelFiles garbage_data_scheme = files_;
  // Bytes that do not parse as a binary data scheme.
  garbage_data_scheme["data_scheme.jpg"] = "\xff\xff\xff";
  ModelFiles no_setting_scheme = files_;
  // Removed from the files, so the disk path finds no file and the provider returns empty content.
  no_setting_scheme.erase("setting_scheme.jpg");
  for (const Case& c : std::vector<Case>{
           {"garbage data scheme", garbage_data_scheme, "Failed to parse binary data scheme"},
           {"no setting scheme", no_setting_scheme, "Failed to enroll the hmm decoder"}}) {
    // Each case runs on both paths. SCOPED_TRACE names only the case, so `with_provider` is
    // streamed into each failure message to tell the two runs apart.
    for (const bool with_provider : {false, true}) {
      SCOPED_TRACE(c.name);
      FilesProvider provider(c.files);
      const std::string dir = with_provider ? "" : WriteDirectory(c.files);
      HmmDecoderWrapper wrapper(with_provider ? &provider : nullptr);
      ScopedLogCollector logs;
      EXPECT_FALSE(wrapper.AppendModel(Config(dir))) << with_provider;
      EXPECT_THAT(logs.texts(), Contains(HasSubstr(c.line))) << with_provider;
    }
  }
}

TEST_F(HmmDecoderWrapperTest, ItemCreatorTypeNameReachesTheDataManager) {
  // No creator is registered under this name: the data manager refuses the item.
  hmm_proto::DataScheme scheme = hmm_translit_testing::KoreanDataScheme();
  // DataInfoOverBytes copies this name into the item, so it reaches EnrollData. The expected log
  // line shows the data manager received it.
  scheme.mutable_data_info(0)->set_creator_type_name("HmmDecoderWrapperTestNoSuchCreator");
  FilesProvider provider(WithDataScheme(files_, scheme));
  HmmDecoderWrapper wrapper(&provider);
  ScopedLogCollector logs;
  EXPECT_FALSE(wrapper.AppendModel(Config("")));
  EXPECT_THAT(logs.texts(),
              Contains(HasSubstr("creator type: HmmDecoderWrapperTestNoSuchCreator")));
}

}  // namespace
}  // namespace transliteration
}  // namespace i18n_input
