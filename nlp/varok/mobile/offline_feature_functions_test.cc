/*
 * Tests the two device features against a small fixture store and chart. LmSpec and AddConfig
 * build specs carrying the store's address, MakeChart builds a chart from (source, target) phrase
 * pairs, and EdgeTo finds an edge by its target words, so GetFFScores can be fed edges in turn
 * with the states it returned. Distortion cases run through the registry over plain spans, and
 * NewState is checked directly on packed values.
 */
#include "nlp/varok/mobile/offline_feature_functions.h"

#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/varok/mt/chart.h"
#include "nlp/varok/mt/ff_config.pb.h"
#include "nlp/varok/mt/feature_function_registerer.h"
#include "nlp/varok/mt/phrase_tablet.h"
#include "nlp/varok/nlp/config.h"
#include "testing/phrase_decoder/phrase_decoder_fixture.h"
#include "testing/scoped_log_collector.h"

namespace varok_mt {
namespace {

using ::testing::ElementsAre;
using ::testing_phrase_decoder::LanguageModel;
using ::testing_phrase_decoder::WordId;

// Both source languages are paired with English, so their configs share one target language.
constexpr i18n::languages::Language kSpanish = i18n::languages::SPANISH;
constexpr i18n::languages::Language kFrench = i18n::languages::FRENCH;
constexpr i18n::languages::Language kEnglish = i18n::languages::ENGLISH;

// Stored values are compared after the fixture's LanguageModel::Quantized.
float Q(float value) { return LanguageModel::Quantized(value); }

// The address's own bytes, the form OfflineLM copies back out of lm_pointer.
std::string PointerBytes(const OfflineLMApproxMap* lm) {
  return std::string(reinterpret_cast<const char*>(&lm), sizeof(lm));
}

FFSpec_FF_Config* AddConfig(i18n::languages::Language source, const OfflineLMApproxMap* lm,
                            int order, FFSpec_FF* spec) {
  FFSpec_FF_Config* config = spec->add_config();
  config->set_label(varok_nlp::Config(source, kEnglish).text());
  FFOfflineLmSpec* lm_spec = config->MutableExtension(ff_offline_lm_spec);
  lm_spec->set_lm_pointer(PointerBytes(lm));
  // Order 0 or less leaves ngram_order unset, so the feature takes the store's maximum order.
  if (order > 0) lm_spec->set_ngram_order(static_cast<uint32_t>(order));
  return config;
}

FFSpec_FF LmSpec(const OfflineLMApproxMap* lm, int order) {
  FFSpec_FF spec;
  spec.set_name("OFFLINE_LM");
  AddConfig(kSpanish, lm, order, &spec);
  return spec;
}

// A chart of a sentence whose source words are `source` and whose only phrases are the given
// (source phrase, target phrase) pairs.
std::unique_ptr<Chart> MakeChart(const std::string& source,
                                 const std::vector<std::pair<std::string, std::string>>& pairs) {
  nlp::Segment segment;
  nlp::PreprocUtilities::ConvertTextToSegment(source, &segment, false, false, " ");
  // Every chart is Spanish to English, so Preset picks the English store.
  PhraseTablet tablet(varok_nlp::Config(kSpanish, kEnglish), source, segment, {});
  for (const auto& [src, trg] : pairs) {
    TrgPhrase target;
    // An empty target string gives a target with no words.
    target.words_ = absl::StrSplit(trg, ' ', absl::SkipEmpty());
    tablet[SrcPhrase{absl::StrSplit(src, ' ', absl::SkipEmpty())}].emplace(target, 0.0f);
  }
  auto chart = std::make_unique<Chart>(ChartSpec());
  chart->Reset(tablet);
  return chart;
}

// The chart edge whose target words are `target`.
const ChartEdge* EdgeTo(const Chart& chart, const std::string& target) {
  for (const Chart::Edge* edge : chart.edges()) {
    // The first edge whose target words match; nullptr when none does.
    const std::vector<std::string> words = absl::StrSplit(target, ' ', absl::SkipEmpty());
    if (edge->GetItem().trg->words_ == words) return &edge->GetItem();
  }
  return nullptr;
}

std::vector<uint32_t> Ids(const std::vector<std::string>& words) {
  std::vector<uint32_t> ids;
  for (const std::string& word : words) ids.push_back(WordId(word));
  return ids;
}

class OfflineLMTest : public ::testing::Test {
 protected:
  // A trigram store; the tests below rely on the fixture giving "<s>" and "</s>" ids 0 and 1. The
  // chart's targets are "a b", "c", an empty one and "q", which the store does not hold.
  OfflineLMTest()
      : lm_(3, {{{"a"}, 3.0f},
                {{"b"}, 5.0f},
                {{"</s>"}, 7.0f},
                {{"a", "b"}, 2.5f},
                {{"<s>", "a"}, 1.0f},
                {{"<s>", "a", "b"}, 2.0f},
                {{"b", "</s>"}, 0.5f},
                {{"c"}, 6.0f}}),
        chart_(MakeChart("x y z w", {{"x y", "a b"}, {"z", "c"}, {"w", ""}, {"y", "q"}})) {}

  // Preset against the test chart, as Reset requires.
  std::unique_ptr<OfflineLM> Make(int order) {
    auto lm = std::make_unique<OfflineLM>(LmSpec(lm_.lm(), order));
    lm->Preset(chart_.get());
    return lm;
  }

  LanguageModel lm_;
  std::unique_ptr<Chart> chart_;
};

TEST_F(OfflineLMTest, FirstEdgeLooksUpEveryPrefixAndKeepsTheHistory) {
  auto lm = Make(3);
  // The initial 99 is overwritten with 0, the number of {<s>}.
  uint64_t state = 99;
  lm->Reset(chart_.get(), &state);
  EXPECT_EQ(state, 0u);
  uint64_t next = 99;
  // Ids [<s>, a, b]: a is looked up after (<s>), b after (<s> a).
  const ScoreArray scores = lm->GetFFScores(&state, EdgeTo(*chart_, "a b"), FFSpec::NORMAL, &next);
  ASSERT_EQ(scores.size(), 3u);
  // (<s> a) and (<s> a b) are stored (the store reaches a context through its suffixes, so
  // (a b) is stored too): no context dropped, nothing missed.
  EXPECT_FLOAT_EQ(scores[0], Q(1.0f) + Q(2.0f));
  EXPECT_FLOAT_EQ(scores[1], 0.0f);
  EXPECT_FLOAT_EQ(scores[2], 0.0f);
  std::vector<uint32_t> history;
  ASSERT_TRUE(lm->ngram_cache().StateToNgram(next, &history));
  // With n = 3 the new history keeps the last two ids.
  EXPECT_EQ(history, Ids({"a", "b"}));
}

TEST_F(OfflineLMTest, BackoffAndMissesAreCounted) {
  auto lm = Make(3);
  uint64_t state;
  lm->Reset(chart_.get(), &state);
  uint64_t after_ab, after_c, after_q;
  // Both continuations below start from the same after_ab state.
  lm->GetFFScores(&state, EdgeTo(*chart_, "a b"), FFSpec::NORMAL, &after_ab);
  // (a b c) and (b c) are not stored; (c) is: two context words dropped.
  ScoreArray scores = lm->GetFFScores(&after_ab, EdgeTo(*chart_, "c"), FFSpec::NORMAL, &after_c);
  // Ids [a, b, c]: one window of 3, of which the lookup used 1, giving 3 - 1 = 2.
  EXPECT_FLOAT_EQ(scores[0], Q(6.0f));
  EXPECT_FLOAT_EQ(scores[1], 2.0f);
  EXPECT_FLOAT_EQ(scores[2], 0.0f);
  // q is not stored at all: the whole trigram counts as dropped and one word is missed.
  scores = lm->GetFFScores(&after_ab, EdgeTo(*chart_, "q"), FFSpec::NORMAL, &after_q);
  EXPECT_FLOAT_EQ(scores[0], 0.0f);
  // With nothing matched nwords_found is 0, so the whole window of 3 counts.
  EXPECT_FLOAT_EQ(scores[1], 3.0f);
  EXPECT_FLOAT_EQ(scores[2], 1.0f);
  std::vector<uint32_t> history;
  ASSERT_TRUE(lm->ngram_cache().StateToNgram(after_q, &history));
  // The unknown word still enters the history.
  EXPECT_EQ(history, Ids({"b", "q"}));
}

TEST_F(OfflineLMTest, EmptyTargetScoresNothingAndKeepsTheHistory) {
  auto lm = Make(3);
  uint64_t state;
  lm->Reset(chart_.get(), &state);
  uint64_t after_ab, after_empty;
  lm->GetFFScores(&state, EdgeTo(*chart_, "a b"), FFSpec::NORMAL, &after_ab);
  const ScoreArray scores =
      lm->GetFFScores(&after_ab, EdgeTo(*chart_, ""), FFSpec::NORMAL, &after_empty);
  // Ids stay [a, b], no word is scored, and the kept history {a, b} gets its existing number.
  EXPECT_EQ(scores[0], 0.0f);
  EXPECT_EQ(scores[1], 0.0f);
  EXPECT_EQ(scores[2], 0.0f);
  EXPECT_EQ(after_empty, after_ab);
}

TEST_F(OfflineLMTest, SentenceEndScoresIdOne) {
  auto lm = Make(2);
  uint64_t state;
  lm->Reset(chart_.get(), &state);
  uint64_t after_ab, after_end;
  // With n = 2 the history after "a b" is only {b}.
  lm->GetFFScores(&state, EdgeTo(*chart_, "a b"), FFSpec::NORMAL, &after_ab);
  const ScoreArray scores =
      lm->GetFFScores(&after_ab, &chart_->Final(), FFSpec::NORMAL, &after_end);
  // Ids [b, 1]: the end id is scored after (b), matching the stored (b </s>).
  EXPECT_FLOAT_EQ(scores[0], Q(0.5f));
  EXPECT_FLOAT_EQ(scores[1], 0.0f);
  std::vector<uint32_t> history;
  ASSERT_TRUE(lm->ngram_cache().StateToNgram(after_end, &history));
  // The history after the end is {1}, the sentence-end id.
  EXPECT_THAT(history, ElementsAre(1u));
}

TEST_F(OfflineLMTest, UnigramModelWritesNoState) {
  auto lm = Make(1);
  uint64_t state = 77;
  // With n = 1 neither Reset nor GetFFScores writes a state word.
  lm->Reset(chart_.get(), &state);
  EXPECT_EQ(state, 77u);
  uint64_t next = 88;
  const ScoreArray scores = lm->GetFFScores(&state, EdgeTo(*chart_, "a b"), FFSpec::NORMAL, &next);
  // Each word alone: Q(3) for a and Q(5) for b.
  EXPECT_FLOAT_EQ(scores[0], Q(3.0f) + Q(5.0f));
  EXPECT_FLOAT_EQ(scores[1], 0.0f);
  EXPECT_EQ(next, 88u);
}

TEST_F(OfflineLMTest, OrderDefaultsToTheStoresAndFirstConfigWins) {
  LanguageModel bigram(2, {{{"a"}, 1.0f}});
  // Order 0 leaves ngram_order unset.
  FFSpec_FF spec = LmSpec(lm_.lm(), 0);
  AddConfig(kFrench, bigram.lm(), 2, &spec);  // same target language: skipped
  OfflineLM lm(spec);
  ASSERT_EQ(lm.setups().size(), 1u);
  // The Spanish config came first and its store is kept; the order is the store's maximum, 3.
  EXPECT_EQ(lm.setups().at(kEnglish).lm, lm_.lm());
  EXPECT_EQ(lm.setups().at(kEnglish).ngram_order, 3u);
}

TEST_F(OfflineLMTest, LogsTheLanguage) {
  testing_util::ScopedLogCollector logs;
  // The constructor logs the name of each target language it sets up.
  OfflineLM lm(LmSpec(lm_.lm(), 2));
  bool found = false;
  for (const auto& line : logs.lines()) {
    found |= line.text.find("offline lm loaded for language: ENGLISH") != std::string::npos;
  }
  EXPECT_TRUE(found);
}

TEST_F(OfflineLMTest, ResetRestartsTheNumberingAndEqualHistoriesShareOne) {
  auto lm = Make(2);
  uint64_t state;
  lm->Reset(chart_.get(), &state);
  uint64_t first, second;
  // From {<s>} with "c" and n = 2 the history is {c}, the second one seen, so number 1; the same
  // call again finds it.
  lm->GetFFScores(&state, EdgeTo(*chart_, "c"), FFSpec::NORMAL, &first);
  lm->GetFFScores(&state, EdgeTo(*chart_, "c"), FFSpec::NORMAL, &second);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, first);
  // Reset clears the cache and numbers {<s>} 0 again, so 1 names nothing.
  lm->Reset(chart_.get(), &state);
  EXPECT_EQ(state, 0u);
  EXPECT_EQ(lm->ngram_cache().size(), 1u);
  std::vector<uint32_t> history;
  EXPECT_FALSE(lm->ngram_cache().StateToNgram(1, &history));
}

TEST_F(OfflineLMTest, RegisteredUnderItsAlias) {
  // The alias reaches the constructor through the static registration in
  // offline_feature_functions.cc.
  std::unique_ptr<FeatureFunction> ff(
      FeatureFunctionRegisterer::CreateByAlias("OFFLINE_LM", LmSpec(lm_.lm(), 2)));
  EXPECT_EQ(ff->GetFFName(), "OFFLINE_LM");
  EXPECT_EQ(ff->GetValueSize(), 3);
}

TEST_F(OfflineLMTest, RefusedSettingsStopTheProcess) {
  struct Case {
    std::function<void(FFOfflineLmSpec*)> change;
    const char* text;
  };
  // Captured by reference so its null address can be encoded.
  const OfflineLMApproxMap* null_lm = nullptr;
  // Each case changes one field of a valid order-2 spec, and the text is the failing CHECK's
  // condition. Clearing the pointer leaves neither source and adding a file leaves both, so both
  // fail the exclusive-or check; a four-byte pointer fails the size check where pointers are 8
  // bytes; order 4 exceeds the store's 3.
  const std::vector<Case> cases = {
      {[](FFOfflineLmSpec* s) { s->clear_lm_pointer(); }, "has_lm_pointer"},
      {[](FFOfflineLmSpec* s) { s->set_lm_file("x.lm"); }, "has_lm_pointer"},
      {[](FFOfflineLmSpec* s) {
         // A file without a pointer passes the exclusive-or check and reaches the file check.
         s->clear_lm_pointer();
         s->set_lm_file("x.lm");
       },
       "No file support for mobile"},
      {[](FFOfflineLmSpec* s) { s->set_lm_pointer("1234"); },
       "sizeof\\(void\\*\\) == pointer_bytes"},
      {[&](FFOfflineLmSpec* s) { s->set_lm_pointer(PointerBytes(null_lm)); },
       "setup->lm != nullptr"},
      {[](FFOfflineLmSpec* s) { s->set_ngram_order(4); }, "spec.ngram_order\\(\\) <= max_order"},
  };
  for (const Case& c : cases) {
    FFSpec_FF spec = LmSpec(lm_.lm(), 2);
    c.change(spec.mutable_config(0)->MutableExtension(ff_offline_lm_spec));
    // Braces make the macro argument an expression that builds and discards a temporary.
    EXPECT_DEATH(OfflineLM{spec}, c.text);
  }
}

TEST(NgramCacheTest, NumbersInOrderOfFirstSight) {
  NgramCache cache;
  uint64_t a, b, again;
  // {0} is numbered 0 and {5, 6} 1; meeting {0} again returns 0 without adding.
  cache.NgramToState({0}, &a);
  cache.NgramToState({5, 6}, &b);
  cache.NgramToState({0}, &again);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 1u);
  EXPECT_EQ(again, 0u);
  std::vector<uint32_t> history;
  ASSERT_TRUE(cache.StateToNgram(1, &history));
  EXPECT_THAT(history, ElementsAre(5u, 6u));
  // Only two histories exist, so 2 is unknown.
  EXPECT_FALSE(cache.StateToNgram(2, &history));
  EXPECT_DEATH(cache.NgramToState({1}, nullptr), "state != nullptr");
  EXPECT_DEATH(cache.StateToNgram(0, nullptr), "ngram != nullptr");
}

// The distortion feature over a sequence of phrase spans: the cost of each, in order.
std::vector<float> DistortionCosts(const std::vector<std::pair<int, int>>& spans) {
  FFSpec_FF spec;
  spec.set_name("OFFLINE_DISTORTION");
  std::unique_ptr<FeatureFunction> ff(
      FeatureFunctionRegisterer::CreateByAlias("OFFLINE_DISTORTION", spec));
  uint64_t state;
  // Reset ignores its input, so nullptr is enough.
  ff->Reset(nullptr, &state);
  std::vector<float> costs;
  for (const auto& [begin, end] : spans) {
    // Only begin and end of the edge are read by this feature.
    ChartEdge edge;
    edge.begin = begin;
    edge.end = end;
    uint64_t next;
    costs.push_back(ff->GetFFScores(&state, &edge, FFSpec::NORMAL, &next)[0]);
    // Each step starts from the state the previous one returned.
    state = next;
  }
  return costs;
}

TEST(OfflineDistortionPenaltyTest, Costs) {
  struct Case {
    std::vector<std::pair<int, int>> spans;
    std::vector<float> costs;
  };
  // Case one: [0, 2) starts at the gap and costs 0; [4, 5) follows last end 2 at gap 2, so it is
  // measured from the gap, 2 * (5 - 2) = 6; [2, 4) fills the gap, which then passes the covered 4
  // to 5. Case two: the first span [2, 4) costs 2 * 4 = 8. Case three: [3, 4) starts before last
  // end 5 and costs 2 * 1. Case five: the empty span [3, 3) costs nothing.
  for (const Case& c : std::vector<Case>{
           {{{0, 2}, {4, 5}, {2, 4}, {5, 6}}, {0, 6, 0, 0}},
           {{{2, 4}, {0, 2}, {4, 5}}, {8, 0, 0}},
           {{{0, 2}, {4, 5}, {3, 4}, {2, 3}, {5, 6}}, {0, 6, 2, 0, 0}},
           {{{0, 1}, {1, 3}, {3, 4}}, {0, 0, 0}},
           {{{0, 1}, {3, 3}, {1, 2}}, {0, 0, 0}},
       }) {
    EXPECT_EQ(DistortionCosts(c.spans), c.costs) << ::testing::PrintToString(c.spans);
  }
}

TEST(OfflineDistortionPenaltyTest, States) {
  // NewState reads no settings, so an empty spec is enough.
  OfflineDistortionPenalty ff{FFSpec_FF()};
  // A monotone step: first gap and last end move together, the window stays empty.
  EXPECT_EQ(ff.NewState(0, 2, 2, 5), (uint64_t{5} << 16) + 5);
  // A jump ahead marks the window; closing the gap then moves over covered positions.
  const uint64_t jumped = ff.NewState(0, 2, 4, 5);
  // Covering [4, 5) past gap 2 sets bit 4 - 2 = 2; the gap stays 2 and the last end becomes 5.
  EXPECT_EQ(jumped, (uint64_t{0b100} << 32) + (uint64_t{2} << 16) + 5);
  // Covering [2, 4) from that window moves the gap to 4 and shifts the window to 0b1, so covered
  // position 4 is passed and the gap lands at 5.
  EXPECT_EQ(ff.NewState(0b100, 2, 2, 4), (uint64_t{5} << 16) + 4);
  // Positions past the 32-position window are dropped rather than shifted out of range.
  EXPECT_EQ(ff.NewState(0, 0, 40, 41), 41u);
  // Filling 40 positions from the gap shifts the full window by 40 >= 32, which clears it; the gap
  // moves to 40.
  EXPECT_EQ(ff.NewState(0xffffffffu, 0, 0, 40), (uint64_t{40} << 16) + 40);
}

}  // namespace
}  // namespace varok_mt
