/*
 * Tests PreprocAddPeriod built through the component factory from spec strings. The fixture builds
 * segments of plain tokens, runs the component in the stage its mode selects, and reads back raw
 * texts, the HAS_PERIOD_TRICK annotation and counters. Most cases go through whole calls;
 * EndsWithPunctuation is also called directly.
 */
#include "nlp/preproc/internal/preproc_add_period.h"

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/components/component_factory.h"
#include "nlp/preproc/internal/preproc_utilities.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

constexpr char kDanda[] = "\u0964";

class AddPeriodTest : public ::testing::Test {
 protected:
  // Each spec gets a fresh name ("p1", "p2", and so on) from created_. A failed creation records a
  // test failure and yields nullptr.
  PreprocAddPeriod* Create(absl::string_view options) {
    absl::StatusOr<PreprocComponent*> component =
        factory_.CreateComponentWithStatus<ComponentWorkerSpec>(
            absl::StrCat("PreprocAddPeriod/p", ++created_, ":", options), nullptr);
    EXPECT_TRUE(component.ok()) << component.status();
    return component.ok() ? static_cast<PreprocAddPeriod*>(*component) : nullptr;
  }

  // Builds with the same naming scheme but returns only the status, for rejected options.
  absl::Status CreateError(absl::string_view options) {
    return factory_
        .CreateComponentWithStatus<ComponentWorkerSpec>(
            absl::StrCat("PreprocAddPeriod/bad", ++created_, ":", options), nullptr)
        .status();
  }

  static ExtendedPreprocOptions Options(absl::string_view code) {
    // Uses an unknown language enum with the given code string, since only the code chooses the
    // stop.
    ExtendedPreprocOptions options(i18n::languages::UNKNOWN_LANGUAGE, code);
    // Makes every call count as inference, so skip_in_training never blocks unless a test turns
    // this off.
    options.inference_mode = true;
    return options;
  }

  // A segment with one ordinary token per text.
  static Segment Words(const std::vector<std::string>& texts) {
    Segment segment;
    TokenizableSegment view(&segment);
    // The view writes into the segment; only the segment is returned.
    for (const std::string& text : texts) view.AddTokenText(text);
    return segment;
  }

  static std::vector<std::string> Raws(const Segment& segment) {
    std::vector<std::string> raws;
    for (const Token& token : segment.token()) raws.push_back(token.raw());
    return raws;
  }

  // Runs the component in its stage over `segments`; the status must be OK.
  static void Run(const PreprocAddPeriod& component, const ExtendedPreprocOptions& options,
                  std::vector<Segment*> segments) {
    absl::Status status;
    // Calls whichever stage matches the component's mode, as a pipeline would.
    if (component.GetMode() == PREPROC_ANNOTATE) {
      // All views are built before any pointers are taken, because emplace_back may reallocate and
      // move earlier views.
      std::vector<AnnotatableSegment> views;
      for (Segment* segment : segments) views.emplace_back(segment);
      std::vector<AnnotatableSegment*> pointers;
      for (AnnotatableSegment& view : views) pointers.push_back(&view);
      status = component.Annotate(options, pointers);
    } else {
      std::vector<TokenizableSegment> views;
      for (Segment* segment : segments) views.emplace_back(segment);
      std::vector<TokenizableSegment*> pointers;
      for (TokenizableSegment& view : views) pointers.push_back(&view);
      status = component.Tokenize(options, pointers);
    }
    // A failed ASSERT here returns only from this helper; the calling test carries on.
    ASSERT_TRUE(status.ok()) << status;
  }

  static bool HasPeriodTrick(const Segment& segment) {
    return PreprocUtilities::HasAnnotation(segment, SegmentAnnotation::HAS_PERIOD_TRICK);
  }

  PreprocComponentFactory factory_;
  int created_ = 0;
};

TEST_F(AddPeriodTest, ShortHindiSegmentGetsDanda) {
  for (const bool wpm : {false, true}) {
    // Four tokens stay under the default limit of 5, with and without the word-piece prefix.
    PreprocAddPeriod* period = Create(wpm ? "use_wpm_tokens=true" : "");
    Segment segment = Words({"a", "b", "c", "d"});
    Run(*period, Options("hi"), {&segment});
    const std::string stop = wpm ? absl::StrCat("\u2581", kDanda) : kDanda;
    EXPECT_THAT(Raws(segment), ElementsAre("a", "b", "c", "d", stop));
    EXPECT_TRUE(HasPeriodTrick(segment));
    PreprocComponent::CounterMap counters;
    // ClearCounters hands back the counts; the name is prefixed with the component's short name,
    // and one stop counts once.
    period->ClearCounters(&counters);
    EXPECT_THAT(counters, UnorderedElementsAre(
                              Pair(absl::StrCat(period->GetShortName(),
                                                "-num-added-artificial-period"),
                                   1)));
  }
}

TEST_F(AddPeriodTest, LongSegmentIsLeftAlone) {
  PreprocAddPeriod* period = Create("");
  // Five tokens equal max_sent_len, and the segment needs fewer to count as short.
  Segment segment = Words({"a", "b", "c", "d", "e"});
  Run(*period, Options("hi"), {&segment});
  EXPECT_THAT(Raws(segment), ElementsAre("a", "b", "c", "d", "e"));
  EXPECT_FALSE(HasPeriodTrick(segment));
}

TEST_F(AddPeriodTest, PeriodGoesBeforeTrailingEndOfSentence) {
  PreprocAddPeriod* period = Create("");
  // "</s>" is skipped as the last word, and the stop is split in before it.
  Segment segment = Words({"word", "</s>"});
  Run(*period, Options("en"), {&segment});
  EXPECT_THAT(Raws(segment), ElementsAre("word", ".", "</s>"));
}

TEST_F(AddPeriodTest, SegmentsWithoutRealTokensAreLeftAlone) {
  PreprocAddPeriod* period = Create("");
  // A meta token, "</s>" and a blank token leave no real word, and the empty segment stops at its
  // size check.
  Segment segment = Words({"</s>", "  "});
  TokenizableSegment(&segment).InsertMetaToken(0, "<2de>");
  Segment empty;
  Run(*period, Options("en"), {&segment, &empty});
  EXPECT_EQ(segment.token_size(), 3);
  EXPECT_FALSE(HasPeriodTrick(segment));
  EXPECT_EQ(empty.token_size(), 0);
}

// Each case gives the expected answer without and with ignore_punct_sequences.
TEST_F(AddPeriodTest, EndsWithPunctuation) {
  struct Case {
    std::string text;
    bool plain, ignoring_sequences;
  };
  PreprocAddPeriod* plain = Create("");
  PreprocAddPeriod* ignoring = Create("ignore_punct_sequences=true");
  // A lone "?" counts in both settings; "wait..." and "?!" only without the option. "$" is not in
  // category P, and the spaces-only text counts as ending in punctuation.
  for (const Case& c : std::vector<Case>{
           {"end.", true, true},
           {"(aside)", true, true},
           {"why? ", true, true},
           {"$", false, false},
           {"word", false, false},
           {"", false, false},
           {"   ", true, true},
           {"wait...", true, false},
           {"?!", true, false},
           {"?", true, true},
       }) {
    Token token;
    token.set_raw(c.text);
    token.set_surface(c.text);
    EXPECT_EQ(plain->EndsWithPunctuation(token), c.plain) << "'" << c.text << "'";
    EXPECT_EQ(ignoring->EndsWithPunctuation(token), c.ignoring_sequences) << "'" << c.text << "'";
  }
}

TEST_F(AddPeriodTest, PunctuationSequencesGetPeriodWhenIgnored) {
  PreprocAddPeriod* period = Create("ignore_punct_sequences=true");
  Segment dots = Words({"wait", "..."});
  Segment question = Words({"why", "?"});
  // The dots are a run and so do not count as an ending, while the single "?" still does.
  Run(*period, Options("en"), {&dots, &question});
  EXPECT_THAT(Raws(dots), ElementsAre("wait", "...", "."));
  EXPECT_THAT(Raws(question), ElementsAre("why", "?"));
}

TEST_F(AddPeriodTest, PeriodDependsOnExactLanguageCode) {
  PreprocAddPeriod* period = Create("");
  struct Case {
    std::string code, stop;
  };
  // "zh-CN" has no entry of its own and gets ".", even though "zh" and "zh-Hant" map to "。".
  for (const Case& c : std::vector<Case>{{"zh-CN", "."},
                                         {"zh", "\u3002"},
                                         {"zh-Hant", "\u3002"},
                                         {"hy", ":"},
                                         {"mni-Mtei", "\uABEB"},
                                         {"ti", "\u1362"},
                                         {"fr", "."}}) {
    Segment segment = Words({"x"});
    Run(*period, Options(c.code), {&segment});
    EXPECT_THAT(Raws(segment), ElementsAre("x", c.stop)) << c.code;
  }
}

TEST_F(AddPeriodTest, AnnotateModeChangesSurfaceOnly) {
  // The mode value is matched in any letter case.
  for (const std::string mode : {"annotate", "Annotate", "ANNOTATE"}) {
    PreprocAddPeriod* period = Create(absl::StrCat("mode=", mode, ":use_wpm_tokens=true"));
    ASSERT_EQ(period->GetMode(), PREPROC_ANNOTATE) << mode;
    Segment segment = Words({"hello", "world"});
    Run(*period, Options("en"), {&segment});
    EXPECT_THAT(Raws(segment), ElementsAre("hello", "world"));
    // The surface of the last word carries the prefixed stop, while the raws stay as they were.
    EXPECT_EQ(PreprocUtilities::GetRearrangedSurface(segment.token(1)), "world \u2581.");
    EXPECT_TRUE(HasPeriodTrick(segment));
  }
}

TEST_F(AddPeriodTest, AnnotateModeCountsSurfaceWords) {
  PreprocAddPeriod* period = Create("max_sent_len=30:mode=annotate");
  const auto words = [](int n) {
    std::vector<std::string> parts(n, "w");
    return absl::StrJoin(parts, " ");
  };
  // Thirty words is not under the limit but twenty-nine is. There are only three tokens in each,
  // so the count must come from surface words.
  Segment thirty = Words({words(10), words(10), words(10)});
  Segment twenty_nine = Words({words(10), words(10), words(9)});
  Run(*period, Options("en"), {&thirty, &twenty_nine});
  EXPECT_FALSE(HasPeriodTrick(thirty));
  EXPECT_TRUE(HasPeriodTrick(twenty_nine));
}

TEST_F(AddPeriodTest, SkipGates) {
  PreprocAddPeriod* training = Create("skip_in_training=true");
  Segment segment = Words({"a"});
  ExtendedPreprocOptions training_call = Options("en");
  training_call.inference_mode = false;
  // A training call with skip_in_training leaves the segment as it was.
  Run(*training, training_call, {&segment});
  EXPECT_EQ(segment.token_size(), 1);
  // The retired flag still means an inference call.
  training_call.apply_operation = true;
  // apply_operation makes the same call an inference call, so the stop is added and the segment
  // grows from 1 to 2 tokens.
  Run(*training, training_call, {&segment});
  EXPECT_EQ(segment.token_size(), 2);

  PreprocAddPeriod* single = Create("skip_for_multi_segments=true");
  Segment first = Words({"a"});
  Segment second = Words({"b"});
  // Two segments in one call block the component for both.
  Run(*single, Options("en"), {&first, &second});
  EXPECT_EQ(first.token_size(), 1);
  EXPECT_EQ(second.token_size(), 1);
  // The same segment alone in a call does get its stop.
  Run(*single, Options("en"), {&first});
  EXPECT_EQ(first.token_size(), 2);
}

TEST_F(AddPeriodTest, RejectsBadOptions) {
  struct Case {
    std::string options, message;
  };
  // Messages are compared exactly; "skip_operation=2" shows the old key goes through the same
  // boolean parsing.
  for (const Case& c : std::vector<Case>{
           {"mode=split", "Unsupported mode: split"},
           {"max_sent_len=x", "Could not parse integer value 'x'"},
           {"use_wpm_tokens=maybe", "Could not parse boolean value 'maybe'"},
           {"skip_operation=2", "Could not parse boolean value '2'"},
           {"colour=red", "Unknown option 'colour'"},
       }) {
    const absl::Status status = CreateError(c.options);
    EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument) << c.options;
    EXPECT_EQ(status.message(), c.message);
  }
}

}  // namespace
}  // namespace nlp
