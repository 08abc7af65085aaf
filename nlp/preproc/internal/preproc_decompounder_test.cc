/*
 * Tests of the decompounder created through the component factory from a spec holding a small
 * German model. A fixture helper wraps one segment in an AnnotatableSegment view, runs Annotate
 * and returns the segment, so that each test reads the surface replacements of a token. The cases
 * cover the option defaults, suffix annotations, spacing changes, the language filter, the
 * per-call use_morphology switch, option and model errors, and a later model replacing an earlier
 * one.
 */
#include "nlp/preproc/internal/preproc_decompounder.h"

#include <string>
#include <vector>

#include "absl/status/status.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/components/component_factory.h"
#include "testing/compound_vocabulary_builder.h"

namespace nlp {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using i18n::languages::FRENCH;
using i18n::languages::GERMAN;

// A German vocabulary of five words plus the joint morpheme "s", serialized as the bytes of a
// model_spec option.
std::string GermanModelBytes() {
  CompoundVocabularies model;
  CompoundVocabulary* german = AddCompoundVocabulary(&model, GERMAN, 2, 20);
  for (const char* word : {"haus", "tür", "arbeit", "zeit", "bahnhof"}) {
    AddCompoundWord(german, word, 500);
  }
  // Lets "arbeitszeit" split across the "s"; with suffix annotations the "s" stays on "arbeits".
  german->mutable_morphemes()->add_joint_morphemes("s");
  return model.SerializeAsString();
}

std::string Spec(absl::string_view options) {
  const std::string model = GermanModelBytes();
  // The model bytes follow their #BINDATA# count in the form the header shows; extra options get
  // their own ':' only when present.
  return absl::StrCat("PreprocDecompounder/decomp_src:model_spec=#BINDATA#", model.size(), ":",
                      model, options.empty() ? "" : ":", options);
}

// The labels of token i's surface replacements, in order.
std::vector<std::string> Replacements(const Segment& segment, int i) {
  std::vector<std::string> texts;
  for (const TokenAnnotation& annotation : segment.token(i).annotation()) {
    // Only surface replacements count, and their labels are collected in the order they were
    // added.
    if (annotation.type() != TokenAnnotation::SURFACE_REPLACEMENT) continue;
    for (const auto& label : annotation.label()) texts.push_back(label.text());
  }
  return texts;
}

class DecompounderTest : public ::testing::Test {
 protected:
  // Created through factory_, which lives as long as the fixture.
  absl::StatusOr<PreprocComponent*> Create(absl::string_view options) {
    return factory_.CreateComponentWithStatus<ComponentWorkerSpec>(Spec(options), nullptr);
  }

  // Runs `component` over one segment of the given token surfaces.
  Segment Run(const PreprocComponent& component, const std::vector<std::string>& surfaces,
              const ExtendedPreprocOptions& options, absl::Status* status = nullptr) {
    Segment segment;
    for (const std::string& surface : surfaces) segment.add_token()->set_surface(surface);
    // Annotate writes replacements into the segment through this view, which is why the segment,
    // not the view, is returned.
    AnnotatableSegment view(&segment);
    const absl::Status annotated = component.Annotate(options, {&view});
    // With a status pointer the caller checks the result; without one, any failure fails the test.
    if (status != nullptr) {
      *status = annotated;
    } else {
      EXPECT_TRUE(annotated.ok()) << annotated;
    }
    return segment;
  }

  PreprocComponentFactory factory_;
};

// Default options: every language, no suffix annotations. "Bahnhof" is one vocabulary word and
// "offen" is no compound, so neither gets a replacement; the token count and token 0's surface
// stay unchanged.
TEST_F(DecompounderTest, ModelAloneActivatesEveryLanguageWithoutSuffixAnnotations) {
  auto component = Create("");
  ASSERT_TRUE(component.ok()) << component.status();
  EXPECT_EQ((*component)->GetMode(), PREPROC_ANNOTATE);
  EXPECT_EQ((*component)->GetShortName(), "decomp_src");
  const Segment segment =
      Run(**component, {"Haustür", "Bahnhof", "offen", "arbeitszeit"},
          ExtendedPreprocOptions(GERMAN));
  EXPECT_THAT(Replacements(segment, 0), ElementsAre("Haus Tür"));
  EXPECT_THAT(Replacements(segment, 1), IsEmpty()) << "one vocabulary word";
  EXPECT_THAT(Replacements(segment, 2), IsEmpty()) << "not a compound";
  EXPECT_THAT(Replacements(segment, 3), ElementsAre("arbeit zeit"));
  EXPECT_EQ(segment.token_size(), 4);
  EXPECT_EQ(segment.token(0).surface(), "Haustür");
}

TEST_F(DecompounderTest, SuffixAnnotationsMarkTruncatedPartsAndTheHead) {
  auto component = Create("use_suffix_annotations");
  ASSERT_TRUE(component.ok()) << component.status();
  const Segment segment =
      Run(**component, {"Haustür", "arbeitszeit"}, ExtendedPreprocOptions(GERMAN));
  // Two replacements per split token: the plain parts, then the marked copy.
  EXPECT_THAT(Replacements(segment, 0),
              ElementsAre("Haus Tür", "Haus~~POS=TRUNC Tür~~POS=HEADCOMP"));
  // The joint "s" stays on the first part because use_suffix_annotations attaches joint morphemes.
  EXPECT_THAT(Replacements(segment, 1),
              ElementsAre("arbeits zeit", "arbeits~~POS=TRUNC zeit~~POS=HEADCOMP"));
}

TEST_F(DecompounderTest, SpacingIsNormalisedEvenWithoutASplit) {
  auto component = Create("use_suffix_annotations=false");
  ASSERT_TRUE(component.ok()) << component.status();
  // No vocabulary word here; the splitter only collapses the double space, and that change alone
  // is recorded.
  const Segment segment = Run(**component, {"offen  zu"}, ExtendedPreprocOptions(GERMAN));
  EXPECT_THAT(Replacements(segment, 0), ElementsAre("offen zu"));
}

TEST_F(DecompounderTest, ActivatedLanguages) {
  struct Case {
    const char* options;
    bool german_split;
  };
  // An empty list activates no language and "fr" alone leaves German out; a second
  // activate_languages option with "de" or a later "all" brings German back in.
  for (const Case& c : std::vector<Case>{{"activate_languages=ALL", true},
                                         {"activate_languages=aLl", true},
                                         {"activate_languages=", false},
                                         {"activate_languages=fr", false},
                                         {"activate_languages=fr,de", true},
                                         {"activate_languages=fr:activate_languages=de", true},
                                         {"activate_languages=fr:activate_languages=all", true}}) {
    // A fresh factory per case, so each spec's component is created independently.
    PreprocComponentFactory factory;
    auto component =
        factory.CreateComponentWithStatus<ComponentWorkerSpec>(Spec(c.options), nullptr);
    ASSERT_TRUE(component.ok()) << c.options << ": " << component.status();
    const Segment segment = Run(**component, {"Haustür"}, ExtendedPreprocOptions(GERMAN));
    EXPECT_EQ(!Replacements(segment, 0).empty(), c.german_split) << c.options;
  }
}

TEST_F(DecompounderTest, LanguageWithoutVocabularyIsLeftAlone) {
  auto component = Create("");
  ASSERT_TRUE(component.ok());
  // Every language is active, but the model has no French vocabulary, so nothing changes.
  const Segment segment = Run(**component, {"Haustür"}, ExtendedPreprocOptions(FRENCH));
  EXPECT_THAT(Replacements(segment, 0), IsEmpty());
}

TEST_F(DecompounderTest, UseMorphologyOptionOfTheCall) {
  auto component = Create("");
  ASSERT_TRUE(component.ok());
  ExtendedPreprocOptions off(GERMAN);
  // use_morphology=false skips the whole call; =true runs as if the option were absent.
  off.AddOptions("use_morphology=false");
  EXPECT_THAT(Replacements(Run(**component, {"Haustür"}, off), 0), IsEmpty());
  ExtendedPreprocOptions on(GERMAN);
  on.AddOptions("use_morphology=true");
  EXPECT_THAT(Replacements(Run(**component, {"Haustür"}, on), 0), ElementsAre("Haus Tür"));

  ExtendedPreprocOptions bad(GERMAN);
  bad.AddOptions("use_morphology=maybe");
  absl::Status status;
  // An unparsable value yields INVALID_ARGUMENT and leaves the token without replacements.
  const Segment untouched = Run(**component, {"Haustür"}, bad, &status);
  EXPECT_EQ(status.code(), absl::StatusCode::kInvalidArgument);
  EXPECT_EQ(status.message(), "Could not parse 'maybe'");
  EXPECT_THAT(Replacements(untouched, 0), IsEmpty());
}

TEST_F(DecompounderTest, BadOptionsAndModelsGiveStatuses) {
  // Two vocabularies for GERMAN, which the splitter refuses with "Two compound vocabularies".
  CompoundVocabularies duplicate_language;
  AddCompoundVocabulary(&duplicate_language, GERMAN, 2, 20);
  AddCompoundVocabulary(&duplicate_language, GERMAN, 3, 20);
  CompoundVocabularies duplicate_morpheme;
  // The same end morpheme twice, refused with "duplicate value: en".
  CompoundVocabulary* german = AddCompoundVocabulary(&duplicate_morpheme, GERMAN, 2, 20);
  german->mutable_morphemes()->add_end_morphemes("en");
  german->mutable_morphemes()->add_end_morphemes("en");
  CompoundVocabularies missing_length;
  // Clearing max_word_length leaves the message incomplete; SerializePartialAsString still writes
  // it, and the case expects the parse to fail.
  AddCompoundVocabulary(&missing_length, GERMAN, 2, 20)->clear_max_word_length();
  // Bytes that do not parse as a model.
  const std::string garbage = "\xff\xff\xff";
  auto model = [](const std::string& bytes) {
    return absl::StrCat("model_spec=#BINDATA#", bytes.size(), ":", bytes);
  };

  struct Case {
    std::string spec;
    std::string message;
  };
  // Each case must fail with INVALID_ARGUMENT whose message contains the given text; the last two
  // specs have no model_spec at all.
  const std::vector<Case> cases = {
      {Spec("colour=red"), "Unknown option \"colour\""},
      {Spec("activate_languages=de,xx-nowhere"), "Unknown language"},
      {absl::StrCat("PreprocDecompounder/d:", model(garbage)),
       "Could not parse compound vocabulary protobuf"},
      {absl::StrCat("PreprocDecompounder/d:", model(missing_length.SerializePartialAsString())),
       "Could not parse compound vocabulary protobuf"},
      {absl::StrCat("PreprocDecompounder/d:", model(duplicate_language.SerializeAsString())),
       "Two compound vocabularies"},
      {absl::StrCat("PreprocDecompounder/d:", model(duplicate_morpheme.SerializeAsString())),
       "duplicate value: en"},
      {"PreprocDecompounder/d:use_suffix_annotations", "model_spec"},
      {"PreprocDecompounder/d", "model_spec"},
  };
  for (const Case& c : cases) {
    PreprocComponentFactory factory;
    auto component = factory.CreateComponentWithStatus<ComponentWorkerSpec>(c.spec, nullptr);
    ASSERT_FALSE(component.ok()) << c.message;
    EXPECT_EQ(component.status().code(), absl::StatusCode::kInvalidArgument) << c.message;
    EXPECT_THAT(std::string(component.status().message()), HasSubstr(c.message));
    // After a failed creation the factory keeps no component under the short name "d".
    EXPECT_EQ(factory.GetComponent("d"), nullptr) << "nothing kept after a failure";
  }
}

// Spec places the German model first and these options after it, so the French-only model_spec
// replaces the German one.
TEST_F(DecompounderTest, LaterModelReplacesTheEarlierOne) {
  CompoundVocabularies french_only;
  AddCompoundWord(AddCompoundVocabulary(&french_only, FRENCH, 2, 20), "porte", 5);
  const std::string bytes = french_only.SerializeAsString();
  auto component =
      Create(absl::StrCat("model_spec=#BINDATA#", bytes.size(), ":", bytes));
  ASSERT_TRUE(component.ok()) << component.status();
  const Segment segment = Run(**component, {"Haustür"}, ExtendedPreprocOptions(GERMAN));
  // "Haustür" no longer splits because only the French model remains.
  EXPECT_THAT(Replacements(segment, 0), IsEmpty());
}

}  // namespace
}  // namespace nlp
