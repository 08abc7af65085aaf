/*
 * Tests the Korean, Latin and Pinyin correction models through ModelDriver. The driver types edges
 * into an input lattice, asks the model for one correction vertex per input vertex, and keeps the
 * vertex map in step. Helpers select the resulting edges by text and correction type. The Pinyin
 * tests add a fake dictionary and a fake language model to check pruning, segment tracking and
 * ranking.
 */
#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/corrector/correction_edge.h"
#include "i18n/input/engine/hmm/internal/corrector/correction_model_utils.h"
#include "i18n/input/engine/hmm/internal/corrector/korean_correction_model.h"
#include "i18n/input/engine/hmm/internal/corrector/latin_correction_model.h"
#include "i18n/input/engine/hmm/internal/corrector/pinyin_correction_model.h"
#include "testing/fake_token_dictionary.h"
#include "testing/fake_token_language_model.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using ::token_dictionary_testing::FakeTokenDictionary;
using ::token_language_model_testing::FakeTokenLanguageModel;

// An empty half of a packed edge index.
constexpr uint32_t kNone = CorrectionModelUtils::kInvalidEdgeIndex;
constexpr char kG[] = "\u3131";  // HANGUL LETTER KIYEOK
constexpr char kA[] = "\u314F";  // HANGUL LETTER A
constexpr char kN[] = "\u3134";  // HANGUL LETTER NIEUN

// Drives a model the way the auto-corrector does: one correction vertex per input vertex, in
// order, with the vertex map kept up to date.
class ModelDriver {
 public:
  explicit ModelDriver(CorrectionModelInterface* model) : model_(model) {}

  // Adds a confident typed edge (start, start + 1) with `score`.
  void Type(const std::string& text, int start, float score = -1.0f, bool confident = true) {
    // Both scores take `score`, so the tests can add typed scores to predict edge scores.
    lattice_.AddEdge(InputEdge(score, score, confident, NORMAL_INPUT, text, text,
                               static_cast<int16_t>(start), static_cast<int16_t>(start + 1)));
  }

  // Corrects input vertex `v`; answers the new correction vertex's edges.
  const std::vector<CorrectionEdge>& Correct(int v) {
    // The model appends exactly one vertex, so the new vertex is the last one, and it is mapped
    // both ways before the next call reads the map.
    model_->CorrectInputVertex(lattice_, separators_, map_, v, &correction_lattice_);
    const int c = static_cast<int>(correction_lattice_.size()) - 1;
    map_.MapSourceToCorrection(v, c);
    map_.MapCorrectionToSource(c, v);
    return correction_lattice_.back();
  }

  // Forgets input vertex `v` on, as a deletion does.
  void DeleteFrom(int v) {
    // Cuts back the lattice, the vertex map and the correction lattice together. When vertices
    // were corrected in order from 1, correction vertex i belongs to input vertex i, so resizing
    // to v keeps vertices 0 to v-1.
    lattice_.ResetFrom(static_cast<int16_t>(v));
    map_.ResetFromSourceVertex(v);
    correction_lattice_.resize(static_cast<size_t>(v));
  }

  std::vector<lib::lattice::EdgeStub> PathOf(const CorrectionEdge& edge) {
    std::vector<lib::lattice::EdgeStub> path;
    // The expectation fails here if the model says the edge stands for no input.
    EXPECT_TRUE(model_->GetReversedOriginalInputPath(lattice_, separators_, edge, &path));
    return path;
  }

  InputLattice lattice_{8};
  SeparatorManager separators_;
  VertexMap map_;
  // Holds correction vertex 0 from the start, matching the map's initial 0 <-> 0 pair.
  CorrectionLattice correction_lattice_{1};

 private:
  CorrectionModelInterface* model_;
};

// Keeps the model's order, so ElementsAre checks that order too.
std::vector<std::string> Texts(const std::vector<CorrectionEdge>& edges, CorrectionType type) {
  std::vector<std::string> texts;
  for (const CorrectionEdge& edge : edges) {
    if (edge.correction_type == type) texts.push_back(edge.text);
  }
  return texts;
}

// Answers the first edge with both this text and this type, or null.
const CorrectionEdge* Find(const std::vector<CorrectionEdge>& edges, const std::string& text,
                           CorrectionType type) {
  for (const CorrectionEdge& edge : edges) {
    if (edge.text == text && edge.correction_type == type) return &edge;
  }
  return nullptr;
}

// Matches an EdgeStub by its vertex and its in-edge index.
MATCHER_P2(Stub, vertex, index, "") { return arg.vertex == vertex && arg.index == index; }

// ---------------------------------------------------------------------------------------------
// Korean

proto::CorrectionModelSetting KoreanSetting() {
  proto::CorrectionModelSetting setting;
  // The penalty -4 is added to a correction's typed scores, or stands alone when nothing typed is
  // counted.
  setting.set_correction_penalty(-4.0f);
  setting.set_correction_chars(std::string(kA) + kG);  // unsorted on purpose
  return setting;
}

// Sorted byte-wise, kG comes before kA, as the binary search in IsValidInputEdge requires.
TEST(KoreanCorrectionModelTest, SortsItsCharacters) {
  KoreanCorrectionModel model(KoreanSetting());
  EXPECT_THAT(model.characters(), ElementsAre(kG, kA));
}

// kG typed at 0 with -0.5 gives four edges from 0 to 1. They are its copy, kG followed by each
// listed character, and a replacement by the other listed character.
TEST(KoreanCorrectionModelTest, OneKeyGivesCopyMissingAndReplacementEdges) {
  KoreanCorrectionModel model(KoreanSetting());
  ModelDriver driver(&model);
  driver.Type(kG, 0, -0.5f);
  const std::vector<CorrectionEdge> edges = driver.Correct(1);
  ASSERT_EQ(edges.size(), 4u);
  EXPECT_THAT(Texts(edges, NO_CORRECTION), ElementsAre(kG));
  EXPECT_EQ(edges[0].edit_distance, 0.0f);
  EXPECT_EQ(edges[0].score, -0.5f);
  EXPECT_THAT(Texts(edges, MISSING_CORRECTION),
              ElementsAre(std::string(kG) + kG, std::string(kG) + kA));
  for (const CorrectionEdge& edge : edges) {
    EXPECT_EQ(edge.start_vertex, 0);
    EXPECT_EQ(edge.end_vertex, 1);
    EXPECT_TRUE(edge.start_new_root);
    if (edge.correction_type == MISSING_CORRECTION) {
      EXPECT_EQ(edge.score, -4.0f) << "the penalty alone";
      EXPECT_EQ(edge.language, 9);
      EXPECT_EQ(edge.edit_distance, 1.0f);
    }
  }
  EXPECT_THAT(Texts(edges, REPLACEMENT_CORRECTION), ElementsAre(kA));
  // -4.5 is the typed -0.5 plus the -4 penalty, while the missing-character edges carry the
  // penalty alone.
  EXPECT_EQ(Find(edges, kA, REPLACEMENT_CORRECTION)->score, -4.5f);
  // The copy stands for in-edge 0 at vertex 1.
  EXPECT_THAT(driver.PathOf(edges[0]), ElementsAre(Stub(1, 0)));
}

// kN is not among the correction characters, so the vertex gets no edge at all, not even a copy.
TEST(KoreanCorrectionModelTest, AnUnlistedKeyIsNeitherCopiedNorCorrected) {
  KoreanCorrectionModel model(KoreanSetting());
  ModelDriver driver(&model);
  driver.Type(kN, 0);
  EXPECT_THAT(driver.Correct(1), IsEmpty());
}

// kG at 0 (-1) and kA at 1 (-2): the two redundancy edges each keep one of the keys.
TEST(KoreanCorrectionModelTest, SecondKeyOffersDroppingEitherKey) {
  KoreanCorrectionModel model(KoreanSetting());
  ModelDriver driver(&model);
  driver.Type(kG, 0, -1.0f);
  driver.Type(kA, 1, -2.0f);
  driver.Correct(1);
  const std::vector<CorrectionEdge> edges = driver.Correct(2);
  EXPECT_THAT(Texts(edges, REDUNDANCY_CORRECTION), ElementsAre(kG, kA));
  const CorrectionEdge* drop_last = Find(edges, kG, REDUNDANCY_CORRECTION);
  EXPECT_EQ(drop_last->start_vertex, 0);
  // -7 is kG's -1 plus kA's -2 plus the -4 penalty.
  EXPECT_EQ(drop_last->score, -7.0f);
  // The path runs last edge first: in-edge 0 at vertex 2, then in-edge 0 at vertex 1.
  EXPECT_THAT(driver.PathOf(*drop_last), ElementsAre(Stub(2, 0), Stub(1, 0)));
  // Missing characters start where the confident key starts.
  EXPECT_EQ(Find(edges, std::string(kA) + kG, MISSING_CORRECTION)->start_vertex, 1);
  // A copy-only edge stands for no input when its last index is invalid.
  CorrectionEdge none = edges[0];
  // Both halves are empty, so the edge names no input edge.
  none.input_edge_code = CorrectionModelUtils::EncodeEdgeIndex(kNone, kNone);
  std::vector<lib::lattice::EdgeStub> path;
  EXPECT_FALSE(model.GetReversedOriginalInputPath(driver.lattice_, driver.separators_, none,
                                                  &path));
}

// ---------------------------------------------------------------------------------------------
// Latin

proto::CorrectionModelSetting LatinSetting(bool case_conversion = false) {
  proto::CorrectionModelSetting setting;
  // Penalty -2, correction characters a and b; the case-conversion penalty -3 matters only when
  // conversion is turned on.
  setting.set_correction_penalty(-2.0f);
  setting.set_correction_chars("ab");
  setting.set_enable_case_conversion(case_conversion);
  setting.set_case_conversion_penalty(-3.0f);
  return setting;
}

// x at 0 (-1) and y at 1 (-1.5) are corrected with characters a and b.
TEST(LatinCorrectionModelTest, SwapMissingAndRedundantLetters) {
  LatinCorrectionModel model(LatinSetting());
  ModelDriver driver(&model);
  driver.Type("x", 0, -1.0f);
  driver.Type("y", 1, -1.5f);
  driver.Correct(1);
  const std::vector<CorrectionEdge> edges = driver.Correct(2);

  const CorrectionEdge* swap = Find(edges, "yx", MISORDER_CORRECTION);
  ASSERT_NE(swap, nullptr);
  EXPECT_EQ(swap->start_vertex, 0);
  EXPECT_EQ(swap->end_vertex, 2);
  // Per this expectation, a swap costs both typed scores plus 0.6 times the penalty.
  EXPECT_FLOAT_EQ(swap->score, -1.5f + -1.0f + 0.6f * -2.0f);
  EXPECT_THAT(driver.PathOf(*swap), ElementsAre(Stub(2, 0), Stub(1, 0)));

  EXPECT_THAT(Texts(edges, MISSING_CORRECTION), ElementsAre("ay", "by"));
  EXPECT_EQ(Find(edges, "ay", MISSING_CORRECTION)->start_vertex, 1);
  // ay starts at 1, so it counts only y's -1.5 plus the -2 penalty.
  EXPECT_FLOAT_EQ(Find(edges, "ay", MISSING_CORRECTION)->score, -3.5f);

  const CorrectionEdge* drop = Find(edges, "x", REDUNDANCY_CORRECTION);
  ASSERT_NE(drop, nullptr);
  EXPECT_FLOAT_EQ(drop->score, -3.0f) << "the dropped letter's score is not counted";

  // Within a word a replacement keeps the letter before it.
  EXPECT_THAT(Texts(edges, REPLACEMENT_CORRECTION), ElementsAre("xa", "xb"));
}

// x is the confident key and a is an unconfident one with the same span. Only b is offered as a
// replacement, because a was already typed.
TEST(LatinCorrectionModelTest, WordStartReplacementOffersEveryUntypedCharacter) {
  LatinCorrectionModel model(LatinSetting());
  ModelDriver driver(&model);
  driver.Type("x", 0);
  driver.Type("a", 0, -5.0f, /*confident=*/false);
  const std::vector<CorrectionEdge> edges = driver.Correct(1);
  ASSERT_THAT(Texts(edges, REPLACEMENT_CORRECTION), ElementsAre("b"));
  const CorrectionEdge* b = Find(edges, "b", REPLACEMENT_CORRECTION);
  unsigned first = 0;
  unsigned second = 0;
  CorrectionModelUtils::DecodeEdgeIndex(b->input_edge_code, &first, &second);
  EXPECT_EQ(second, kNone) << "spans only the last input edge";
  EXPECT_EQ(b->start_vertex, 0);
}

// With case conversion the model carries a capitalised word across vertices: after h it offers H,
// and after i it offers HI from vertex 0 as a single edge.
TEST(LatinCorrectionModelTest, PendingCaseEdgeSpellsTheWordInCapitals) {
  LatinCorrectionModel model(LatinSetting(/*case_conversion=*/true));
  ModelDriver driver(&model);
  driver.Type("h", 0, -1.0f);
  driver.Type("i", 1, -2.0f);
  EXPECT_NE(Find(driver.Correct(1), "H", REPLACEMENT_CORRECTION), nullptr);
  const std::vector<CorrectionEdge> edges = driver.Correct(2);
  const CorrectionEdge* word = Find(edges, "HI", REPLACEMENT_CORRECTION);
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(word->start_vertex, 0);
  EXPECT_EQ(word->end_vertex, 2);
  // Both typed scores plus the -3 case penalty.
  EXPECT_FLOAT_EQ(word->score, -1.0f + -2.0f + -3.0f) << "the penalty once";
  EXPECT_EQ(word->edit_distance, 1.0f);
  EXPECT_THAT(driver.PathOf(*word), ElementsAre(Stub(2, 0), Stub(1, 0)));
  const CorrectionEdge* letter = Find(edges, "I", REPLACEMENT_CORRECTION);
  ASSERT_NE(letter, nullptr);
  EXPECT_EQ(letter->start_vertex, 1);
}

// Capital A at a word start also yields small a, at the typed score and with edit distance 1.
TEST(LatinCorrectionModelTest, CapitalAtWordStartAlsoReadsSmall) {
  proto::CorrectionModelSetting setting = LatinSetting(/*case_conversion=*/true);
  setting.set_enable_replacement_correction(false);  // which would offer "a" too
  LatinCorrectionModel model(setting);
  ModelDriver driver(&model);
  driver.Type("A", 0, -0.25f);
  const std::vector<CorrectionEdge> edges = driver.Correct(1);
  const CorrectionEdge* small = Find(edges, "a", REPLACEMENT_CORRECTION);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->score, -0.25f);
  EXPECT_EQ(small->edit_distance, 1.0f);
  // Already in capitals: the pending word is held but not offered.
  EXPECT_EQ(Find(edges, "A", REPLACEMENT_CORRECTION), nullptr);
  ASSERT_NE(model.pending_case_edge(), nullptr);
  EXPECT_EQ(model.pending_case_edge()->edit_distance, 0.0f);
}

// h and i are typed, input is cut back to 2, and j is retyped at 1. No edge may carry the old
// letters into HIJ, and afterwards the model holds no pending word.
TEST(LatinCorrectionModelTest, DeletedLettersLeaveThePendingWord) {
  LatinCorrectionModel model(LatinSetting(/*case_conversion=*/true));
  ModelDriver driver(&model);
  driver.Type("h", 0);
  driver.Type("i", 1);
  driver.Correct(1);
  driver.Correct(2);
  driver.DeleteFrom(2);
  driver.Type("j", 1);
  const std::vector<CorrectionEdge> edges = driver.Correct(2);
  for (const CorrectionEdge& edge : edges) EXPECT_NE(edge.text, "HIJ");
  EXPECT_NE(Find(edges, "J", REPLACEMENT_CORRECTION), nullptr);
  EXPECT_EQ(model.pending_case_edge(), nullptr);
}

TEST(LatinCorrectionModelTest, PendingWordRestartsAtASeparator) {
  LatinCorrectionModel model(LatinSetting(/*case_conversion=*/true));
  ModelDriver driver(&model);
  driver.Type("h", 0);
  driver.Type("i", 1);
  driver.separators_.set_separator_at(1, SeparatorManager::TOKEN_SEPARATOR);
  driver.Correct(1);
  const std::vector<CorrectionEdge> edges = driver.Correct(2);
  EXPECT_EQ(Find(edges, "HI", REPLACEMENT_CORRECTION), nullptr);
  const CorrectionEdge* word = Find(edges, "I", REPLACEMENT_CORRECTION);
  ASSERT_NE(word, nullptr);
  EXPECT_EQ(word->start_vertex, 1);
}

// ---------------------------------------------------------------------------------------------
// Pinyin

proto::CorrectionModelSetting PinyinSetting() {
  // The typo table maps l to n, and the n-best size is 1, which Rank uses for its search.
  proto::CorrectionModelSetting setting;
  setting.set_correction_penalty(-2.0f);
  setting.set_correction_chars("agn");
  (*setting.mutable_typo_replacements())["l"] = "n";
  setting.set_viterbi_nbest_size(1);
  return setting;
}

// The source token bit that ShouldPrune tests.
constexpr uint64_t kSourceBit = uint64_t{1} << 23;

// Token values of a fake dictionary's rows.
TokenValue ValueOf(const FakeTokenDictionary& dictionary, uint64_t id) {
  TokenValue value;
  value.id = id;
  dictionary.UpdateEncodedString(&value);
  return value;
}

// A source token starting at a corrected vertex is kept at edit distance 1 and dropped at 2.
TEST(PinyinCorrectionModelTest, EditDistanceTwoIsDroppedAndOneKept) {
  PinyinCorrectionModel model(PinyinSetting());
  ModelDriver driver(&model);
  FakeTokenDictionary dictionary({{"na", kSourceBit | 1}, {"zz", 2}});
  driver.Type("n", 0);
  driver.Correct(1);
  const TokenValue na = ValueOf(dictionary, kSourceBit | 1);
  EXPECT_TRUE(model.ShouldPrune(2, 0, -1.0f, na, &dictionary));
  EXPECT_FALSE(model.ShouldPrune(1, 0, -1.0f, na, &dictionary));
  // Neither bit 22 nor bit 23, or a start outside the vertices seen.
  EXPECT_TRUE(model.ShouldPrune(1, 0, -1.0f, ValueOf(dictionary, 2), &dictionary));
  EXPECT_TRUE(model.ShouldPrune(1, -1, -1.0f, na, &dictionary));
  // -1 and 5 lie outside the vertices seen so far, 0 and 1.
  EXPECT_TRUE(model.ShouldPrune(1, 5, -1.0f, na, &dictionary));
  // An uncorrected token only feeds the search.
  EXPECT_TRUE(model.ShouldPrune(0, 0, -1.0f, na, &dictionary));
  // That uncorrected token from 0 marks vertex 1 as a segment boundary.
  EXPECT_TRUE(model.segment_boundaries()[1]);
}

// Swapping two equal letters would give the same text, so no misorder edge is made.
TEST(PinyinCorrectionModelTest, EqualLettersNeverSwap) {
  PinyinCorrectionModel model(PinyinSetting());
  ModelDriver driver(&model);
  driver.Type("a", 0);
  driver.Type("a", 1);
  driver.Correct(1);
  EXPECT_THAT(Texts(driver.Correct(2), MISORDER_CORRECTION), IsEmpty());
}

// h, a and i are typed at -1 each.
TEST(PinyinCorrectionModelTest, SwappedAndDroppedLetters) {
  PinyinCorrectionModel model(PinyinSetting());
  ModelDriver driver(&model);
  driver.Type("h", 0, -1.0f);
  driver.Type("a", 1, -1.0f);
  driver.Type("i", 2, -1.0f);
  driver.Correct(1);
  EXPECT_THAT(Texts(driver.Correct(2), REDUNDANCY_CORRECTION), IsEmpty())
      << "the letter before starts the segment";
  const std::vector<CorrectionEdge> edges = driver.Correct(3);
  const CorrectionEdge* swap = Find(edges, "ia", MISORDER_CORRECTION);
  ASSERT_NE(swap, nullptr);
  EXPECT_EQ(swap->start_vertex, 1);
  EXPECT_EQ(swap->language, 16);
  EXPECT_EQ(swap->category, -1);
  // -4 is the two swapped scores plus the -2 penalty.
  EXPECT_FLOAT_EQ(swap->score, -4.0f);
  EXPECT_THAT(Texts(edges, REDUNDANCY_CORRECTION), ElementsAre("i"));
  // The swap stands for in-edge 0 at vertex 3, then in-edge 0 at vertex 2.
  EXPECT_THAT(driver.PathOf(*swap), ElementsAre(Stub(3, 0), Stub(2, 0)));
}

// Each correction character except a itself is put after and before a, in the order ag, ga, an,
// na.
TEST(PinyinCorrectionModelTest, MissingLetterEqualToTheLastIsNotOffered) {
  PinyinCorrectionModel model(PinyinSetting());
  ModelDriver driver(&model);
  driver.Type("a", 0, -1.0f);
  const std::vector<CorrectionEdge> edges = driver.Correct(1);
  EXPECT_THAT(Texts(edges, MISSING_CORRECTION), ElementsAre("ag", "ga", "an", "na"));
  // -3 is the typed -1 plus the -2 penalty.
  EXPECT_FLOAT_EQ(Find(edges, "ag", MISSING_CORRECTION)->score, -3.0f);
  EXPECT_THAT(Texts(edges, NO_CORRECTION), ElementsAre("a"));
}

// l maps to n through the typo table, which gives a single fuzzy edge.
TEST(PinyinCorrectionModelTest, FuzzyKeyGivesExactlyOneEdge) {
  PinyinCorrectionModel model(PinyinSetting());
  ModelDriver driver(&model);
  driver.Type("l", 0);
  EXPECT_THAT(Texts(driver.Correct(1), FUZZY_CORRECTION), ElementsAre("n"));
}

// The unconfident i at 1 gives vertex 2 no confident edge, so it gets no correction edges. Vertex
// 1 is not a boundary, vertex 2 is one, and vertex 2 starts a segment that vertex 3 joins.
TEST(PinyinCorrectionModelTest, VertexWithoutConfidentEdgeRestartsTheSegment) {
  PinyinCorrectionModel model(PinyinSetting());
  ModelDriver driver(&model);
  driver.Type("n", 0);
  driver.Type("i", 1, -1.0f, /*confident=*/false);
  driver.Type("h", 2);
  driver.Correct(1);
  EXPECT_THAT(driver.Correct(2), IsEmpty());
  EXPECT_THAT(model.segment_boundaries(), ElementsAre(true, false, true));
  EXPECT_THAT(model.segment_starts(), ElementsAre(0, 0, 2));
  driver.Correct(3);
  EXPECT_THAT(model.segment_starts(), ElementsAre(0, 0, 2, 2));
}

// With no language model set, Rank empties the list.
TEST(PinyinCorrectionModelTest, RankWithoutLanguageModelEmptiesTheList) {
  PinyinCorrectionModel model(PinyinSetting());
  ModelDriver driver(&model);
  FakeTokenDictionary dictionary({{"na", kSourceBit | 1}});
  driver.Type("n", 0);
  driver.Correct(1);
  TokenEdge edge(ValueOf(dictionary, kSourceBit | 1), ValueOf(dictionary, kSourceBit | 1), false,
                 true, 1, -1.0f, -1.0f, 0, 1, 0, 1);
  std::vector<TokenEdge> edges = {edge};
  model.Rank(&edges, &dictionary);
  EXPECT_THAT(edges, IsEmpty());
}

// With na scored -1, ma scored -5 and an n-best size of 1, only na is left after ranking.
TEST(PinyinCorrectionModelTest, RankKeepsTheTokensThatEndABestPath) {
  PinyinCorrectionModel model(PinyinSetting());
  FakeTokenLanguageModel lm({"na", "ma"}, /*order=*/2);
  lm.SetScore({"na"}, -1.0f);
  lm.SetScore({"ma"}, -5.0f);
  model.SetLanguageModel(&lm);
  ModelDriver driver(&model);
  FakeTokenDictionary dictionary({{"na", kSourceBit | 1}, {"ma", kSourceBit | 2}});
  driver.Type("a", 0);
  driver.Correct(1);
  const TokenValue na = ValueOf(dictionary, kSourceBit | 1);
  const TokenValue ma = ValueOf(dictionary, kSourceBit | 2);
  std::vector<TokenEdge> edges = {TokenEdge(ma, ma, false, true, 1, -1.0f, -1.0f, 0, 1, 0, 1),
                                  TokenEdge(na, na, false, true, 1, -1.0f, -1.0f, 0, 1, 0, 1)};
  model.Rank(&edges, &dictionary);
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_EQ(edges[0].value.id, na.id);
}

// A rank score offset of 0.5 is set, so both expected values are 0.5 above the -1 and -2 given to
// the edge.
TEST(PinyinCorrectionModelTest, SegmentPathBonusFromBoundaryToBoundary) {
  proto::CorrectionModelSetting setting = PinyinSetting();
  setting.set_rank_score_offset(0.5f);
  PinyinCorrectionModel model(setting);
  FakeTokenLanguageModel lm({"na"}, /*order=*/2);
  model.SetLanguageModel(&lm);
  ModelDriver driver(&model);
  FakeTokenDictionary dictionary({{"na", kSourceBit | 1}});
  driver.Type("a", 0);
  driver.Correct(1);
  const TokenValue na = ValueOf(dictionary, kSourceBit | 1);
  // An uncorrected token from the boundary at 0 makes vertex 1 a boundary.
  model.ShouldPrune(0, 0, -1.0f, na, &dictionary);
  std::vector<TokenEdge> edges = {TokenEdge(na, na, false, true, 1, -1.0f, -2.0f, 0, 1, 0, 1)};
  model.Rank(&edges, &dictionary);
  ASSERT_EQ(edges.size(), 1u);
  EXPECT_FLOAT_EQ(edges[0].score, -0.5f);
  EXPECT_FLOAT_EQ(edges[0].ranking_score, -1.5f);
}

// n, an unconfident x, then h and a are typed, so vertex 2 starts a second segment.
TEST(PinyinCorrectionModelTest, RedecodingAcrossADroppedSegmentRestartsTheSearch) {
  PinyinCorrectionModel model(PinyinSetting());
  FakeTokenLanguageModel lm({"na", "ha"}, /*order=*/2);
  model.SetLanguageModel(&lm);
  ModelDriver driver(&model);
  FakeTokenDictionary dictionary({{"na", kSourceBit | 1}, {"ha", kSourceBit | 2}});
  const TokenValue na = ValueOf(dictionary, kSourceBit | 1);
  const TokenValue ha = ValueOf(dictionary, kSourceBit | 2);
  driver.Type("n", 0);
  driver.Type("x", 1, -1.0f, /*confident=*/false);  // a new segment at 2
  driver.Type("h", 2);
  driver.Type("a", 3);
  driver.Correct(1);
  driver.Correct(2);
  driver.Correct(3);
  model.ShouldPrune(0, 2, -1.0f, ha, &dictionary);  // a state of the second segment
  driver.Correct(4);
  std::vector<TokenEdge> edges = {TokenEdge(ha, ha, false, true, 1, -1.0f, -1.0f, 0, 1, 2, 4)};
  model.Rank(&edges, &dictionary);
  // The second segment's token survives ranking.
  EXPECT_EQ(edges.size(), 1u);
  // Delete back to 2 and type a confident letter there: the first segment goes on.
  driver.DeleteFrom(2);
  driver.Type("a", 1);
  driver.Correct(2);
  // After the confident a, all three vertices belong to the segment from 0.
  EXPECT_THAT(model.segment_starts(), ElementsAre(0, 0, 0));
  edges = {TokenEdge(na, na, false, true, 1, -1.0f, -1.0f, 0, 1, 0, 2)};
  model.Rank(&edges, &dictionary);
  ASSERT_EQ(edges.size(), 1u);
  // The search restarted from segment 0 and keeps the first segment's token.
  EXPECT_EQ(edges[0].value.id, na.id);
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
