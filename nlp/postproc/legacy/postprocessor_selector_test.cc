/*
 * Tests the process-wide postprocessor selector and the singleton component factory it reads from.
 * The tests cover which component each language value reaches, how PostProcess and
 * PostProcessString answer a null text, an unknown language, a changed token count or a failing
 * component, and what several scripts look like afterwards. Scripted components go into that same
 * singleton factory under language values 300 and 301, so every test in the process shares them.
 * Each factory lookup is preceded by a call to Selector(), so the singleton selector exists before
 * the factory is read.
 */
#include "nlp/postproc/legacy/postprocessor_selector.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/components/component_spec.h"
#include "nlp/postproc/legacy/postproc_component.h"
#include "nlp/postproc/legacy/postproc_component_factory.h"
#include "nlp/preproc/internal/preproc_text.h"
#include "testing/podvault/status_matchers.h"
#include "testing/scoped_log_collector.h"

namespace nlp {
namespace legacy_postproc {
namespace {

using i18n::languages::Language;
using podvault_testing::StatusIs;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Dereferences the one process-wide selector, so every test and thread works on the same instance.
const PostProcessorSelector& Selector() {
  return *PostProcessorSelector::GetSingletonPostProcessorSelector();
}

// Gives the component name, or "(none)" when the factory has no component for `language`; for
// example, ENGLISH gives "LatinPostprocessor" in the routing table below.
std::string TypeOfComponentFor(Language language) {
  Selector();
  const PostprocComponent* component =
      PostprocComponentFactory::GetSingletonFactory()->GetComponent(language);
  return component == nullptr ? "(none)" : component->GetName();
}

// A component put straight into the singleton factory for a language value that no real
// language uses, so that the selector dispatches to it.
class ScriptedComponent : public PostprocComponent {
 public:
  // kDropFirstToken shrinks the text so that the selector sees a changed token count.
  // kFailKeepingTokens returns an error without touching the text.
  enum class Action { kDropFirstToken, kFailKeepingTokens };

  // The int is cast to Language without any range check, which is what lets the tests use values
  // such as 300 that no real language has.
  ScriptedComponent(Action action, int language) : action_(action) {
    language_ = static_cast<i18n::languages::Language>(language);
  }

  // Flattens the tokens of all units into one list, drops the first, and replaces the text by the
  // single unit of a rebuilt text. For "one two\tthree" (two units, three tokens) this leaves one
  // unit "two three", so the count falls from 3 to 2.
  absl::Status Postprocess(const PostprocOptions& /*options*/,
                           PreProcText* pptext) const override {
    if (action_ == Action::kFailKeepingTokens) return absl::DataLossError("scripted failure");
    // Rebuild the text without its first token.
    std::vector<std::string> words;
    for (int u = 0; u < pptext->NUnits(); ++u) {
      for (int i = 0; i < pptext->GetUnit(u)->NTokens(); ++i) {
        words.push_back(pptext->GetUnit(u)->GetToken(i)->string_);
      }
    }
    words.erase(words.begin());
    PreProcText rebuilt(&words);
    // Only unit 0 of the rebuilt text is taken; all remaining words sit in that one unit, as the
    // logged report of the next test shows.
    pptext->Set(*rebuilt.GetUnit(0));
    return absl::OkStatus();
  }

 private:
  const Action action_;
};

// Registers a scripted component once per process under `short_name` for `language`.
void RegisterScripted(ScriptedComponent::Action action, const std::string& short_name,
                      int language) {
  PostprocComponentFactory* factory = PostprocComponentFactory::GetSingletonFactory();
  const std::string spec = "Scripted/" + short_name;
  // Looked up by spec, so a second call in the same process returns here instead of registering
  // the component twice.
  if (factory->GetComponent(spec) != nullptr) return;
  auto component = std::make_unique<ScriptedComponent>(action, language);
  component->SetSpec(std::make_unique<ComponentWorkerSpec>(spec));
  ASSERT_TRUE(factory->RegisterComponent(spec, component.get()).ok());
  // release() is called only after registration succeeded; the factory keeps the raw pointer. If
  // the assertion fails, the function returns early and the unique_ptr still deletes the
  // component.
  component.release();
}

// Each value from 0 to NUM_LANGUAGES - 1 must map to a component with the same language and the
// language code as its short name. English must be reachable by short name, by full spec and by
// GetComponentOrDie as one pointer, while an unknown name gives null.
TEST(PostProcessorSelectorTest, EveryLanguageHasAComponent) {
  Selector();
  const PostprocComponentFactory* factory = PostprocComponentFactory::GetSingletonFactory();
  for (int value = 0; value < i18n::languages::NUM_LANGUAGES; ++value) {
    const PostprocComponent* component = factory->GetComponent(static_cast<Language>(value));
    ASSERT_NE(component, nullptr) << "language " << value;
    EXPECT_EQ(component->Language(), value);
    EXPECT_EQ(component->GetShortName(), LanguageCode(static_cast<Language>(value)));
  }
  const PostprocComponent* english = factory->GetComponent(std::string("en"));
  ASSERT_NE(english, nullptr);
  EXPECT_EQ(english, factory->GetComponent(std::string("LatinPostprocessor/en:language=ENGLISH")));
  EXPECT_EQ(english, factory->GetComponentOrDie(i18n::languages::ENGLISH));
  EXPECT_EQ(factory->GetComponent(std::string("xx-unknown")), nullptr);
}

// Some routes are not taken from the script alone: CREOLES_AND_PIDGINS_OTHER goes to Chinese,
// KHMER to Thai, and MARATHI and UNKNOWN_LANGUAGE to Latin.
TEST(PostProcessorSelectorTest, LanguagesGoToTheirPostprocessors) {
  struct Case {
    Language language;
    std::string type;
  };
  for (const Case& c : std::vector<Case>{
           {i18n::languages::CREOLES_AND_PIDGINS_OTHER, "ChinesePostprocessor"},
           {i18n::languages::CHINESE_T, "ChinesePostprocessor"},
           {i18n::languages::KAZAKH, "KazakhPostprocessor"},
           {i18n::languages::ENGLISH, "LatinPostprocessor"},
           {i18n::languages::UNKNOWN_LANGUAGE, "LatinPostprocessor"},
           {i18n::languages::HAWAIIAN, "LatinPostprocessor"},
           {i18n::languages::KOREAN, "KoreanPostprocessor"},
           {i18n::languages::JAPANESE, "JapanesePostprocessor"},
           {i18n::languages::URDU, "ArabicPostprocessor"},
           {i18n::languages::KHMER, "ThaiPostprocessor"},
           {i18n::languages::SANSKRIT, "DandaPostprocessor"},
           {i18n::languages::MARATHI, "LatinPostprocessor"},
       }) {
    EXPECT_EQ(TypeOfComponentFor(c.language), c.type) << LanguageName(c.language);
  }
}

TEST(PostProcessorSelectorTest, NinePostprocessorTypesAreRegistered) {
  // ElementsAre checks the order as well, so the list must be exactly these nine names in this
  // sorted order.
  EXPECT_THAT(NLPComponentRegistrar<PostprocComponent>::ListComponents(),
              ElementsAre("nlp::PostprocComponent::ArabicPostprocessor",
                          "nlp::PostprocComponent::ChinesePostprocessor",
                          "nlp::PostprocComponent::DandaPostprocessor",
                          "nlp::PostprocComponent::JapanesePostprocessor",
                          "nlp::PostprocComponent::KazakhPostprocessor",
                          "nlp::PostprocComponent::KoreanPostprocessor",
                          "nlp::PostprocComponent::LatinPostprocessor",
                          "nlp::PostprocComponent::PolynesianPostprocessor",
                          "nlp::PostprocComponent::ThaiPostprocessor"));
}

// The collector catches any log line, so the IsEmpty check proves that both entry points refuse a
// null text with kInvalidArgument without logging.
TEST(PostProcessorSelectorTest, NullTextIsRefusedSilently) {
  Selector();
  testing_util::ScopedLogCollector log;
  EXPECT_THAT(Selector().PostProcess(i18n::languages::ENGLISH, "", false, false, nullptr),
              StatusIs(absl::StatusCode::kInvalidArgument, "pptext is null"));
  EXPECT_THAT(Selector().PostProcessString(i18n::languages::ENGLISH, "a", "", false, false,
                                           nullptr),
              StatusIs(absl::StatusCode::kInvalidArgument, "pptext is null"));
  EXPECT_THAT(log.texts(), IsEmpty());
}

TEST(PostProcessorSelectorTest, LanguageWithoutComponent) {
  PreProcText text("a b");
  // 400 has no component, and the error message names the language "invalid_language".
  EXPECT_THAT(Selector().PostProcess(static_cast<Language>(400), "", false, false, &text),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "No postprocessor for language: invalid_language"));
}

// Traced: the raw text holds 3 tokens in two units and the dropper leaves 2 in one unit. The
// selector then returns kInternal and logs, at ERROR, the raw and postprocessed tokens, the source
// tokens "uno dos" and both flags. The third argument, true, shows as IS_PARTIAL_SENTENCE: 1.
TEST(PostProcessorSelectorTest, ChangedTokenCountIsAnErrorWithAReport) {
  RegisterScripted(ScriptedComponent::Action::kDropFirstToken, "dropper", 300);
  testing_util::ScopedLogCollector log;
  PreProcText text("one two\tthree");
  EXPECT_THAT(Selector().PostProcess(static_cast<Language>(300), "uno dos", true, false, &text),
              StatusIs(absl::StatusCode::kInternal,
                       "Postprocessing changed the number of tokens."));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Postprocessing changed the number of tokens, which is an error.",
                          "Language: invalid_language", "Number of tokens in raw sentence: 3",
                          "SNT", "TOKEN: 'one'", "TOKEN: 'two'", "SNT", "TOKEN: 'three'",
                          "Number of tokens in postprocessed sentence: 2", "SNT",
                          "TOKEN: 'two'", "TOKEN: 'three'", "SOURCE TEXT", "SNT",
                          "TOKEN: 'uno'", "TOKEN: 'dos'", "IS_PARTIAL_SENTENCE: 1",
                          "IS_TITLE_OR_HEADLINE: 0"));
}

// When the token count is kept, the component's own error comes back with its code and message
// unchanged.
TEST(PostProcessorSelectorTest, ComponentErrorIsReturnedWhenTokensAreKept) {
  RegisterScripted(ScriptedComponent::Action::kFailKeepingTokens, "failer", 301);
  PreProcText text("one two");
  EXPECT_THAT(Selector().PostProcess(static_cast<Language>(301), "", false, false, &text),
              StatusIs(absl::StatusCode::kDataLoss, "scripted failure"));
}

// The tabs make three units, which GetRawString joins with "\n". Each unit starts upper-case and
// "do n't" is joined to "Don't".
TEST(PostProcessorSelectorTest, UnitsComeBackAsLines) {
  PreProcText text;
  ASSERT_TRUE(Selector()
                  .PostProcessString(i18n::languages::ENGLISH, "hello world .\tyes\tdo n't go",
                                     "Hello", false, false, &text)
                  .ok());
  EXPECT_EQ(text.NUnits(), 3);
  EXPECT_EQ(text.GetRawString(" ", "\n"), "Hello world.\nYes\nDon't go");
}

// The expected outputs show each script's own punctuation: full-width quotes and an ideographic
// full stop for Chinese, no spaces for Japanese, particles attached in Korean, the Arabic question
// mark and the danda for Hindi.
TEST(PostProcessorSelectorTest, SentencesOfSeveralScripts) {
  struct Case {
    Language language;
    std::string target, want;
  };
  for (const Case& c : std::vector<Case>{
           {i18n::languages::FRENCH, "le chat dort .", "Le chat dort."},
           {i18n::languages::CHINESE, "他 说 \" 你好 \" .", "他说\u201C你好\u201D\u3002"},
           {i18n::languages::JAPANESE, "これ は ペン です .", "これはペンです\u3002"},
           {i18n::languages::KOREAN, "친구 와 밥 을 먹었다 .", "친구와 밥을 먹었다."},
           {i18n::languages::ARABIC, "كيف حالك ?", "كيف حالك\u061F"},
           {i18n::languages::HINDI, "यह अच्छा है .", "यह अच्छा है\u0964"},
       }) {
    PreProcText text;
    ASSERT_TRUE(
        Selector().PostProcessString(c.language, c.target, "Source", false, false, &text).ok());
    EXPECT_EQ(text.GetRawString(" ", "\n"), c.want) << LanguageName(c.language);
  }
}

// Six threads, half English and half Korean, each run 50 postprocessings on the shared singleton.
// Each thread writes only its own slot of `outputs`, which is read only after every join.
TEST(PostProcessorSelectorTest, ThreadsShareTheSelector) {
  constexpr int kThreads = 6;
  std::vector<std::string> outputs(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&outputs, t] {
      const Language language = t % 2 == 0 ? i18n::languages::ENGLISH : i18n::languages::KOREAN;
      for (int i = 0; i < 50; ++i) {
        PreProcText text;
        ASSERT_TRUE(Selector()
                        .PostProcessString(language, "친구 와 hello , world .", "X", false,
                                           false, &text)
                        .ok());
        outputs[t] = text.GetRawString(" ", "\n");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    // The two languages differ only in Korean joining "친구 와" into "친구와"; English leaves that pair
    // as two words.
    EXPECT_EQ(outputs[t], t % 2 == 0 ? "친구 와 hello, world." : "친구와 hello, world.");
  }
}

// The Latin rebuild drops empty tokens, which only a text built by hand can hold; the selector
// reports the changed count rather than hiding it.
TEST(PostProcessorSelectorTest, EmptyTokensInALatinTextAreReported) {
  // "a b" plus an empty token gives 3 tokens; the Latin rebuild leaves 2, so the selector answers
  // kInternal.
  PreProcText text("a b");
  text.GetUnit(0)->AppendToken("");
  testing_util::ScopedLogCollector log;
  EXPECT_THAT(Selector().PostProcess(i18n::languages::ENGLISH, "", false, false, &text),
              StatusIs(absl::StatusCode::kInternal,
                       "Postprocessing changed the number of tokens."));
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
