#include "nlp/lumo/components/segmentation/mobile/binary_segmenter.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/escaping.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lumo/components/segmentation/mobile/segmenter_for_translate.h"
#include "nlp/lumo/components/segmentation/mobile/test_model_provider.h"
#include "nlp/preproc/upp2/universal_preproc_component_factory.h"
#include "testing/multi_script_text.h"

namespace nlp_lumo {
namespace mobile {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing_segmenter::FixedAnswerProvider;

// Recorded from the segmenter before its network ran in batches (see the test below).
constexpr int64_t kRecordedWords = 129197;
constexpr uint64_t kRecordedDigest = 0x177add98ae745656;

// The words joined by "|", each followed by its span when `spans` is set ("a@0/0").
std::string Words(const SegmenterInterface& segmenter, absl::string_view text,
                  bool spans = false) {
  std::vector<Token*> tokens;
  segmenter.Tokenize(text, &tokens);
  std::vector<std::string> words;
  for (Token* token : tokens) {
    std::string word = token->word();
    if (spans) word += "@" + std::to_string(token->start()) + "/" + std::to_string(token->end());
    words.push_back(word);
    delete token;
  }
  return absl::StrJoin(words, "|");
}

const SegmenterForTranslate& CompiledIn() {
  static const SegmenterForTranslate* const segmenter = new SegmenterForTranslate;
  return *segmenter;
}

TEST(SegmenterForTranslateTest, CompiledInModelSegmentsChineseJapaneseAndThai) {
  ASSERT_TRUE(CompiledIn().is_valid());
  struct Case {
    const char* text;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"我在北京大学学习。", "我|在|北京大学|学习|。"},
           {"私は東京に住んでいます", "私|は|東京|に|住んで|います"},
           {"ฉันรักภาษาไทย", "ฉัน|รัก|ภาษา|ไทย"},
       }) {
    EXPECT_EQ(Words(CompiledIn(), c.text), c.want) << c.text;
  }
}

// FNV-1a over 64-bit values.
void Mix(uint64_t value, uint64_t* digest) {
  for (int byte = 0; byte < 8; ++byte) {
    *digest ^= (value >> (8 * byte)) & 0xFF;
    *digest *= 0x100000001B3ull;
  }
}

// The words of about 300 KB of generated text in many scripts, against a digest of the spans and
// word lengths recorded from the segmenter as it was when it ran the network one character at a
// time with scalar arithmetic. Any change in a network score that flips a decision changes the
// digest.
TEST(SegmenterForTranslateTest, SameWordsAsRecordedOverGeneratedMultiScriptText) {
  ASSERT_TRUE(CompiledIn().is_valid());
  uint64_t digest = 0xCBF29CE484222325ull;
  int64_t num_words = 0;
  std::vector<Token*> tokens;
  for (const std::string& line : testing_util::MultiScriptLines(161, 300000)) {
    CompiledIn().Tokenize(line, &tokens);
    for (const Token* token : tokens) {
      Mix(static_cast<uint64_t>(token->start()), &digest);
      Mix(static_cast<uint64_t>(token->end()), &digest);
      Mix(token->word().size(), &digest);
    }
    Mix(~uint64_t{0}, &digest);
    num_words += static_cast<int64_t>(tokens.size());
  }
  for (Token* token : tokens) delete token;
  EXPECT_EQ(num_words, kRecordedWords);
  EXPECT_EQ(digest, kRecordedDigest) << std::hex << "digest 0x" << digest;
}

TEST(SegmenterForTranslateTest, BreakCharactersEndWordsAndNeverBelongToOne) {
  struct Case {
    const char* text;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"a b", "a@0/0|b@2/2"},
           {"  北京", "北京@2/7"},                 // leading blanks give no empty word
           {"北\t京", "北@0/2|京@4/6"},            // a tab splits a word
           {"北\n京", "北@0/2|京@4/6"},            // so does a newline
           {"北京\u3000 大学", "北京@0/5|大学@10/15"},  // two breaks in a row, no word between
           {"北\r京", "北@0/2|\r@3/3|京@4/6"},     // carriage return is an ordinary character
           {"", ""},
       }) {
    EXPECT_EQ(Words(CompiledIn(), c.text, /*spans=*/true), c.want) << absl::CEscape(c.text);
  }
}

TEST(SegmenterForTranslateTest, InvalidUtf8GivesNoWords) {
  for (const std::string& text : {std::string("北京\xE4\xB8"), std::string("北京\0大学", 13)}) {
    EXPECT_EQ(Words(CompiledIn(), text), "") << absl::CEscape(text);
  }
}

TEST(SegmenterForTranslateTest, TokenizeEmptiesTheListFirst) {
  std::vector<Token*> tokens = {new Token, new Token};
  CompiledIn().Tokenize("北京", &tokens);
  ASSERT_EQ(tokens.size(), 1u);
  EXPECT_EQ(tokens[0]->word(), "北京");
  delete tokens[0];
}

TEST(SegmenterForTranslateTest, SameWordsThroughTheSegmentComponent) {
  using nlp::universal_preprocessor::UniversalPreprocComponentFactory;
  UniversalPreprocComponentFactory factory;
  factory.CreateComponent("UniversalPreprocSegment/lumo_segment:chinese_segmenter=LUMO_SLIM");
  const auto run = [&factory](absl::string_view text) {
    const std::list<nlp::universal_preprocessor::Token> tokens = {
        nlp::universal_preprocessor::Token(text)};
    std::vector<nlp::universal_preprocessor::Token> words;
    factory.GetComponentOrDie("lumo_segment")
        ->Tokenize(i18n::languages::UNKNOWN_LANGUAGE, tokens, tokens.begin(), &words);
    std::vector<std::string> texts;
    for (const auto& word : words) texts.push_back(word.text());
    return absl::StrJoin(texts, "|");
  };
  EXPECT_EQ(run("我在北京大学学习"), "我|在|北京大学|学习");
  EXPECT_EQ(run("私は東京に住んでいます"), "私|は|東京|に|住んで|います");
  EXPECT_EQ(run("ฉันรักภาษาไทย"), "ฉัน|รัก|ภาษา|ไทย");
}

TEST(BinarySegmenterTest, EnglishModelAsksTheNetworkOnlyNearPunctuation) {
  // The network always answers "a word starts here": every character it is asked about starts
  // a word, every other one joins the word before it.
  ScopedModelProviderRegistrar english(FixedAnswerProvider(1, "en"));
  BinarySegmenter segmenter(english.name());
  ASSERT_TRUE(segmenter.is_valid());
  struct Case {
    const char* text;
    const char* want;
  };
  for (const Case& c : std::vector<Case>{
           {"abc", "abc"},          // letters join without the network
           {"ab,c", "ab|,|c"},      // at the comma and after it
           {"abc'a", "ab|c|'|a"},   // the letter an apostrophe follows, the apostrophe, after it
           {"ab cab", "ab|cab"},
       }) {
    EXPECT_EQ(Words(segmenter, c.text), c.want) << c.text;
  }

  ScopedModelProviderRegistrar chinese(FixedAnswerProvider(1, "zh"));
  EXPECT_EQ(Words(BinarySegmenter(chinese.name()), "abc"), "a|b|c");
  ScopedModelProviderRegistrar joining(FixedAnswerProvider(0, "zh"));
  EXPECT_EQ(Words(BinarySegmenter(joining.name()), "ab,c a"), "ab,c|a");
}

TEST(BinarySegmenterTest, ConstructionProblemsLeaveItInvalid) {
  struct Case {
    const char* what;
    std::unique_ptr<testing_segmenter::TestModelProvider> provider;
    const char* log;
  };
  std::vector<Case> cases;
  cases.push_back({"no params", FixedAnswerProvider(1, "zh"), "Unable to get NN params"});
  cases.back().provider->DropParams();
  cases.push_back({"no context", FixedAnswerProvider(1, "zh"), "Unable to get TaskContext"});
  cases.back().provider->DropContext();
  cases.push_back({"unknown language", FixedAnswerProvider(1, "xx-unknown"), ""});
  cases.push_back({"bad features", FixedAnswerProvider(1, "zh"), "no-such-feature"});
  cases.back().provider->mutable_context()->SetParameter("bin_segmenter_features",
                                                         "no-such-feature");
  for (Case& c : cases) {
    ScopedModelProviderRegistrar registrar(std::move(c.provider));
    ::testing::internal::CaptureStderr();
    BinarySegmenter segmenter(registrar.name());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(segmenter.is_valid()) << c.what;
    EXPECT_THAT(log, HasSubstr(c.log)) << c.what;
  }

  ::testing::internal::CaptureStderr();
  BinarySegmenter missing("no-such-provider");
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("Unable to get model provider no-such-provider"));
  EXPECT_FALSE(missing.is_valid());

  // An invalid segmenter still empties the list it is given.
  std::vector<Token*> tokens = {new Token};
  ::testing::internal::CaptureStderr();
  missing.Tokenize("abc", &tokens);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("[WARNING] lumom : binary_segmenter.cc"));
  EXPECT_THAT(tokens, IsEmpty());
}

TEST(BinarySegmenterTest, InvalidTokenizerWarningText) {
  BinarySegmenter missing("no-such-provider");
  std::vector<Token*> tokens;
  ::testing::internal::CaptureStderr();
  missing.Tokenize("", &tokens);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              HasSubstr("Tokenize invoked on invalid tokenizer"));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
