// The segment component over a fake word segmenter. The fake is installed for the whole test
// binary before any test runs, so it is also what every UniversalPreprocessor2 in it uses.
#include "nlp/preproc/upp2/universal_preproc_segment.h"

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_join.h"
#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/upp2/lumo_slim_segmenter.h"
#include "nlp/preproc/upp2/universal_preproc_component_factory.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Canned words for a few texts ("|" between words); any other text is one word.
class FakeSegmenter : public nlp_lumo::mobile::SegmenterInterface {
 public:
  // A valid answer lets LUMOSlimSegmenter accept this fake; the Invalid subclass in the death test
  // overrides it.
  bool is_valid() const override { return true; }
  void Tokenize(absl::string_view text,
                std::vector<nlp_lumo::mobile::Token*>* tokens) const override {
    // The map is built once, on first use, and is shared by every call.
    static const auto* const kAnswers = new std::map<std::string, std::string>{
        {"東京大学", "東京|大学"},
        {"ภาษาไทย", "ภาษา|ไทย"},
        {"한국어", "한국|어"},
        {"東京都", "東京"},  // drops a character
        {"空白", ""},        // no words at all
    };
    const auto found = kAnswers->find(std::string(text));
    // Text with no canned answer comes back as a single word.
    const std::string answer = found == kAnswers->end() ? std::string(text) : found->second;
    // SkipEmpty turns the answer "" into no tokens at all, which is how "空白" yields an empty
    // segmentation.
    for (absl::string_view word : absl::StrSplit(answer, '|', absl::SkipEmpty())) {
      auto* token = new nlp_lumo::mobile::Token;
      token->set_word(std::string(word));
      tokens->push_back(token);
    }
  }
};

class FakeSegmenterEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // The maker is installed before any test runs, so the shared segmenter that Get returns is
    // built from the fake.
    LUMOSlimSegmenter::SetSegmenterMakerForTesting(
        [] { return std::make_unique<FakeSegmenter>(); });
  }
};

// The registration runs during static initialization; gtest takes ownership of the environment.
testing::Environment* const kFakeSegmenter =
    testing::AddGlobalTestEnvironment(new FakeSegmenterEnvironment);

class SegmentTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The factory is created once for the whole suite, and both components are then looked up by
    // the short name after the slash.
    factory_ = new UniversalPreprocComponentFactory;
    factory_->CreateComponent("UniversalPreprocSegment/seg");
    // The text after the colon is the option string passed to Initialize.
    factory_->CreateComponent("UniversalPreprocSegment/charseg:use_char_segmenter=true");
  }
  static void TearDownTestSuite() { delete factory_; }

  // The pieces separated by " | ", a fixed piece in [ ]; "-" when the token is left alone.
  static std::string Run(absl::string_view short_name, absl::string_view text) {
    // A single-token list, whose begin() is the token being cut.
    const std::list<Token> tokens = {Token(text)};
    std::vector<Token> new_tokens;
    factory_->GetComponentOrDie(short_name)
        ->Tokenize(i18n::languages::UNKNOWN_LANGUAGE, tokens, tokens.begin(), &new_tokens);
    // No pieces means the component left the token alone.
    if (new_tokens.empty()) return "-";
    std::vector<std::string> pieces;
    for (const Token& token : new_tokens) {
      pieces.push_back(token.is_fixed() ? "[" + token.text() + "]" : token.text());
    }
    return absl::StrJoin(pieces, " | ");
  }

  static UniversalPreprocComponentFactory* factory_;
};

UniversalPreprocComponentFactory* SegmentTest::factory_ = nullptr;

TEST_F(SegmentTest, CharacterSegmenter) {
  struct Case {
    const char* text;
    const char* want;
  };
  // Each case runs through the character component; a script without a no-space group, such as
  // Latin or Cyrillic, gives "-".
  for (const Case& c : std::vector<Case>{
           {"東京2020", "[東] | [京] | [2020]"},
           {"東京大学", "[東] | [京] | [大] | [学]"},
           {"ລາວ", "[ລ] | [າ] | [ວ]"},             // Lao
           {"ខ្មែរ", "[ខ] | [្] | [ម] | [ែ] | [រ]"},  // Khmer
           {"abc", "-"},
           {"Москва", "-"},
           {"123", "-"},  // no script at all
       }) {
    // The case text is streamed into the failure message so a failing case can be identified.
    EXPECT_EQ(Run("charseg", c.text), c.want) << c.text;
  }
}

TEST_F(SegmentTest, WordSegmenter) {
  struct Case {
    const char* text;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"東京大学", "[東京] | [大学]"},
           {"ภาษาไทย", "[ภาษา] | [ไทย]"},
           {"한국어", "[한국] | [어]"},
           {"2020年", "[2020年]"},  // the first character with a script decides: Han
           {"ひらがな", "[ひらがな]"},
           {"東京都", "-"},  // the answer does not rebuild the token
           {"空白", "-"},    // no answer leaves the token whole
           {"ລາວ", "-"},     // Lao has no word segmenter
           {"abc", "-"},
           {"مرحبا", "-"},
       }) {
    // Uses the word component backed by the fake segmenter; "ひらがな" falls through to the fake's
    // default and comes back as one word.
    EXPECT_EQ(Run("seg", c.text), c.want) << c.text;
  }
}

TEST(SegmentOptionsTest, UnknownKeysAreLoggedAndBadBooleansRefused) {
  UniversalPreprocComponentFactory factory;
  {
    testing_util::ScopedLogCollector log;
    // The unknown key "colour" only produces a warning, so the component is still created.
    factory.CreateComponent("UniversalPreprocSegment/seg:colour=red:use_char_segmenter=false");
    EXPECT_THAT(log.texts(absl::LogSeverity::kWarning), Contains(HasSubstr("unknown argument: 'colour'")));
  }
  // The status-returning form reports the bad boolean instead of stopping the test.
  const absl::StatusOr<UniversalPreprocComponent*> bad =
      factory.CreateComponentWithStatus<ComponentWorkerSpec>(
          "UniversalPreprocSegment/bad:use_char_segmenter=maybe", nullptr);
  EXPECT_EQ(bad.status().code(), absl::StatusCode::kInvalidArgument);
}

TEST(LUMOSlimSegmenterTest, RegisteredUnderFourNames) {
  using Creator = SegmenterInterfaceRegisterer::CreatorFunction;
  for (const char* name :
       {"CHINESE_LUMO_SLIM", "JAPANESE_LUMO_SLIM", "KOREAN_LUMO_SLIM", "THAI_LUMO_SLIM"}) {
    ASSERT_TRUE(SegmenterInterfaceRegisterer::Contains(name)) << name;
    const Creator& creator = SegmenterInterfaceRegisterer::GetByNameOrDie(name);
    // Every registered name's creator returns the same shared instance.
    EXPECT_EQ(creator(), LUMOSlimSegmenter::Get()) << name;
  }
  std::vector<std::string> words;
  // The fake splits this text at its "|".
  LUMOSlimSegmenter::Get()->Segment("東京大学", &words);
  EXPECT_EQ(words, (std::vector<std::string>{"東京", "大学"}));
}

TEST(LUMOSlimSegmenterDeathTest, InvalidSegmenterStops) {
  class Invalid : public FakeSegmenter {
   public:
    bool is_valid() const override { return false; }
  };
  // Constructing the segmenter around an invalid implementation stops the process with this
  // message.
  EXPECT_DEATH(LUMOSlimSegmenter(std::make_unique<Invalid>()), "Invalid segmenter");
}

}  // namespace
}  // namespace universal_preprocessor
}  // namespace nlp
