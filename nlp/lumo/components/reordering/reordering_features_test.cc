/*
 * Tests the reordering features two ways: directly, by calling the chain locators on a SortState
 * built by hand, and through a ParserFeatureExtractor that parses a spec string against an
 * in-memory model holding a tag map and a cluster map. SetUpModel writes that model, and Extract
 * runs the extractor's whole set-up and extraction sequence and records domain sizes. Expected
 * values follow the reserved-value rules: with the default maps an unlisted tag is 3, an outside
 * tag 4, an unknown word 2 and an outside cluster 3. The last tests check that bad parameters,
 * unparsable maps and absent inputs make set-up fail.
 */
#include "nlp/lumo/components/reordering/reordering_features.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "nlp/lumo/components/common/mobile/in_memory_model.h"
#include "nlp/lumo/components/reordering/sort_transition_system.h"
#include "testing/lumo/cluster_map_writer.h"
#include "testing/lumo/memory_image_writer.h"

namespace nlp_lumo {
namespace mobile {
namespace {

// An empty tag string leaves the token's tag unset, and such a token is read by the tag feature as
// unlisted (3 with the default map).
Sentence MakeSentence(const std::vector<std::pair<std::string, std::string>>& words_and_tags) {
  Sentence sentence;
  for (const auto& [word, tag] : words_and_tags) {
    Token* token = sentence.add_token();
    token->set_word(word);
    if (!tag.empty()) token->set_tag(tag);
  }
  return sentence;
}

// Tokens w0, w1, ... without tags, for tests that need only positions.
Sentence Words(int n) {
  std::vector<std::pair<std::string, std::string>> words;
  for (int i = 0; i < n; ++i) words.push_back({"w" + std::to_string(i), ""});
  return MakeSentence(words);
}

// Valid only for states built with a SortState; used to lay out chains and swaps before
// extraction.
SortState& Sort(ParserState& state) { return *static_cast<SortState*>(state.transition_state()); }

TEST(ReorderingFeaturesTest, ChainLocatorsAtTheStart) {
  Sentence sentence = Words(6);
  ParserState state(&sentence, new SortState(false));
  const WorkspaceSet workspaces;
  const SpanRightmostFeatureLocator rightmost;
  const PrecedesFeatureLocator precedes;
  const FollowsFeatureLocator follows;
  // A fresh SortState has one-token chains, so the rightmost token of 3's chain is 3 and no token
  // precedes or follows any other.
  EXPECT_EQ(rightmost.GetFocus(workspaces, state, 3), 3);
  for (int focus : {0, 3, 5}) {
    EXPECT_EQ(precedes.GetFocus(workspaces, state, focus), -2) << focus;
    EXPECT_EQ(follows.GetFocus(workspaces, state, focus), -2) << focus;
  }
  // Negative indices and indices at or past the end map to -2 for all three locators without
  // reading the sort state.
  for (int focus : {-2, -1, 6, 100}) {
    EXPECT_EQ(rightmost.GetFocus(workspaces, state, focus), -2) << focus;
    EXPECT_EQ(precedes.GetFocus(workspaces, state, focus), -2) << focus;
    EXPECT_EQ(follows.GetFocus(workspaces, state, focus), -2) << focus;
  }
}

TEST(ReorderingFeaturesTest, ChainLocatorsFollowAppendedChains) {
  Sentence sentence = Words(7);
  ParserState state(&sentence, new SortState(false));
  Sort(state).Append(5, 6);
  Sort(state).Append(2, 4);
  Sort(state).Append(2, 5);  // the chain 2 4 5 6
  const WorkspaceSet workspaces;
  const SpanRightmostFeatureLocator rightmost;
  const PrecedesFeatureLocator precedes;
  const FollowsFeatureLocator follows;
  // Head 2 reaches the chain's last token 6, while the chain's two ends have nothing before or
  // after them.
  EXPECT_EQ(rightmost.GetFocus(workspaces, state, 2), 6);
  EXPECT_EQ(follows.GetFocus(workspaces, state, 4), 5);
  EXPECT_EQ(precedes.GetFocus(workspaces, state, 5), 4);
  EXPECT_EQ(precedes.GetFocus(workspaces, state, 2), -2);
  EXPECT_EQ(follows.GetFocus(workspaces, state, 6), -2);
}

// A model context with a three-tag map and a two-cluster map, and an extractor over it.
class ReorderingExtractorTest : public ::testing::Test {
 protected:
  // The default tag map lists NOUN twice, giving three distinct tags; the cluster map's value
  // table counts two clusters, so 2 and 3 are the reserved values even though the stored ids are 7
  // and 9.
  void SetUpModel(const std::vector<std::pair<std::string, std::string>>& parameters,
                  const std::string& tag_map = "4\nNOUN 9\nADJ 5\nDET 5\nNOUN 1\n") {
    testing_lumo::ClusterMapSpec clusters;
    // model_ is released before image_, the bytes it was built over, is replaced.
    model_.reset();
    clusters.padding_factor = 1;
    clusters.clusters = {{"casa", 7}, {"blanca", 9}};
    image_ = testing_lumo::ModelImage(
        testing_lumo::MakeTaskSpec({{"tag-map", "tags"}, {"approx-map-clusters", "clusters"}},
                                   parameters),
        {{"tags", tag_map}, {"clusters", testing_lumo::ClusterMapImage(clusters)}});
    model_ = std::make_unique<ScopedInMemoryModel>("reordering-features-test", image_);
  }

  // (type name, value) pairs of `spec` on `state`; empty when set-up fails.
  std::vector<std::pair<std::string, FeatureValue>> Extract(const std::string& spec,
                                                            const ParserState& state,
                                                            bool* ok = nullptr) {
    // Parse, Setup and Init run in this order and the && stops at the first failure, which is what
    // ok reports.
    ParserFeatureExtractor extractor;
    const bool set_up =
        extractor.Parse(spec) && extractor.Setup(model_.get()) && extractor.Init(model_.get());
    if (ok != nullptr) *ok = set_up;
    std::vector<std::pair<std::string, FeatureValue>> result;
    if (!set_up) return result;
    for (const FeatureType* type : extractor.feature_types()) {
      // domain_sizes_ is never cleared, so tests check it right after a single Extract or look
      // only at its back().
      domain_sizes_.push_back(type->GetDomainSize());
    }
    WorkspaceRegistry registry;
    // Workspaces are registered, reset and preprocessed before extraction, the same sequence
    // SortReordering follows.
    extractor.RequestWorkspaces(&registry);
    WorkspaceSet workspaces;
    workspaces.Reset(registry);
    extractor.Preprocess(&workspaces, &state);
    FeatureVector vector;
    extractor.ExtractFeatures(workspaces, state, &vector);
    for (int i = 0; i < vector.size(); ++i) result.push_back({vector.type(i)->name(), vector.value(i)});
    return result;
  }

  std::string image_;
  std::unique_ptr<ScopedInMemoryModel> model_;
  std::vector<FeatureValue> domain_sizes_;
};

// A one-token sentence, so sort-input(1) lies past the input.
TEST_F(ReorderingExtractorTest, SortInputBeyondTheBufferGivesOutsideValues) {
  SetUpModel({{"approx_map_padding_factor", "1"}});
  Sentence sentence = MakeSentence({{"casa", "NOUN"}});
  ParserState state(&sentence, new SortState(false));
  using Values = std::vector<std::pair<std::string, FeatureValue>>;
  // Three distinct tags (NOUN repeated): unlisted 3, outside 4; two clusters: unknown 2, outside 3.
  EXPECT_EQ(Extract("sort-input(1).hashed-word sort-input(1).no-ternwisp-tag "
                    "sort-input(1).approx-map-cluster",
                    state),
            (Values{{"sort-input(1).no-ternwisp-tag", 4}, {"sort-input(1).approx-map-cluster", 3}}));
  // hashed-word's -1 leaves no entry in the vector, yet its default domain of 100000 is still
  // recorded, followed by 5 for tags and 4 for clusters.
  EXPECT_EQ(domain_sizes_, (std::vector<FeatureValue>{100000, 5, 4}));
  // Without an argument sort-input reads the next token, casa: NOUN's index 3 and cluster 7.
  EXPECT_EQ(Extract("sort-input.no-ternwisp-tag sort-input.approx-map-cluster", state),
            (Values{{"sort-input.no-ternwisp-tag", 3}, {"sort-input.approx-map-cluster", 7}}));
}

// Reads positions 0 to 5: X and the empty tag are unlisted (3), la, x and y are unknown words (2),
// and position 5 is outside (tag 4, cluster 3).
TEST_F(ReorderingExtractorTest, TagsAndClustersOfTokens) {
  SetUpModel({});
  Sentence sentence = MakeSentence({{"la", "DET"}, {"casa", "NOUN"}, {"blanca", "ADJ"}, {"x", "X"}, {"y", ""}});
  ParserState state(&sentence, new SortState(false));
  std::vector<FeatureValue> tags;
  std::vector<FeatureValue> clusters;
  for (int k = 0; k < 6; ++k) {
    const std::string input = "sort-input(" + std::to_string(k) + ")";
    const auto values = Extract(input + ".no-ternwisp-tag " + input + ".approx-map-cluster", state);
    ASSERT_EQ(values.size(), 2u);
    tags.push_back(values[0].second);
    clusters.push_back(values[1].second);
  }
  // NOUN keeps its last position in the map (3), ADJ 1, DET 2.
  EXPECT_EQ(tags, (std::vector<FeatureValue>{2, 3, 1, 3, 3, 4}));
  EXPECT_EQ(clusters, (std::vector<FeatureValue>{2, 7, 9, 2, 2, 3}));
}

// The empty word is hashed too; the repeated word casa must give the same value both times.
TEST_F(ReorderingExtractorTest, HashedWordStaysInItsDimension) {
  SetUpModel({{"hashed_word_dimension", "1000"}});
  Sentence sentence = MakeSentence({{"", ""}, {"casa", ""}, {"blanca", ""}, {"casa", ""}});
  ParserState state(&sentence, new SortState(false));
  std::vector<FeatureValue> values;
  for (int k = 0; k < 4; ++k) {
    const auto extracted =
        Extract("sort-input(" + std::to_string(k) + ").hashed-word", state);
    ASSERT_EQ(extracted.size(), 1u);
    values.push_back(extracted[0].second);
    EXPECT_GE(values.back(), 0);
    EXPECT_LT(values.back(), 1000);
  }
  EXPECT_EQ(domain_sizes_.back(), 1000);
  EXPECT_EQ(values[1], values[3]);
  // Rests on casa and blanca hashing apart modulo 1000.
  EXPECT_NE(values[1], values[2]);
}

TEST_F(ReorderingExtractorTest, SwappedTokens) {
  SetUpModel({});
  Sentence sentence = Words(3);
  ParserState state(&sentence, new SortState(false));
  // Shifting token 0 out and inserting it back marks it swapped and puts a swapped token at the
  // front of the input, so sort-input reads 1.
  Sort(state).ShiftInput();
  Sort(state).InsertIntoInput(0);
  using Values = std::vector<std::pair<std::string, FeatureValue>>;
  EXPECT_EQ(Extract("sort-input.has-swapped-while-sorting sort-input(1).has-swapped-while-sorting "
                    "sort-input(3).has-swapped-while-sorting",
                    state),
            (Values{{"sort-input.has-swapped-while-sorting", 1},
                    {"sort-input(1).has-swapped-while-sorting", 0}}));
  // sort-input(3) is past the three-token input, so its -1 gives no entry, but all three features
  // keep the binary domain 2.
  EXPECT_EQ(domain_sizes_, (std::vector<FeatureValue>{2, 2, 2}));
}

TEST_F(ReorderingExtractorTest, ChainLocatorsNestUnderOtherLocators) {
  SetUpModel({});
  Sentence sentence = MakeSentence({{"la", "DET"}, {"casa", "NOUN"}, {"blanca", "ADJ"}});
  ParserState state(&sentence, new SortState(false));
  // Following twice from token 1 runs off the chain's end, so the last feature sees no token and
  // gives the outside tag value 4.
  Sort(state).Append(1, 2);
  using Values = std::vector<std::pair<std::string, FeatureValue>>;
  // input(1) is token 1 (input(0) is the next token, 0); its chain ends at 2, before which is 1.
  EXPECT_EQ(Extract("input(1).span-rightmost.no-ternwisp-tag "
                    "input(1).span-rightmost.precedes.no-ternwisp-tag "
                    "input(1).follows.follows.no-ternwisp-tag",
                    state),
            (Values{{"input(1).span-rightmost.no-ternwisp-tag", 1},
                    {"input(1).span-rightmost.precedes.no-ternwisp-tag", 3},
                    {"input(1).follows.follows.no-ternwisp-tag", 4}}));
}

TEST_F(ReorderingExtractorTest, SortInputWithoutTransitionStateGivesNoToken) {
  SetUpModel({});
  Sentence sentence = Words(2);
  // A null transition state makes sort-input log an error and give no token, so the tag feature
  // reports the outside value 4 instead of aborting.
  ParserState state(&sentence, nullptr);
  using Values = std::vector<std::pair<std::string, FeatureValue>>;
  EXPECT_EQ(Extract("sort-input.no-ternwisp-tag", state),
            (Values{{"sort-input.no-ternwisp-tag", 4}}));
}

// Dimensions 0 and -5 fail the positivity check, "not a map" fails to parse, padding factor 0
// fails its check, and factor 8 is expected not to load against the image written with factor 1.
TEST_F(ReorderingExtractorTest, BadModelContentFailsSetUp) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> parameters;
    std::string tag_map;
    std::string spec;
  };
  const Case cases[] = {
      {{{"hashed_word_dimension", "0"}}, "1\nA 1\n", "sort-input.hashed-word"},
      {{{"hashed_word_dimension", "-5"}}, "1\nA 1\n", "sort-input.hashed-word"},
      {{}, "not a map", "sort-input.no-ternwisp-tag"},
      {{{"approx_map_padding_factor", "0"}}, "1\nA 1\n", "sort-input.approx-map-cluster"},
      {{{"approx_map_padding_factor", "8"}}, "1\nA 1\n", "sort-input.approx-map-cluster"},
  };
  Sentence sentence = Words(2);
  // The model is rebuilt per case, and each case gets its own ParserState over the shared
  // sentence.
  for (const Case& c : cases) {
    SetUpModel(c.parameters, c.tag_map);
    ParserState state(&sentence, new SortState(false));
    bool ok = true;
    Extract(c.spec, state, &ok);
    EXPECT_FALSE(ok) << c.spec << " " << c.tag_map;
  }
}

// An empty TaskContext holds neither tag-map nor approx-map-clusters, so set-up fails when the
// input is looked up.
TEST(ReorderingFeaturesNoModelTest, MissingInputsFailSetUp) {
  TaskContext context;
  for (const std::string spec : {"sort-input.no-ternwisp-tag", "sort-input.approx-map-cluster"}) {
    ParserFeatureExtractor extractor;
    ASSERT_TRUE(extractor.Parse(spec));
    EXPECT_FALSE(extractor.Setup(&context) && extractor.Init(&context)) << spec;
  }
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
