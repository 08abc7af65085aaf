/*
 * Tests the FEL extractor end to end with small sentence-index features registered under test-*
 * names. Extract runs every call in the order the framework needs on a three-token sentence and
 * returns the names of the types produced and their values. The other tests check names and
 * prefixes, failure messages captured from stderr, how parameter strings are read, conflicts in
 * registration, the value names of feature types, and the fatal check on a second feature type.
 */
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lumo/components/common/mobile/fel/feature_extractor.h"
#include "nlp/lumo/components/common/mobile/fel/sentence_features.h"

namespace nlp_lumo {
namespace mobile {
namespace {

using testing::HasSubstr;

// Token test features: the token index plus the "add" parameter; -1 outside the sentence.
class IndexFeature : public SentenceIndexFeature {
 public:
  // The type is created in Init, so it exists only after Init; it takes the function's name, which
  // is why the expected type names below are full chains such as test-offset(1).test-index.
  bool Init(TaskContext*) override {
    set_feature_type(new NumericFeatureType(name(), 100));
    add_ = GetIntParameter("add", 0);
    return true;
  }
  FeatureValue Compute(const WorkspaceSet&, const Sentence& sentence, int index) const override {
    // Returning -1 makes Evaluate add nothing, so a focus outside the sentence drops the feature.
    if (index < 0 || index >= sentence.token_size()) return -1;
    return index + add_;
  }

 private:
  int add_ = 0;
};

// Always the argument of its descriptor (so -1 and -5 can be tested).
class ConstantFeature : public SentenceIndexFeature {
 public:
  bool Init(TaskContext*) override {
    set_feature_type(new NumericFeatureType(name(), 10));
    return true;
  }
  FeatureValue Compute(const WorkspaceSet&, const Sentence&, int) const override {
    // The argument defaults to 0, so test-constant with no argument gives 0.
    return descriptor()->argument();
  }
};

// Moves the focus by its argument.
class OffsetLocator : public FeatureLocator<OffsetLocator, Sentence, int> {
 public:
  int GetFocus(const WorkspaceSet&, const Sentence&, int index) const {
    // There is no range check here: test-offset(1) at index 1 focuses index 2, and the nested
    // features handle positions outside the sentence.
    return index + descriptor()->argument();
  }
};

class NegativeDomainFeature : public SentenceIndexFeature {
 public:
  bool Init(TaskContext*) override {
    // The function's own Init succeeds; the domain size of -2 makes the type numbering step of the
    // extractor's Init fail.
    set_feature_type(new NumericFeatureType(name(), -2));
    return true;
  }
};

// It is left unregistered so that the duplicate-registration test can try its name.
class OtherFeature : public SentenceIndexFeature {};

// Registering in the SentenceIndexFeature family lets Instantiate create these classes from their
// names in FEL text.
LUMO_REGISTER_CLASS_COMPONENT(SentenceIndexFeature, "test-index", IndexFeature);
LUMO_REGISTER_CLASS_COMPONENT(SentenceIndexFeature, "test-constant", ConstantFeature);
LUMO_REGISTER_CLASS_COMPONENT(SentenceIndexFeature, "test-offset", OffsetLocator);
LUMO_REGISTER_CLASS_COMPONENT(SentenceIndexFeature, "test-negative", NegativeDomainFeature);

// Three tokens make 0 to 2 the valid indexes.
Sentence ThreeTokens() {
  Sentence sentence;
  for (const char* word : {"a", "b", "c"}) sentence.add_token()->set_word(word);
  return sentence;
}

struct Extracted {
  std::vector<std::string> types;
  std::vector<FeatureValue> values;
};

// Workspaces are Reset against the registry only after every RequestWorkspaces call, and
// Preprocess runs before extraction.
Extracted Extract(const std::string& spec, int index) {
  SentenceExtractor extractor;
  TaskContext context;
  EXPECT_TRUE(extractor.Parse(spec)) << spec;
  EXPECT_TRUE(extractor.Setup(&context)) << spec;
  EXPECT_TRUE(extractor.Init(&context)) << spec;
  WorkspaceRegistry registry;
  extractor.RequestWorkspaces(&registry);
  WorkspaceSet workspaces;
  workspaces.Reset(registry);
  const Sentence sentence = ThreeTokens();
  extractor.Preprocess(&workspaces, &sentence);
  FeatureVector vector;
  // ExtractFeatures never clears the vector, so a fresh one is used for each call.
  extractor.ExtractFeatures(workspaces, sentence, index, &vector);
  Extracted result;
  for (int i = 0; i < vector.size(); ++i) {
    result.types.push_back(vector.type(i)->name());
    result.values.push_back(vector.value(i));
  }
  return result;
}

TEST(FeatureExtractorTest, ExtractsThroughLocators) {
  // At index 1: test-index(add=10) gives 1+10=11; test-offset(1) moves the focus to 2, where
  // test-index gives 2 and test-index(add=5) gives 7. test-offset(5) from 0 focuses 5, outside the
  // three tokens, so nothing is added.
  const Extracted e = Extract("test-index(add=10) test-offset(1) { test-index test-index(add=5) }", 1);
  EXPECT_EQ(e.values, std::vector<FeatureValue>({11, 2, 7}));
  EXPECT_EQ(e.types, std::vector<std::string>(
                         {"test-index(add=\"10\")", "test-offset(1).test-index",
                          "test-offset(1).test-index(add=\"5\")"}));
  // The focus past the last token gives no value.
  EXPECT_EQ(Extract("test-offset(5).test-index", 0).values, std::vector<FeatureValue>());
}

TEST(FeatureExtractorTest, MinusOneMeansNoValue) {
  // test-constant(-1) computes -1, which means no value, while -5 is added as is: only exactly -1
  // is dropped.
  EXPECT_EQ(Extract("test-constant(-1) test-constant(-5)", 0).values,
            std::vector<FeatureValue>({-5}));
}

TEST(FeatureExtractorTest, EmptyFeatureText) {
  SentenceExtractor extractor;
  TaskContext context;
  // An empty spec parses to no features, and Setup and Init succeed with nothing to do.
  EXPECT_TRUE(extractor.Parse(""));
  EXPECT_TRUE(extractor.Setup(&context));
  EXPECT_TRUE(extractor.Init(&context));
  EXPECT_EQ(extractor.num_functions(), 0);
  EXPECT_TRUE(extractor.feature_types().empty());
}

TEST(FeatureExtractorTest, NamesAndPrefixes) {
  SentenceExtractor extractor;
  TaskContext context;
  // The three functions of the first chain share one name because each prefix carries its
  // ancestors' function forms; the second feature has the user name after the colon.
  ASSERT_TRUE(extractor.Parse("test-offset.test-offset(2).test-index test-index:mine"));
  ASSERT_TRUE(extractor.Setup(&context));
  ASSERT_TRUE(extractor.Init(&context));
  const auto& x = static_cast<const OffsetLocator&>(extractor.function(0));
  const auto& y = static_cast<const OffsetLocator&>(*x.nested()[0]);
  const auto& z = *y.nested()[0];
  for (const GenericFeatureFunction* f :
       std::vector<const GenericFeatureFunction*>{&x, &y, &z}) {
    EXPECT_EQ(f->name(), "test-offset.test-offset(2).test-index");
  }
  EXPECT_EQ(x.prefix(), "");
  EXPECT_EQ(y.prefix(), "test-offset");
  EXPECT_EQ(z.prefix(), "test-offset.test-offset(2)");
  EXPECT_EQ(extractor.function(1).name(), "mine");
  // Types are numbered in function order: the chain contributes only the type of its innermost
  // test-index (0), and mine gets 1.
  EXPECT_EQ(extractor.feature_types()[0]->type_index(), 0);
  EXPECT_EQ(extractor.feature_types()[1]->type_index(), 1);
}

TEST(FeatureExtractorTest, UnknownTypes) {
  SentenceExtractor top;
  testing::internal::CaptureStderr();
  // Parse already creates the top-level functions, so an unknown top-level type fails here.
  EXPECT_FALSE(top.Parse("foo"));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("Unknown sentence+index feature function component: foo"));
  EXPECT_THAT(err, HasSubstr("Unknown RegisterableClass foo"));

  SentenceExtractor nested;
  TaskContext context;
  // Nested functions are created only in Setup, so Parse succeeds and Setup fails.
  ASSERT_TRUE(nested.Parse("test-offset.foo"));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(nested.Setup(&context));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Unknown RegisterableClass foo"));

  SentenceExtractor broken;
  testing::internal::CaptureStderr();
  // An unclosed parenthesis is a parse error, and the log line quotes the whole spec.
  EXPECT_FALSE(broken.Parse("test-index("));
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Error parsing the FEL spec test-index("));
}

TEST(FeatureExtractorTest, InitFailures) {
  struct Case {
    const char* spec;
    const char* message;
  };
  for (const Case& c : std::vector<Case>{
           {"test-offset", "Nested features require nested features to be defined."},
           {"test-negative", "Illegal domain size for feature test-negative: -2"}}) {
    SentenceExtractor extractor;
    TaskContext context;
    ASSERT_TRUE(extractor.Parse(c.spec));
    ASSERT_TRUE(extractor.Setup(&context));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(extractor.Init(&context)) << c.spec;
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr(c.message)) << c.spec;
  }
}

TEST(FeatureExtractorTest, Parameters) {
  SentenceExtractor extractor;
  // Values stay strings: "True" is not "true", "x1" is not an int, and repeated names keep their
  // order.
  ASSERT_TRUE(extractor.Parse("test-index(b=True,c=false,n=x1,n=2,x=first,x=second)"));
  const GenericFeatureFunction& f = extractor.function(0);
  testing::internal::CaptureStderr();
  EXPECT_TRUE(f.GetBoolParameter("b", true));
  EXPECT_FALSE(f.GetBoolParameter("c", true));
  EXPECT_TRUE(f.GetBoolParameter("absent", true));
  // The first n (x1) is the one found, so the readable n=2 is never reached and the default 4 is
  // returned.
  EXPECT_EQ(f.GetIntParameter("n", 4), 4);
  const std::string err = testing::internal::GetCapturedStderr();
  // ERROR_NOEXIT logs and continues, so all the calls above run to the end.
  EXPECT_THAT(err, HasSubstr("[ERROR] lumom : "));
  EXPECT_THAT(err, HasSubstr("Illegal value 'True' for bool parameter b"));
  EXPECT_THAT(err, HasSubstr("Unable to parse 'x1' as int for parameter n"));
  EXPECT_EQ(f.GetParameter("x", "d"), "first");
  EXPECT_EQ(f.GetParameter("y", "d"), "d");
}

TEST(FeatureExtractorTest, DuplicateRegistrationKeepsTheFirst) {
  testing::internal::CaptureStderr();
  // A second class registered under a name that is already taken is refused, so Create still
  // builds the first one, an IndexFeature.
  EXPECT_FALSE((RegisterComponent<SentenceIndexFeature, OtherFeature>("test-index")));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("Duplicate component: test-index"));
  EXPECT_THAT(err, HasSubstr("Problem registering test-index"));
  std::unique_ptr<SentenceIndexFeature> f(SentenceIndexFeature::Create("test-index"));
  EXPECT_NE(dynamic_cast<IndexFeature*>(f.get()), nullptr);
}

TEST(FeatureTypesTest, ValueNames) {
  BinaryFeatureType binary("b", "no", "yes");
  EXPECT_EQ(binary.GetFeatureValueName(1), "yes");
  // Value 2 lies outside the two named values and gives an empty name.
  EXPECT_EQ(binary.GetFeatureValueName(2), "");
  EXPECT_EQ(binary.GetDomainSize(), 2);
  NumericFeatureType numeric("a-continuous-type", 5);
  EXPECT_TRUE(numeric.is_continuous());
  EXPECT_EQ(numeric.GetFeatureValueName(3), "3");
  // -1, the no-value marker, has an empty name.
  EXPECT_EQ(numeric.GetFeatureValueName(-1), "");
}

TEST(FeatureExtractorDeathTest, SecondFeatureTypeIsFatal) {
  SentenceExtractor extractor;
  ASSERT_TRUE(extractor.Parse("test-constant"));
  TaskContext context;
  // Setup is skipped because test-constant has no nested functions, so Init alone sets its one
  // type.
  ASSERT_TRUE(extractor.Init(&context));
  // The const_cast only serves to reach the setter on a function that already has a type.
  auto& f = const_cast<SentenceIndexFeature&>(extractor.function(0));
  // The check exits with code 1, and its message names the source file and the failed comparison.
  EXPECT_EXIT(f.set_feature_type(new NumericFeatureType("x", 1)), testing::ExitedWithCode(1),
              "fel/feature_extractor.cc:[0-9]+: check failed: \"\\(feature_type_\\) == "
              "\\(nullptr\\)");
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
