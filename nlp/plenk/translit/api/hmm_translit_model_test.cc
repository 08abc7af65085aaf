/*
 * Tests the HMM engine in two ways. First, a fake decoder wrapper is registered and selected for
 * HMM_DECODER. It records what each Load hands to the front end and scripts decoded strings, which
 * exercises the word joining. Second, the real Korean fixture files are used to check romanisation
 * from a directory and from file handles, the INTERNAL failure without a setting scheme,
 * reloading, and reaching the model through the model factory. Tests read the process-wide record
 * after calling Load.
 */
#include "nlp/plenk/translit/api/hmm_translit_model.h"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/transliteration.pb.h"
#include "i18n/input/transliteration/api/content_provider_interface.h"
#include "i18n/input/transliteration/api/transliterator_interface.h"
#include "i18n/input/transliteration/internal/decoder_wrapper_interface.h"
#include "nlp/plenk/translit/api/content_provider_by_file_handle.h"
#include "nlp/plenk/translit/api/translit_model_factory.h"
#include "testing/hmm_translit_model_fixtures.h"
#include "util/registration/registerer.h"

namespace translit {
namespace api {
namespace {

using ::hmm_translit_testing::ModelFiles;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

namespace front_end = ::i18n_input::transliteration;

// What the fake wrapper saw of the last model configured.
struct FakeWrapperRecord {
  // The configuration passed to the last AppendModel.
  front_end::proto::TransliteratorConfig config;
  // Whether a content provider was given, which happens only when loading from file handles.
  bool had_provider = false;
  // The bytes of "data_scheme.jpg" as served by the provider, empty when it has none.
  std::string data_scheme_content;
  // Whether the provider served an unknown name as empty.
  bool missing_name_is_empty = false;
};
FakeWrapperRecord& Record() {
  // Never destroyed, so it outlives every test that writes it.
  static auto* const record = new FakeWrapperRecord;
  return *record;
}

// Answers from a script: the decoded text of each input (absent inputs decode to nothing).
class ScriptedTransliterator : public front_end::TransliteratorInterface {
 public:
  std::string Transliterate(absl::string_view input) override {
    // The inputs probe the joining rules: an empty word list, a lone "_", doubled underscores,
    // extra spaces, and an empty decode.
    static const auto* const script = new std::map<std::string, std::string>{
        {"한국", "han_ guk_"}, {"밑", "_"},      {"x", "a_b_ c"},
        {"y", "x__"},          {"z", " s_  t "}, {"empty", ""}};
    auto it = script->find(std::string(input));
    return it == script->end() ? std::string() : it->second;
  }
  std::vector<front_end::Result> Transliterate(absl::string_view input, int k) override {
    // The score simply echoes `k`.
    return {{Transliterate(input), static_cast<float>(k)}};
  }
};

class FakeWrapper : public front_end::DecoderWrapperInterface {
 public:
  explicit FakeWrapper(const front_end::ContentProviderInterface* provider)
      : provider_(provider) {}
  bool AppendModel(const front_end::proto::TransliteratorConfig& config) override {
    // Reset first, so fields from an earlier model never carry over.
    Record() = FakeWrapperRecord();
    Record().config = config;
    Record().had_provider = provider_ != nullptr;
    if (provider_ != nullptr) {
      Record().data_scheme_content = std::string(provider_->GetContent("data_scheme.jpg"));
      Record().missing_name_is_empty = provider_->GetContent("no_such_file").empty();
    }
    // Always succeeds, so Load goes on to request a transliterator.
    return true;
  }
  std::unique_ptr<front_end::TransliteratorInterface> CreateTransliterator(
      absl::string_view, absl::string_view) override {
    return std::make_unique<ScriptedTransliterator>();
  }

 private:
  const front_end::ContentProviderInterface* provider_;
};

constexpr char kFakeWrapperName[] = "HmmTranslitModelTestFakeWrapper";
// Registers FakeWrapper under the name; the fixture's `name_` selects it.
const auto kFakeWrapperRegistration =
    util_registration::internal::RegisterStatically<front_end::DecoderWrapperInterfaceRegisterer>(
        kFakeWrapperName, __FILE__,
        util_registration::ClassRegisterer<front_end::DecoderWrapperInterface,
                                           const front_end::ContentProviderInterface*>::
            Create<FakeWrapper>);

// Returns the model even when Load fails, so tests can still call it.
std::unique_ptr<HMMTranslitModel> LoadedModel(const std::string& path,
                                              const ResourceToFileHandleMap& handles,
                                              absl::Status* status) {
  TranslitModelConfig config;
  config.model_path = path;
  config.resource_to_file_handle = handles;
  auto model = std::make_unique<HMMTranslitModel>("ko", config, "", 1);
  *status = model->Load();
  return model;
}

// The model of `files`, loaded from `dir` (where they were written) or from handles over them.
std::unique_ptr<HMMTranslitModel> LoadedModelFrom(bool from_directory, const std::string& dir,
                                                  const ModelFiles& files, absl::Status* status) {
  // The directory load passes no handles, and the handle load passes no path.
  return from_directory ? LoadedModel(dir, {}, status)
                        : LoadedModel("", hmm_translit_testing::FileHandlesOf(files), status);
}

std::string WriteDirectory(const ModelFiles& files) {
  return hmm_translit_testing::WriteModelDirectory(files, "model", ::testing::TempDir());
}

class HMMTranslitModelWithFakeWrapperTest : public ::testing::Test {
 protected:
  // While it lives, HMM_DECODER models are built with FakeWrapper instead of the real decoder.
  front_end::ScopedDecoderWrapperNameForTesting name_{front_end::proto::HMM_DECODER,
                                                      kFakeWrapperName};
};

TEST_F(HMMTranslitModelWithFakeWrapperTest, DecodedWordsAreJoinedWithoutOneTrailingUnderscore) {
  absl::Status status;
  // An empty handle map still creates a provider. The fake wrapper needs no files.
  std::unique_ptr<HMMTranslitModel> model =
      LoadedModel("", hmm_translit_testing::FileHandlesOf({}), &status);
  ASSERT_TRUE(status.ok()) << status;
  struct Case {
    const char* piece;
    const char* want;
  };
  // "empty" and "unscripted" decode to nothing, so they come back unchanged.
  for (const Case& c : std::vector<Case>{{"한국", "hanguk"},
                                         {"밑", "_"},
                                         {"x", "a_bc"},
                                         {"y", "x_"},
                                         {"z", "st"},
                                         {"empty", "empty"},
                                         {"unscripted", "unscripted"}}) {
    EXPECT_EQ(model->ApplyModel(c.piece), c.want) << c.piece;
  }
  // The engine base applies the model to every piece between spaces.
  EXPECT_EQ(model->GetTransliteration("한국 밑 empty"), "hanguk _ empty");
  EXPECT_THAT(model->GetTopKTransliterations("한국"), ElementsAre(Pair("hanguk", 0.0f)));
}

TEST_F(HMMTranslitModelWithFakeWrapperTest, ModelPathConfiguresTheDirectory) {
  for (const bool with_data_scheme : {true, false}) {
    ModelFiles files = hmm_translit_testing::KoreanModelFiles();
    if (!with_data_scheme) files.erase("data_scheme.jpg");
    const std::string dir = WriteDirectory(files);
    absl::Status status;
    // The model is discarded; only the record of its configuration is checked.
    LoadedModel(dir, {}, &status);
    ASSERT_TRUE(status.ok()) << status;
    const front_end::proto::TransliteratorConfig& config = Record().config;
    EXPECT_EQ(config.source_language(), "ko");
    EXPECT_EQ(config.target_language(), "en");
    EXPECT_EQ(config.transliterator_type(), front_end::proto::HMM_DECODER);
    const front_end::proto::HmmDecoderOptions& options = config.hmm_decoder_options();
    EXPECT_EQ(options.model_directory(), dir);
    EXPECT_EQ(options.data_scheme_file(), with_data_scheme ? "data_scheme.jpg" : "");
    // The binary format is set only together with the data scheme file.
    EXPECT_EQ(options.has_data_scheme_file_format(), with_data_scheme);
    EXPECT_EQ(options.setting_scheme_file(), "setting_scheme.jpg");
    EXPECT_EQ(options.setting_scheme_file_format(), "binary");
    // A model path means no provider.
    EXPECT_FALSE(Record().had_provider);
  }
}

TEST_F(HMMTranslitModelWithFakeWrapperTest, ResourceMapIsReadThroughTheProvider) {
  for (const bool with_data_scheme : {true, false}) {
    ModelFiles files = hmm_translit_testing::KoreanModelFiles();
    if (!with_data_scheme) files.erase("data_scheme.jpg");
    absl::Status status;
    LoadedModel("", hmm_translit_testing::FileHandlesOf(files), &status);
    ASSERT_TRUE(status.ok()) << status;
    const front_end::proto::HmmDecoderOptions& options = Record().config.hmm_decoder_options();
    EXPECT_FALSE(options.has_model_directory());
    EXPECT_EQ(options.data_scheme_file(), with_data_scheme ? "data_scheme.jpg" : "");
    EXPECT_EQ(options.setting_scheme_file(), "setting_scheme.jpg");
    EXPECT_TRUE(Record().had_provider);
    // Without the handle, the provider serves empty content.
    EXPECT_EQ(Record().data_scheme_content, with_data_scheme ? files["data_scheme.jpg"] : "");
    EXPECT_TRUE(Record().missing_name_is_empty);
  }
}

TEST(ContentProviderByFileHandleTest, ServesTheHandlesBytesByName) {
  ResourceToFileHandleMap handles = hmm_translit_testing::FileHandlesOf({{"a", "bytes of a"}});
  // A null handle must be served as empty, like an absent name.
  handles["null"] = nullptr;
  ContentProviderByFileHandle provider(handles);
  handles.clear();  // the provider keeps its own copy
  EXPECT_EQ(provider.GetContent("a"), "bytes of a");
  EXPECT_TRUE(provider.GetContent("b").empty());
  EXPECT_TRUE(provider.GetContent("null").empty());
}

TEST(HMMTranslitModelTest, RomanisesFromADirectoryAndFromHandles) {
  const ModelFiles files = hmm_translit_testing::KoreanModelFiles();
  const std::string dir = WriteDirectory(files);
  for (const bool from_directory : {true, false}) {
    SCOPED_TRACE(from_directory ? "directory" : "handles");
    absl::Status status;
    std::unique_ptr<HMMTranslitModel> model =
        LoadedModelFrom(from_directory, dir, files, &status);
    ASSERT_TRUE(status.ok()) << status;
    EXPECT_EQ(model->GetTransliteration("한국 서울"), "hanguk seoul");
    // The double space survives: the empty piece between the spaces is kept.
    EXPECT_EQ(model->GetTransliteration("한국어  가"), "hangukeo  ga");
    // A piece without a conversion comes back unchanged.
    EXPECT_EQ(model->GetTransliteration("한국 abc"), "hanguk abc");
    // Loading again replaces the factory and the transliterator.
    ASSERT_TRUE(model->Load().ok());
    EXPECT_EQ(model->GetTransliteration("서울"), "seoul");
  }
}

TEST(HMMTranslitModelTest, WithoutSettingSchemeLoadFailsNamingTheLanguage) {
  ModelFiles files = hmm_translit_testing::KoreanModelFiles();
  files.erase("setting_scheme.jpg");
  const std::string dir = WriteDirectory(files);
  for (const bool from_directory : {true, false}) {
    SCOPED_TRACE(from_directory ? "directory" : "handles");
    absl::Status status;
    std::unique_ptr<HMMTranslitModel> model =
        LoadedModelFrom(from_directory, dir, files, &status);
    // Load fails whether the files come from the directory or from handles.
    EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
    EXPECT_THAT(status.message(), HasSubstr("language ko"));
    // The model has no transliterator: pieces come back unchanged.
    EXPECT_EQ(model->GetTransliteration("한국"), "한국");
  }
}

TEST(HMMTranslitModelTest, CompactRomanizerForKoreanUsesTheModel) {
  // Checks that the engine is registered by name and that Korean is served through the model
  // factory.
  EXPECT_TRUE(TranslitModelInterfaceRegisterer::Contains("HMMTranslitModel"));
  EXPECT_TRUE(TranslitModelFactory::IsLanguageSupported("ko"));
  auto model = TranslitModelFactory::CompactRomanizer(
      "ko", 1, "translate_ondevice",
      hmm_translit_testing::FileHandlesOf(hmm_translit_testing::KoreanModelFiles()), "", "");
  ASSERT_TRUE(model.ok()) << model.status();
  EXPECT_EQ((*model)->GetTransliteration("한국"), "hanguk");
}

}  // namespace
}  // namespace api
}  // namespace translit
