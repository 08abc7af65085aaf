#include "nlp/preproc/internal/extended_preprocessor.h"

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/preproc_utilities.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// What the test components saw, in call order: "<short name>:<stage>:<segments>[:<todo>]".
std::vector<std::string>& Calls() {
  // Allocated once and never deleted, so no destructor runs on the list at exit.
  static auto* const calls = new std::vector<std::string>;
  return *calls;
}

// A component whose option string is its mode ("split", "tokenize", "annotate", "arbitrary") or
// "fail". Split cuts every part into single bytes; annotate adds the surface annotation "n".
class EppTestComponent : public PreprocComponent {
 public:
  absl::Status Initialize(absl::string_view options) override {
    // BadSpecsDoNotStopTheProcess expects this internal error as the preprocessor's kInternal
    // status.
    if (options == "fail") return absl::InternalError("cannot initialise");
    return SetMode(options);
  }

  absl::Status Split(const ExtendedPreprocOptions& options,
                     SplittableSegment* segment) const override {
    Record("split", 1, options);
    std::list<int> offsets;
    // Offsets run from 1 to size-1, so "abc" gets offsets 1 and 2 and becomes the parts "a", "b"
    // and "c". A one-byte text gets no offsets and is not split.
    const std::string text = segment->GetText(segment->begin());
    for (int i = 1; i < static_cast<int>(text.size()); ++i) offsets.push_back(i);
    if (!offsets.empty()) return segment->Split(segment->begin(), offsets).status();
    return absl::OkStatus();
  }

  absl::Status Tokenize(const ExtendedPreprocOptions& options,
                        const std::vector<TokenizableSegment*>& segments) const override {
    // Only records the call; the tokens stay as the preprocessor produced them.
    Record("tokenize", segments.size(), options);
    return absl::OkStatus();
  }

  absl::Status Annotate(const ExtendedPreprocOptions& options,
                        const std::vector<AnnotatableSegment*>& segments) const override {
    Record("annotate", segments.size(), options);
    for (AnnotatableSegment* segment : segments) {
      for (int i = 0; i < segment->tokens_size(); ++i) {
        // Each token gets the label "n", which GetSurfaceText shows as "a~~n".
        segment->AddTokenAnnotation(i, TokenAnnotation::SURFACE_ANNOTATION)
            ->add_label()
            ->set_text("n");
      }
    }
    return absl::OkStatus();
  }

 private:
  void Record(absl::string_view stage, size_t segments,
              const ExtendedPreprocOptions& options) const {
    Calls().push_back(absl::StrCat(GetShortName(), ":", stage, ":", segments, ":",
                                   options.GetOption("preproc_todo").value_or("-")));
  }
};
// Registration lets specs create the class by the name "EppTestComponent".
REGISTER_NLP_COMPONENT(nlp::PreprocComponent, EppTestComponent);

// The text after "/" gives the short name, and the text after ":" is passed to Initialize as the
// mode.
constexpr char kSpecs[] =
    "EppTestComponent/sp:split,EppTestComponent/tok:tokenize,EppTestComponent/ann:annotate,"
    "EppTestComponent/any:arbitrary";

class ExtendedPreprocessorTest : public ::testing::Test {
 protected:
  void SetUp() override { Calls().clear(); }

  absl::Status Run(absl::string_view todo, absl::string_view text) {
    return preprocessor_.PreprocessUsingText(options_, todo, text, &segments_);
  }

  // use_shared_factory is false, so every fixture creates its own components.
  ExtendedPreprocessor preprocessor_{kSpecs, "", "", "", false, false};
  ExtendedPreprocOptions options_;
  std::vector<Segment> segments_;
};

TEST_F(ExtendedPreprocessorTest, EmptyTodoOnlyConverts) {
  ASSERT_TRUE(preprocessor_.status().ok()) << preprocessor_.status();
  ASSERT_TRUE(Run("", "a b\tc").ok());
  ASSERT_EQ(segments_.size(), 2u);
  EXPECT_EQ(PreprocUtilities::GetTokenizedText(segments_), "a b\tc");
  EXPECT_TRUE(Calls().empty());
}

TEST_F(ExtendedPreprocessorTest, EmptyNamesAreSkipped) {
  ASSERT_TRUE(Run(":tok::ann:", "a b").ok());
  EXPECT_THAT(Calls(), ElementsAre("tok:tokenize:1::tok::ann:", "ann:annotate:1::tok::ann:"));
  EXPECT_EQ(PreprocUtilities::GetSurfaceText(segments_[0]), "a~~n b~~n");
}

TEST_F(ExtendedPreprocessorTest, StagesMustNotGoBack) {
  const absl::Status status = Run("ann:tok", "a");
  // ann is in the annotate stage, and tok would go back to tokenize, so the run fails before tok
  // is called.
  EXPECT_EQ(status.code(), absl::StatusCode::kFailedPrecondition);
  EXPECT_EQ(status.message(),
            "Wrong order of components in: ann:tok for component EppTestComponent");
  EXPECT_TRUE(Run("tok:ann", "a").ok());
}

TEST_F(ExtendedPreprocessorTest, ArbitraryComponentRunsInCurrentStage) {
  // "any" runs in whatever stage is current. First it splits "xy" as a split component, so tok
  // sees 2 segments. Later it runs in tokenize and then in annotate.
  ASSERT_TRUE(Run("any:tok:any:ann:any", "xy").ok());
  EXPECT_THAT(Calls(), ElementsAre(HasSubstr("any:split:1"), HasSubstr("tok:tokenize:2"),
                                   HasSubstr("any:tokenize:2"), HasSubstr("ann:annotate:2"),
                                   HasSubstr("any:annotate:2")));
}

TEST_F(ExtendedPreprocessorTest, UnknownOperatorListsShortNames) {
  const absl::Status status = Run("tok:x", "a");
  // The available short names are listed in sorted order.
  EXPECT_EQ(status, absl::AbortedError("Could not find preproc operator 'x'. List of available "
                                       "operators: ann, any, sp, tok"));
}

TEST_F(ExtendedPreprocessorTest, CallersTodoOptionWins) {
  // A "preproc_todo" option set by the caller is kept, so tok sees "mine" and not "tok".
  options_.AddOptions("preproc_todo=mine");
  ASSERT_TRUE(Run("tok", "a").ok());
  EXPECT_THAT(Calls(), ElementsAre("tok:tokenize:1:mine"));
}

TEST_F(ExtendedPreprocessorTest, SplitPartsBecomeSegments) {
  ASSERT_TRUE(Run("sp:tok", "abc").ok());
  // sp splits "abc" into three parts, and tok then gets them as 3 segments.
  EXPECT_THAT(Calls(), ElementsAre(HasSubstr("sp:split:1"), HasSubstr("tok:tokenize:3")));
  ASSERT_TRUE(Run("sp", "abc").ok());
  ASSERT_EQ(segments_.size(), 3u);
  EXPECT_EQ(PreprocUtilities::GetRawText(segments_[2]), "c");
}

TEST_F(ExtendedPreprocessorTest, ReducedTodoStrings) {
  // tok is in tokenize mode and is removed; the unknown "x" is dropped; sp and ann stay.
  EXPECT_EQ(preprocessor_.GetReducedTodoString("sp:tok:x:ann", PREPROC_TOKENIZE), "sp:ann");
  // "a.*" must match the whole name, so it removes ab and ac and keeps b.
  EXPECT_EQ(preprocessor_.GetReducedTodoString("ab:ac:b", "a.*"), "b");
  // "ac" removes only an exact match, and "b.*" removes b and bab; ab stays.
  EXPECT_EQ(preprocessor_.GetReducedTodoString("ab:ac:b:bab", "ac:b.*"), "ab");
  // "(.*" does not compile as a pattern, and nothing is removed.
  EXPECT_EQ(preprocessor_.GetReducedTodoString("ab", "(.*"), "ab");
}

TEST(ExtendedPreprocessorSpecTest, BadSpecsDoNotStopTheProcess) {
  ExtendedPreprocessor trailing_comma("EppTestComponent/tok:tokenize,", "", "", "", false, false);
  EXPECT_TRUE(trailing_comma.status().ok());
  // The empty spec after the trailing comma is ignored. tok is created in tokenize mode, so
  // reducing by split keeps it.
  EXPECT_EQ(trailing_comma.GetReducedTodoString("tok", PREPROC_SPLIT), "tok");

  ExtendedPreprocessor unknown("NoSuchComponent/x,EppTestComponent/tok:tokenize", "", "", "",
                               false, false);
  // The unknown component name gives kInvalidArgument, and both entry points then return that same
  // status.
  EXPECT_EQ(unknown.status().code(), absl::StatusCode::kInvalidArgument);
  std::vector<Segment> segments;
  EXPECT_EQ(unknown.PreprocessUsingText(ExtendedPreprocOptions(), "tok", "a", &segments),
            unknown.status());
  EXPECT_EQ(unknown.PreprocessUsingSegments(ExtendedPreprocOptions(), "tok", &segments),
            unknown.status());

  ExtendedPreprocessor failing("EppTestComponent/f:fail", "", "", "", false, false);
  EXPECT_EQ(failing.status().code(), absl::StatusCode::kInternal);

  ExtendedPreprocessor reused("EppTestComponent/t:tokenize,EppTestComponent/t:annotate", "", "",
                              "", false, false);
  // Two specs with the same short name "t" give kInvalidArgument.
  EXPECT_EQ(reused.status().code(), absl::StatusCode::kInvalidArgument);
}

TEST(ExtendedPreprocessorSpecTest, PrepopulatedFactory) {
  auto factory = std::make_shared<PreprocComponentFactory>();
  // The factory already holds tok, and the spec's preproc_spec stays empty, as a prepopulated
  // factory requires.
  factory->CreateComponent("EppTestComponent/tok:tokenize");
  ExtendedPreprocSpec spec;
  spec.component_factory = factory;
  ExtendedPreprocessor preprocessor(spec, false);
  EXPECT_TRUE(preprocessor.status().ok());
  std::vector<Segment> segments;
  EXPECT_TRUE(
      preprocessor.PreprocessUsingText(ExtendedPreprocOptions(), "tok", "a", &segments).ok());

  // A spec list together with a factory is a conflict and gives kInvalidArgument.
  spec.preproc_spec = "EppTestComponent/x:split";
  ExtendedPreprocessor conflicting(spec, false);
  EXPECT_EQ(conflicting.status().code(), absl::StatusCode::kInvalidArgument);
}

}  // namespace
}  // namespace nlp
