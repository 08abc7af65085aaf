#include "nlp/preproc/internal/preproc_universal_preprocessing.h"

#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/components/component_factory.h"
#include "nlp/preproc/internal/extended_preprocessor.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/upp2/universal_preprocessor2.h"
#include "testing/dictionary_preproc_specs.h"

namespace nlp {
namespace {

using i18n::languages::Language;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The todo of the dictionary's "upp_noseg" instance.
constexpr char kNoSegTodo[] =
    "left:finalpunct:emoticons:right:punctseq:symboldquot:symbolbrack:units:num:symbolsep:"
    "symbolmisc:symbolcons:contractions_light:dates";

// Errors from Initialize come back as the status, so tests can compare the exact messages; the
// static_cast holds because the name asks the factory for this class.
absl::StatusOr<PreprocUniversalPreprocessing*> Create(PreprocComponentFactory* factory,
                                                      absl::string_view options) {
  absl::StatusOr<PreprocComponent*> component =
      factory->CreateComponentWithStatus<ComponentWorkerSpec>(
          absl::StrCat("PreprocUniversalPreprocessing/upp:", options), nullptr);
  if (!component.ok()) return component.status();
  return static_cast<PreprocUniversalPreprocessing*>(*component);
}

// The segment has no tokens, only the USER_INPUT record, so Tokenize takes the text from that
// record and also keeps it as the user input.
Segment SegmentWithUserInput(absl::string_view text) {
  Segment segment;
  PreprocUtilities::SetUserInput(text, &segment);
  return segment;
}

// "text@begin-end" per token.
std::string Describe(const Segment& segment) {
  // Each entry joins the token's raw text with its byte range, so "well-known" reads "well@0-4
  // -@4-5 known@5-10".
  std::vector<std::string> parts;
  for (const Token& token : segment.token()) {
    const auto [begin, end] = PreprocUtilities::GetByteOffsets(token);
    parts.push_back(absl::StrCat(token.raw(), "@", begin, "-", end));
  }
  return absl::StrJoin(parts, " ");
}

class UniversalPreprocessingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // If creation fails, the assertion stops SetUp and the test body does not run, so upp_ is
    // never used while null.
    absl::StatusOr<PreprocUniversalPreprocessing*> created =
        Create(&factory_, absl::StrCat("upp_todo=\"", kNoSegTodo, "\""));
    ASSERT_TRUE(created.ok()) << created.status();
    upp_ = *created;
  }

  // Tokenises `text` as the user input of one segment; the status must be OK.
  Segment Run(absl::string_view text, Language language = i18n::languages::ENGLISH) {
    Segment segment = SegmentWithUserInput(text);
    TokenizableSegment view(&segment);
    // The segment is returned even when the status is bad, so the test can still print what was
    // produced.
    const absl::Status status = upp_->Tokenize(ExtendedPreprocOptions(language), {&view});
    EXPECT_TRUE(status.ok()) << status;
    return segment;
  }

  PreprocComponentFactory factory_;
  // Set by SetUp from factory_; null before that.
  PreprocUniversalPreprocessing* upp_ = nullptr;
};

// Each case fails on its first bad option. "a:b" stops at the key "a", and "maybe" and "2" are not
// booleans that SimpleAtob accepts.
TEST(UniversalPreprocessingOptionsTest, RejectsBadOptions) {
  struct Case {
    std::string options, message;
  };
  for (const Case& c : std::vector<Case>{
           {"a:b", "Unknown option \"a\""},
           {"skip_post_normalization=maybe", "Could not parse bool 'maybe'"},
           {"use_offline_settings=2", "Could not parse bool '2'"},
       }) {
    PreprocComponentFactory factory;
    absl::StatusOr<PreprocUniversalPreprocessing*> created = Create(&factory, c.options);
    ASSERT_FALSE(created.ok()) << c.options;
    EXPECT_EQ(created.status().code(), absl::StatusCode::kInvalidArgument);
    EXPECT_EQ(created.status().message(), c.message);
  }
}

TEST(UniversalPreprocessingOptionsTest, OfflineSettingsWinOverTodoInEitherOrder) {
  for (const std::string options : {"upp_todo=identity:use_offline_settings=true",
                                    "use_offline_settings=true:upp_todo=identity"}) {
    PreprocComponentFactory factory;
    absl::StatusOr<PreprocUniversalPreprocessing*> created = Create(&factory, options);
    ASSERT_TRUE(created.ok()) << created.status();
    EXPECT_EQ((*created)->todo(), PreprocUniversalPreprocessing::kOfflineTodo) << options;
  }
  PreprocComponentFactory factory;
  absl::StatusOr<PreprocUniversalPreprocessing*> plain =
      Create(&factory, "upp_todo=identity:use_offline_settings=false");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ((*plain)->todo(), "identity");
  PreprocComponentFactory other_factory;
  absl::StatusOr<PreprocUniversalPreprocessing*> default_todo = Create(&other_factory, "");
  ASSERT_TRUE(default_todo.ok());
  EXPECT_EQ((*default_todo)->todo(),
            universal_preprocessor::UniversalPreprocessor2::GetDefaultTodo());
}

TEST_F(UniversalPreprocessingTest, SplitsAndNormalisesTokens) {
  struct Case {
    std::string text, want;
  };
  for (const Case& c : std::vector<Case>{
           {"a - b", "a@0-1 --@2-3 b@4-5"},
           {"well-known", "well@0-4 -@4-5 known@5-10"},
           {"ab\u200B" "cd", "ab@0-2 cd@5-7"},
           {"x \u200B y", "x@0-1 y@6-7"},
           {"\u3002", ".@0-3"},
           {"\u2026", "...@0-3"},
           {"\u0F0D", "\u0F0B.@0-3"},
       }) {
    EXPECT_EQ(Describe(Run(c.text)), c.want) << "text: " << c.text;
  }
}

// The address holds a '.' and ends in 'b', so IsUrlOrEmail keeps it whole with its hyphens. Its 30
// bytes start after "see " and give the range 4-34.
TEST_F(UniversalPreprocessingTest, KeepsHyphenatedAddressWhole) {
  EXPECT_EQ(Describe(Run("see http://my-site.example.com/a-b now")),
            "see@0-3 http://my-site.example.com/a-b@4-34 now@35-38");
}

TEST_F(UniversalPreprocessingTest, DecomposesTamilVowelSignsInEveryLanguage) {
  // க + VOWEL SIGN O, and the letter AU: decomposed whatever the language.
  for (const Language language : {i18n::languages::ENGLISH, i18n::languages::TAMIL}) {
    // The space splits the input into two tokens, and the multigraph table rewrites each one for
    // any language.
    const Segment segment = Run("\u0B95\u0BCA \u0B94", language);
    ASSERT_EQ(segment.token_size(), 2);
    EXPECT_EQ(segment.token(0).raw(), "\u0B95\u0BC6\u0BBE") << language;
    EXPECT_EQ(segment.token(1).raw(), "\u0B92\u0BD7") << language;
  }
}

// The method is called directly on a string. Unicode normalisation and the multigraph table leave
// this Tamil text as it is, and only the Tamil step, run for TAMIL alone, changes it.
TEST_F(UniversalPreprocessingTest, NormalizeSingleWordAppliesTamilRuleOnlyForTamil) {
  std::string english = "அக் கதை";
  upp_->NormalizeSingleWordAfterUPP2(ExtendedPreprocOptions(i18n::languages::ENGLISH), &english);
  EXPECT_EQ(english, "அக் கதை");
  std::string tamil = "அக் கதை";
  upp_->NormalizeSingleWordAfterUPP2(ExtendedPreprocOptions(i18n::languages::TAMIL), &tamil);
  EXPECT_EQ(tamil, "அ கதை");
}

// This test uses a second component with skip_post_normalization=true, so the ellipsis is not
// rewritten to "..." and keeps its 3-byte range.
TEST_F(UniversalPreprocessingTest, SkipPostNormalizationKeepsTokenTexts) {
  PreprocComponentFactory factory;
  absl::StatusOr<PreprocUniversalPreprocessing*> raw = Create(
      &factory, absl::StrCat("upp_todo=\"", kNoSegTodo, "\":skip_post_normalization=true"));
  ASSERT_TRUE(raw.ok());
  Segment segment = SegmentWithUserInput("\u2026");
  TokenizableSegment view(&segment);
  ASSERT_TRUE((*raw)->Tokenize(ExtendedPreprocOptions(i18n::languages::ENGLISH), {&view}).ok());
  EXPECT_EQ(Describe(segment), "\u2026@0-3");
}

// "Hello, world!" gives four tokens, and the rewritten record's span ends at that count.
TEST_F(UniversalPreprocessingTest, RecordsUserInput) {
  // Well formed: the user input stays, spanning the new tokens.
  Segment typed = Run("Hello, world!");
  std::string user_input;
  ASSERT_TRUE(TokenizableSegment(&typed).HasUserInputAnnotation(&user_input));
  EXPECT_EQ(user_input, "Hello, world!");
  const SegmentAnnotation* annotation =
      PreprocUtilities::GetSegmentAnnotation(typed, SegmentAnnotation::USER_INPUT);
  EXPECT_EQ(annotation->label(0).span(0).end(), typed.token_size());
  EXPECT_EQ(typed.token_size(), 4);

  // Without the annotation the raw text is empty: no tokens, an empty record ending at 0.
  Segment bare;
  // The stale token shows that the swap replaces the old tokens. With no USER_INPUT record, the
  // text is empty, so no tokens remain, but an empty record is still written with has_text set and
  // its span ending at 0.
  bare.add_token()->set_raw("stale");
  bare.mutable_token(0)->set_surface("stale");
  TokenizableSegment bare_view(&bare);
  ASSERT_TRUE(upp_->Tokenize(ExtendedPreprocOptions(i18n::languages::ENGLISH), {&bare_view}).ok());
  EXPECT_EQ(bare.token_size(), 0);
  annotation = PreprocUtilities::GetSegmentAnnotation(bare, SegmentAnnotation::USER_INPUT);
  ASSERT_NE(annotation, nullptr);
  ASSERT_EQ(annotation->label_size(), 1);
  ASSERT_EQ(annotation->label(0).span_size(), 1);
  EXPECT_EQ(annotation->label(0).span(0).text(), "");
  EXPECT_TRUE(annotation->label(0).span(0).has_text());
  EXPECT_EQ(annotation->label(0).span(0).end(), 0);
}

// Every case breaks one rule that ReadUserInput checks: two labels, two spans, or a span without
// text.
TEST_F(UniversalPreprocessingTest, RejectsMalformedUserInput) {
  struct Case {
    int labels, spans;
    bool text;
    std::string message;
  };
  for (const Case& c : std::vector<Case>{
           {2, 1, true, "USER_INPUT annotation must have exactly 1 label"},
           {1, 2, true, "USER_INPUT annotation label must have exactly 1 span"},
           {1, 1, false, "USER_INPUT annotation label span must have data"},
       }) {
    // The good segment comes first, so Tokenize has already swapped it when the bad one fails, and
    // the consistency check is never reached.
    Segment good = SegmentWithUserInput("a b");
    Segment bad;
    SegmentAnnotation* annotation = bad.add_annotation();
    annotation->set_type(SegmentAnnotation::USER_INPUT);
    for (int l = 0; l < c.labels; ++l) {
      SegmentAnnotation::Label* label = annotation->add_label();
      for (int s = 0; s < c.spans; ++s) {
        SegmentAnnotation::Label::Span* span = label->add_span();
        span->set_begin(0);
        span->set_end(0);
        if (c.text) span->set_text("x");
      }
    }
    // The copy lets the serialized comparison show that the failing segment was not touched, since
    // ReadUserInput runs before any change.
    const Segment bad_before = bad;
    TokenizableSegment good_view(&good);
    TokenizableSegment bad_view(&bad);
    const absl::Status status =
        upp_->Tokenize(ExtendedPreprocOptions(i18n::languages::ENGLISH), {&good_view, &bad_view});
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
    EXPECT_EQ(status.message(), c.message);
    // The segment before the faulty one is already rewritten; the faulty one is untouched.
    EXPECT_EQ(Describe(good), "a@0-1 b@2-3");
    EXPECT_EQ(bad.SerializeAsString(), bad_before.SerializeAsString());
  }
}

// With tokenized_input set, the text comes from the existing tokens, no USER_INPUT record is read
// or written, and the consistency check is skipped. The core splits "!" from "there".
TEST_F(UniversalPreprocessingTest, PreTokenizedSegmentsGetNoUserInput) {
  Segment segment;
  TokenizableSegment view(&segment);
  view.AddTokenText("Hi");
  view.AddTokenText("there!");
  ExtendedPreprocOptions options(i18n::languages::ENGLISH);
  options.tokenized_input = true;
  ASSERT_TRUE(upp_->Tokenize(options, {&view}).ok());
  std::vector<std::string> texts;
  for (const Token& token : segment.token()) texts.push_back(token.raw());
  EXPECT_THAT(texts, ElementsAre("Hi", "there", "!"));
  EXPECT_EQ(PreprocUtilities::GetSegmentAnnotation(segment, SegmentAnnotation::USER_INPUT),
            nullptr);
}

// "example" fails because it has no '.', before any core check runs. ")" and "," end the text in
// one of kSymbolsTrailingURL, and so does '}'. Empty text returns false because of the guard in
// EndsWithTrailingSymbol.
TEST_F(UniversalPreprocessingTest, UrlOrEmail) {
  EXPECT_FALSE(upp_->IsUrlOrEmail("example"));
  EXPECT_FALSE(upp_->IsUrlOrEmail("example.com)"));
  EXPECT_FALSE(upp_->IsUrlOrEmail("example.com,"));
  EXPECT_TRUE(upp_->IsUrlOrEmail("example.com"));
  EXPECT_TRUE(upp_->IsUrlOrEmail("https://my-site.example.com/x"));
  EXPECT_TRUE(upp_->EndsWithTrailingSymbol("a}"));
  EXPECT_FALSE(upp_->EndsWithTrailingSymbol(""));
}

TEST(UniversalPreprocessingDefaultTodoTest, SkipsUnknownSegmentPiece) {
  // The core's default todo ends in "segment", which names no component: it is skipped.
  PreprocComponentFactory factory;
  absl::StatusOr<PreprocUniversalPreprocessing*> upp = Create(&factory, "");
  ASSERT_TRUE(upp.ok());
  Segment segment = SegmentWithUserInput("Hello, world!");
  TokenizableSegment view(&segment);
  ASSERT_TRUE((*upp)->Tokenize(ExtendedPreprocOptions(i18n::languages::ENGLISH), {&view}).ok());
  EXPECT_EQ(Describe(segment), "Hello@0-5 ,@5-6 world@7-12 !@12-13");
}

// The dictionary's preprocessor: all seven components created from its spec list.
class DictionaryPreprocessorTest : public ::testing::Test {
 protected:
  // Building the preprocessor here means a failure shows up in status(), which
  // BuildsFromTheDictionarySpecs asserts first.
  DictionaryPreprocessorTest()
      : preprocessor_(testing_util::kDictionaryPreprocSpecs, "", "", "", false, false) {}

  std::vector<std::string> Surfaces(absl::string_view todo, absl::string_view text) {
    ExtendedPreprocOptions options(i18n::languages::ENGLISH);
    options.inference_mode = true;
    std::vector<Segment> segments;
    const absl::Status status = preprocessor_.PreprocessUsingText(options, todo, text, &segments);
    EXPECT_TRUE(status.ok()) << status;
    std::vector<std::string> surfaces;
    for (const Segment& segment : segments) {
      for (const Token& token : segment.token()) surfaces.push_back(token.surface());
    }
    return surfaces;
  }

  ExtendedPreprocessor preprocessor_;
};

TEST_F(DictionaryPreprocessorTest, BuildsFromTheDictionarySpecs) {
  ASSERT_TRUE(preprocessor_.status().ok()) << preprocessor_.status();
  // "lc" lowercases the surfaces that the no-seg instance produced.
  EXPECT_THAT(Surfaces("upp_noseg:lc", "Hello, World!"), ElementsAre("hello", ",", "world", "!"));
}

TEST_F(DictionaryPreprocessorTest, RunsTheTranslationTodos) {
  EXPECT_THAT(Surfaces("upp:b2a:lc:add_period30", "The Colour of Honour"),
              ElementsAre("the", "color", "of", "honor \u2581."));
  // "char_segment" names no component of the core and is skipped.
  EXPECT_THAT(Surfaces("upp_charseg:lc", "Two words"), ElementsAre("two", "words"));
}

}  // namespace
}  // namespace nlp
