/*
 * Tests TransliteratorFactory with two fake decoder wrappers registered under test names, while
 * the fixture maps the HMM and FST types to them. Each fake records in a process-wide log when it
 * is created, with which provider, and which models it accepts. It answers with transliterators
 * that tag their output with the wrapper and the pair, so a test can tell which wrapper served a
 * request. Further tests cover duplicate and refused models, type matching, empty configurations,
 * types without a wrapper, and reading the configuration from a file.
 */
#include "i18n/input/transliteration/api/transliterator_factory.h"

#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/transliteration.pb.h"
#include "i18n/input/transliteration/api/content_provider_interface.h"
#include "i18n/input/transliteration/api/transliterator_interface.h"
#include "i18n/input/transliteration/internal/decoder_wrapper_interface.h"
#include "testing/scoped_log_collector.h"
#include "util/registration/registerer.h"

namespace i18n_input {
namespace transliteration {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing_util::ScopedLogCollector;

// Answers "<wrapper tag>:<source>-><target>:<input>".
class TaggingTransliterator : public TransliteratorInterface {
 public:
  // The prefix is built once, so every result names the wrapper tag and the pair the
  // transliterator was made for.
  TaggingTransliterator(std::string tag, absl::string_view source, absl::string_view target)
      : prefix_(absl::StrCat(tag, ":", source, "->", target, ":")) {}

  std::string Transliterate(absl::string_view input) override {
    return absl::StrCat(prefix_, input);
  }
  std::vector<Result> Transliterate(absl::string_view input, int k) override {
    std::vector<Result> results;
    // Returns k copies of the single answer, scored 0, -1, -2 and so on; a k of zero or less gives
    // an empty list.
    for (int i = 0; i < k; ++i) results.push_back({Transliterate(input), -1.0f * i});
    return results;
  }

 private:
  std::string prefix_;
};

// Every fake wrapper made, with the configurations it accepted. A configuration whose source
// language is "refused" is not loaded.
struct FakeWrapperLog {
  // One tag per wrapper constructed, so its size counts wrapper creations.
  std::vector<std::string> created;   // tags
  // Only models the wrapper accepted, in the order they were offered.
  std::vector<std::string> appended;  // "<tag>:<source>-><target>"
  // The provider pointer each wrapper was built with, parallel to created.
  std::vector<const ContentProviderInterface*> providers;
};
FakeWrapperLog& Log() {
  // Allocated on first use and never freed; SetUp resets its contents by assignment.
  static auto* const log = new FakeWrapperLog;
  return *log;
}

// The tag is a pointer template argument, so it must name an object of static storage such as
// kTagA, not a string literal.
template <const char* kTag>
class FakeDecoderWrapper : public DecoderWrapperInterface {
 public:
  explicit FakeDecoderWrapper(const ContentProviderInterface* provider) {
    Log().created.push_back(kTag);
    Log().providers.push_back(provider);
  }

  bool AppendModel(const proto::TransliteratorConfig& config) override {
    // A refusal leaves no entry in appended, so tests see only loaded models there.
    if (config.source_language() == "refused") return false;
    Log().appended.push_back(
        absl::StrCat(kTag, ":", config.source_language(), "->", config.target_language()));
    return true;
  }
  std::unique_ptr<TransliteratorInterface> CreateTransliterator(
      absl::string_view source_language, absl::string_view target_language) override {
    return std::make_unique<TaggingTransliterator>(kTag, source_language, target_language);
  }
};

constexpr char kTagA[] = "A";
constexpr char kTagB[] = "B";
constexpr char kFakeWrapperA[] = "TestFakeDecoderWrapperA";
constexpr char kFakeWrapperB[] = "TestFakeDecoderWrapperB";

// Registers FakeDecoderWrapper<kTagA> under kFakeWrapperA during static initialisation, with a
// constructor taking the provider pointer, so wrapper creation can build it by that name.
const auto kRegisterA =
    util_registration::internal::RegisterStatically<DecoderWrapperInterfaceRegisterer>(
        kFakeWrapperA, __FILE__,
        util_registration::ClassRegisterer<
            DecoderWrapperInterface,
            const ContentProviderInterface*>::Create<FakeDecoderWrapper<kTagA>>);
const auto kRegisterB =
    util_registration::internal::RegisterStatically<DecoderWrapperInterfaceRegisterer>(
        kFakeWrapperB, __FILE__,
        util_registration::ClassRegisterer<
            DecoderWrapperInterface,
            const ContentProviderInterface*>::Create<FakeDecoderWrapper<kTagB>>);

class EmptyProvider : public ContentProviderInterface {
 public:
  absl::string_view GetContent(absl::string_view /*name*/) const override { return {}; }
};

proto::TransliteratorConfig Model(const std::string& source, const std::string& target,
                                  proto::TransliteratorType type) {
  proto::TransliteratorConfig model;
  model.set_source_language(source);
  model.set_target_language(target);
  model.set_transliterator_type(type);
  return model;
}

proto::TransliteratorOptions Options(const std::string& source, const std::string& target,
                                     proto::TransliteratorType type) {
  proto::TransliteratorOptions options;
  options.set_source_language(source);
  options.set_target_language(target);
  options.set_transliterator_type(type);
  return options;
}

// Maps the HMM type to fake wrapper A and the FST type to fake wrapper B.
class TransliteratorFactoryTest : public ::testing::Test {
 protected:
  // The log is shared by the whole process, so each test starts from an empty one.
  void SetUp() override { Log() = FakeWrapperLog(); }

  // These members live as long as each fixture test; a plain TEST such as the wrapper test below
  // does not get them.
  ScopedDecoderWrapperNameForTesting hmm_name_{proto::HMM_DECODER, kFakeWrapperA};
  ScopedDecoderWrapperNameForTesting fst_name_{proto::FST_DECODER, kFakeWrapperB};
};

// "<null>" stands in for a null transliterator so the result can be compared as one string.
std::string BestOf(TransliteratorFactory* factory, const proto::TransliteratorOptions& options) {
  std::unique_ptr<TransliteratorInterface> transliterator = factory->CreateTransliterator(options);
  return transliterator == nullptr ? "<null>" : transliterator->Transliterate("w");
}

TEST_F(TransliteratorFactoryTest, OneWrapperPerTypeSharedByThePairs) {
  proto::TransliteratorFactoryConfig config;
  *config.add_transliterator_config() = Model("ko", "en", proto::HMM_DECODER);
  *config.add_transliterator_config() = Model("zh", "en", proto::HMM_DECODER);
  auto provider = std::make_unique<EmptyProvider>();
  const ContentProviderInterface* provider_pointer = provider.get();
  // Both models share HMM, so wrapper A is created once, receives the very provider passed in, and
  // accepts both pairs.
  std::unique_ptr<TransliteratorFactory> factory =
      TransliteratorFactory::Create(config, std::move(provider));
  ASSERT_NE(factory, nullptr);
  EXPECT_THAT(Log().created, ElementsAre("A"));
  EXPECT_THAT(Log().providers, ElementsAre(provider_pointer));
  EXPECT_THAT(Log().appended, ElementsAre("A:ko->en", "A:zh->en"));
  EXPECT_EQ(BestOf(factory.get(), Options("ko", "en", proto::HMM_DECODER)), "A:ko->en:w");
  // UNKNOWN accepts the first entry of the pair, here the only one.
  EXPECT_EQ(BestOf(factory.get(), Options("zh", "en", proto::UNKNOWN)), "A:zh->en:w");
  std::unique_ptr<TransliteratorInterface> transliterator =
      factory->CreateTransliterator(Options("ko", "en", proto::HMM_DECODER));
  std::vector<Result> top = transliterator->Transliterate("w", 2);
  ASSERT_EQ(top.size(), 2u);
  // The second result carries the score -1, from index 1 of the fake's loop.
  EXPECT_EQ(top[1].score, -1.0f);
}

TEST_F(TransliteratorFactoryTest, ASecondModelOfTheSameKeyIsSkipped) {
  proto::TransliteratorFactoryConfig config;
  *config.add_transliterator_config() = Model("ko", "en", proto::HMM_DECODER);
  *config.add_transliterator_config() = Model("ko", "en", proto::HMM_DECODER);
  ScopedLogCollector logs;
  std::unique_ptr<TransliteratorFactory> factory = TransliteratorFactory::Create(config, nullptr);
  ASSERT_NE(factory, nullptr);
  // The second model of the same key never reaches the wrapper, and the factory still succeeds.
  EXPECT_THAT(Log().appended, ElementsAre("A:ko->en"));
  EXPECT_THAT(logs.texts(absl::LogSeverity::kError),
              Contains(absl::StrCat("We already have the transliterator for the language pair: "
                                    "(ko,en), so skip this model: ",
                                    config.transliterator_config(1).ShortDebugString())));
}

TEST_F(TransliteratorFactoryTest, AModelTheWrapperRefusesIsSkipped) {
  proto::TransliteratorFactoryConfig config;
  *config.add_transliterator_config() = Model("refused", "en", proto::HMM_DECODER);
  *config.add_transliterator_config() = Model("ko", "en", proto::HMM_DECODER);
  ScopedLogCollector logs;
  std::unique_ptr<TransliteratorFactory> factory = TransliteratorFactory::Create(config, nullptr);
  ASSERT_NE(factory, nullptr);
  // The refused model is logged at INFO with its type as a number, and the factory goes on to the
  // next model.
  EXPECT_THAT(logs.texts(absl::LogSeverity::kInfo),
              Contains("Fail to load the model for the language pair: (refused,en) and type: 1"));
  // The refused pair got no entry at all, so the lookup fails at the pair, not at the type.
  EXPECT_EQ(BestOf(factory.get(), Options("refused", "en", proto::UNKNOWN)), "<null>");
  EXPECT_THAT(logs.texts(absl::LogSeverity::kError),
              Contains("Fail to find the decoder wrappers for the language pair: (refused,en)"));
  EXPECT_EQ(BestOf(factory.get(), Options("ko", "en", proto::UNKNOWN)), "A:ko->en:w");
}

TEST_F(TransliteratorFactoryTest, TheFirstLoadedTypeAnswersUnknownAndTheMatchingOneAType) {
  proto::TransliteratorFactoryConfig config;
  *config.add_transliterator_config() = Model("ko", "en", proto::FST_DECODER);
  *config.add_transliterator_config() = Model("ko", "en", proto::HMM_DECODER);
  std::unique_ptr<TransliteratorFactory> factory = TransliteratorFactory::Create(config, nullptr);
  ASSERT_NE(factory, nullptr);
  // FST was loaded first, so UNKNOWN is answered by wrapper B; naming HMM skips to wrapper A.
  EXPECT_EQ(BestOf(factory.get(), Options("ko", "en", proto::UNKNOWN)), "B:ko->en:w");
  EXPECT_EQ(BestOf(factory.get(), Options("ko", "en", proto::HMM_DECODER)), "A:ko->en:w");
  EXPECT_EQ(BestOf(factory.get(), Options("ko", "en", proto::FST_DECODER)), "B:ko->en:w");
  ScopedLogCollector logs;
  // DUAL_DECODER matches neither entry of the pair, so after scanning both the factory logs the
  // message that names the type.
  EXPECT_EQ(BestOf(factory.get(), Options("ko", "en", proto::DUAL_DECODER)), "<null>");
  EXPECT_THAT(logs.texts(absl::LogSeverity::kError),
              ElementsAre("Fail to find the decoder wrappers for the language pair: (ko,en) with "
                          "the transliterator type: 3"));
}

TEST_F(TransliteratorFactoryTest, AnEmptyConfigurationGivesAFactoryWithoutTransliterators) {
  // No models means no wrapper creation and no error; the failure only shows at the first request.
  std::unique_ptr<TransliteratorFactory> factory =
      TransliteratorFactory::Create(proto::TransliteratorFactoryConfig(), nullptr);
  ASSERT_NE(factory, nullptr);
  ScopedLogCollector logs;
  EXPECT_EQ(factory->CreateTransliterator(Options("ko", "en", proto::UNKNOWN)), nullptr);
  EXPECT_THAT(logs.texts(absl::LogSeverity::kError),
              ElementsAre("Fail to find the decoder wrappers for the language pair: (ko,en)"));
}

// A plain TEST, so no type is mapped to a fake: FST has no wrapper name at all, and DUAL_DECODER
// names a wrapper that is not registered.
TEST(TransliteratorFactoryWrapperTest, ATypeWithoutAWrapperFailsTheWholeFactory) {
  struct Case {
    proto::TransliteratorType type;
    const char* reason;
  };
  for (const Case& c : std::vector<Case>{
           {proto::FST_DECODER, "Fail to find the decoder wrapper type name for the type: 2"},
           {proto::DUAL_DECODER,
            "There is no decoder wrapper registered with name : DualDecoderWrapper."}}) {
    proto::TransliteratorFactoryConfig config;
    *config.add_transliterator_config() = Model("ko", "en", c.type);
    ScopedLogCollector logs;
    EXPECT_EQ(TransliteratorFactory::Create(config, nullptr), nullptr) << c.reason;
    // Each case gives exactly three ERROR lines: the reason from wrapper creation, then the
    // factory's own two, showing that one missing wrapper fails the whole factory.
    EXPECT_THAT(logs.texts(absl::LogSeverity::kError),
                ElementsAre(c.reason,
                            absl::StrCat("Create the decoder wrapper fail, transliterator type: ",
                                         static_cast<int>(c.type)),
                            "Fail to load the models in the config."));
  }
}

// Derives from the fixture, so the HMM mapping to wrapper A holds while files are read.
class TransliteratorFactoryFileTest : public TransliteratorFactoryTest {
 protected:
  std::string WriteConfig(const std::string& name, const std::string& bytes) {
    const std::string path = directory_ + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // A member initialiser makes a fresh directory per test; it uses EXPECT because gtest's ASSERT
  // macros only work in functions returning void.
  std::string directory_ = [] {
    std::string pattern = ::testing::TempDir() + "/transliterator_factory_XXXXXX";
    EXPECT_NE(mkdtemp(&pattern[0]), nullptr);
    return pattern;
  }();
};

TEST_F(TransliteratorFactoryFileTest, ReadsABinaryConfiguration) {
  proto::TransliteratorFactoryConfig config;
  *config.add_transliterator_config() = Model("ko", "en", proto::HMM_DECODER);
  std::unique_ptr<TransliteratorFactory> factory =
      TransliteratorFactory::Create(WriteConfig("config.binarypb", config.SerializeAsString()));
  ASSERT_NE(factory, nullptr);
  // The path-based Create passes no provider, so the wrapper receives null.
  EXPECT_THAT(Log().providers, ElementsAre(nullptr));
  EXPECT_EQ(BestOf(factory.get(), Options("ko", "en", proto::UNKNOWN)), "A:ko->en:w");
}

TEST_F(TransliteratorFactoryFileTest, AMissingOrUnparsableFileGivesNull) {
  for (const std::string& path :
       {directory_ + "/absent.binarypb", WriteConfig("garbage.binarypb", "\xff\xff\xff")}) {
    ScopedLogCollector logs;
    EXPECT_EQ(TransliteratorFactory::Create(path), nullptr) << path;
    const std::vector<std::string> errors = logs.texts(absl::LogSeverity::kError);
    // Exactly one ERROR line: Create(path) returns before any configuration reaches the wrapper
    // loop.
    ASSERT_EQ(errors.size(), 1u) << path;
    EXPECT_THAT(errors[0],
                HasSubstr("Fail to load the models from the config file: " + path + ", because "));
  }
  // No wrapper was ever created, since neither file got as far as loading models.
  EXPECT_THAT(Log().created, IsEmpty());
}

}  // namespace
}  // namespace transliteration
}  // namespace i18n_input
