/*
 * Checks PhraseTablet and its phrase types: the tab-separated text form, keys that compare words
 * and alignments but not scores, protocol-message round trips of target phrases and whole tablets,
 * how repeated source phrases merge on reading, and what moving or copying a tablet keeps. It also
 * pins the packed alignment format, one byte per source row with bit c marking target column c, as
 * it is unpacked, packed, transposed and read back from phrases. MakeTablet supplies the shared
 * tablet whose two feature functions, A and B, label the first two dense scores.
 */
#include "nlp/varok/mt/phrase_tablet.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace varok_mt {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Configuration text handed to varok_nlp::Config; MessageRoundTrip expects Serialize to store it
// unchanged.
const char kPair[] = "mttrain_srclang=es,mttrain_trglang=en";

// A feature function with one weight; the tablet uses its name to label the dense score at the
// same index.
FF Spec(const std::string& name, double weight) {
  FF ff;
  ff.set_name(name);
  ff.add_weights(weight);
  return ff;
}

// Only words and dense scores are set, and alignments and sparse scores keep their defaults, so
// two such phrases with equal words collide as keys.
TrgPhrase Target(std::vector<std::string> words, std::vector<double> dense = {}) {
  TrgPhrase phrase;
  phrase.words_ = std::move(words);
  phrase.scores_.dense() = std::move(dense);
  return phrase;
}

nlp::Segment OneTokenSegment(const std::string& text) {
  nlp::Segment segment;
  nlp::Token* token = segment.add_token();
  token->set_raw(text);
  token->set_surface(text);
  return segment;
}

PhraseTablet MakeTablet() {
  return PhraseTablet(varok_nlp::Config(kPair), "la casa", OneTokenSegment("la casa"),
                      {Spec("A", 1.0), Spec("B", 0.5)});
}

TEST(PhraseTabletTest, TextForm) {
  PhraseTablet tablet = MakeTablet();
  EXPECT_THAT(tablet.ToString(), IsEmpty());
  // The 0.75 map value is the tablet score and does not appear in the text form.
  tablet[SrcPhrase{{"la", "casa"}}].emplace(Target({"the", "house"}, {0, 1.5}), 0.75f);
  tablet[SrcPhrase{{"la"}}].emplace(Target({"the"}), 0.0f);
  tablet[SrcPhrase{{"casa"}}].emplace(Target({"home"}, {0.1, 0, 2}), 0.0f);
  // Lines come out sorted by source phrase, so casa precedes la and la precedes la casa. Dense
  // score i is labelled with the name of feature function i, a score past the last one as #i, and
  // a phrase without dense scores prints its words alone.
  EXPECT_THAT(tablet.ToString(), ElementsAre("casa\thome A=0.1 B=0 #2=2", "la\tthe",
                                             "la casa\tthe house A=0 B=1.5"));
}

TEST(PhraseTabletTest, ValuesNeedingSeventeenDigits) {
  PhraseTablet tablet = MakeTablet();
  tablet[SrcPhrase{{"x"}}].emplace(Target({"y"}, {0.1 + 0.2}), 0.0f);
  // 0.1 + 0.2 is not exactly 0.3 in binary, so the text form prints enough digits to give back the
  // same double.
  EXPECT_THAT(tablet.ToString(), ElementsAre("x\ty A=0.30000000000000004"));
}

TEST(PhraseTabletTest, KeysIgnoreScoresButNotAlignments) {
  // A source phrase sorts before a longer phrase that starts with it.
  EXPECT_TRUE((SrcPhrase{{"a"}} < SrcPhrase{{"a", "b"}}));
  PhraseTablet tablet = MakeTablet();
  auto& targets = tablet[SrcPhrase{{"a"}}];
  EXPECT_TRUE(targets.emplace(Target({"x"}, {1.0}), 1.0f).second);
  // The same words with other scores count as a duplicate key: the insertion fails and the first
  // entry, with score 1.0 and dense {1.0}, stays.
  EXPECT_FALSE(targets.emplace(Target({"x"}, {2.0}), 2.0f).second);
  TrgPhrase aligned = Target({"x"});
  aligned.alignment_s2t_ = 1;
  // A nonzero source-to-target alignment makes a distinct key.
  EXPECT_TRUE(targets.emplace(aligned, 3.0f).second);
  ASSERT_EQ(targets.size(), 2u);
  EXPECT_EQ(targets.at(Target({"x"})), 1.0f);
  // The unaligned entry sorts first and still has the dense scores of the first insertion.
  EXPECT_THAT(targets.begin()->first.scores_.dense(), ElementsAre(1.0));
}

TEST(PhraseTabletTest, IsFiltered) {
  // Every reason value from 0 to 12 counts as filtered except NOT_FILTERED and REACTIVATED.
  for (int reason = 0; reason <= 12; ++reason) {
    const bool usable = reason == TrgPhrasePB::NOT_FILTERED || reason == TrgPhrasePB::REACTIVATED;
    EXPECT_EQ(IsFiltered(static_cast<TrgPhrasePB::FilterReason>(reason)), !usable) << reason;
  }
}

TEST(PhraseTabletTest, TargetPhraseMessage) {
  TrgPhrase phrase = Target({"a"});
  TrgPhrasePB pb;
  pb.set_score(5.0);
  // The score set beforehand is gone after Serialize, while both alignments and the filter reason
  // are written even at their default values.
  phrase.Serialize(&pb);
  EXPECT_TRUE(pb.has_alignment_s2t());
  EXPECT_TRUE(pb.has_alignment_t2s());
  EXPECT_TRUE(pb.has_filter_reason());
  EXPECT_FALSE(pb.has_score());
  TrgPhrase read;
  read.alignment_s2t_ = 7;
  // Deserializing an empty message overwrites the stale alignment of 7 with 0 and leaves no dense
  // scores.
  read.Deserialize(TrgPhrasePB());
  EXPECT_EQ(read.alignment_s2t_, 0u);
  EXPECT_TRUE(read.scores_.dense().empty());
}

TEST(PhraseTabletTest, MessageRoundTrip) {
  PhraseTablet tablet = MakeTablet();
  TrgPhrase house = Target({"the", "house"}, {0, 1.5});
  house.src_words_ = {"la", "casa"};
  // 0x0201 aligns source word 0 to target word 0 and source word 1 to target word 1.
  house.alignment_s2t_ = 0x0201;
  house.alignment_t2s_ = 0x0201;
  house.filter_reason_ = TrgPhrasePB::REACTIVATED;
  house.scores_.PushBackSparse({99, 0.25});
  tablet[SrcPhrase{{"la", "casa"}}].emplace(house, 0.1f);
  tablet[SrcPhrase{{"la", "casa"}}].emplace(Target({"home"}, {1, 0}), 0.5f);
  tablet[SrcPhrase{{"la"}}].emplace(Target({"the"}, {1, 0}), 1.0f);

  PhraseTabletPB pb;
  tablet.Serialize(&pb);
  EXPECT_EQ(pb.config(), kPair);
  ASSERT_EQ(pb.item_size(), 2);
  // Tablet serialization stores each target's map value in the message's score field.
  EXPECT_TRUE(pb.item(0).trg_phrases(0).has_score());

  PhraseTablet read(pb);
  EXPECT_EQ(read.config().text(), kPair);
  EXPECT_EQ(read.text(), "la casa");
  // Comparing the serialized bytes checks that the whole segment survives the trip.
  EXPECT_EQ(read.segment().SerializeAsString(), tablet.segment().SerializeAsString());
  ASSERT_EQ(read.ffs().size(), 2u);
  EXPECT_EQ(read.ffs()[1].name(), "B");
  ASSERT_EQ(read.size(), tablet.size());
  // Targets must come back in the same order, with the same tablet scores and the same dense and
  // sparse features, not just as equal keys.
  for (const auto& [source, targets] : tablet) {
    const auto& read_targets = read.at(source);
    ASSERT_EQ(read_targets.size(), targets.size());
    auto it = read_targets.begin();
    for (const auto& [target, score] : targets) {
      EXPECT_EQ(it->first, target);
      EXPECT_EQ(it->second, score);
      EXPECT_EQ(it->first.scores_.dense(), target.scores_.dense());
      EXPECT_EQ(it->first.scores_.sparse(), target.scores_.sparse());
      ++it;
    }
  }
  EXPECT_EQ(read.ToString(), tablet.ToString());
}

TEST(PhraseTabletTest, RepeatedSourcePhraseKeepsTheFirstTargets) {
  PhraseTabletPB pb;
  pb.set_config(kPair);
  for (double score : {1.0, 2.0}) {
    PhraseTabletPB::Item* item = pb.add_item();
    item->mutable_src_phrase()->add_word("a");
    TrgPhrasePB* x = item->add_trg_phrases();
    x->add_word("x");
    x->set_score(score);
  }
  // The second item repeats source a with x at score 2.0 and adds a new target y.
  pb.mutable_item(1)->add_trg_phrases()->add_word("y");
  PhraseTablet read(pb);
  const auto& targets = read.at(SrcPhrase{{"a"}});
  ASSERT_EQ(targets.size(), 2u);
  // On reading, the first item's x and its score 1.0 win, the repeated x is dropped, and y is
  // merged in.
  EXPECT_EQ(targets.at(Target({"x"})), 1.0f);
  EXPECT_EQ(targets.count(Target({"y"})), 1u);
}

TEST(PhraseTabletTest, MoveTakesThePhrasesAndCopiesTheRest) {
  PhraseTablet tablet = MakeTablet();
  tablet[SrcPhrase{{"a"}}].emplace(Target({"x"}), 1.0f);
  const TrgPhrase* kept = &tablet.begin()->second.begin()->first;
  PhraseTablet moved(std::move(tablet));
  // Moving hands over the phrase nodes themselves, so addresses into the tablet stay valid.
  EXPECT_EQ(&moved.begin()->second.begin()->first, kept);
  EXPECT_TRUE(tablet.empty());  // NOLINT(bugprone-use-after-move)
  // The moved-from tablet has no phrases but keeps its text.
  EXPECT_EQ(tablet.text(), "la casa");
  PhraseTablet copy = moved;
  // A copy holds its own phrase nodes.
  EXPECT_NE(&copy.begin()->second.begin()->first, kept);
  EXPECT_EQ(copy.size(), 1u);
}

TEST(AlignmentTest, UnpackAndPack) {
  const std::map<int, std::set<int>> rows{{0, {0}}, {1, {1}}};
  // Row r of the map is byte r of the packed value: 0x0201 has bit 0 of byte 0 and bit 1 of byte 1
  // set.
  EXPECT_EQ(PhraseAlignment(0x0201), rows);
  EXPECT_EQ(PhraseAlignment(rows), 0x0201u);
  const std::vector<std::vector<uint16_t>> list{{0}, {1}};
  // The span form lists the target columns of each source row.
  EXPECT_EQ(PhraseAlignment(absl::MakeConstSpan(list)), 0x0201u);
  EXPECT_THAT(PhraseAlignment(uint64_t{0}), IsEmpty());
}

TEST(AlignmentTest, OversizeInputPacksToZero) {
  // Nine rows, or one row listing nine entries, do not fit the eight-by-eight layout and pack to
  // 0.
  EXPECT_EQ(PhraseAlignment(absl::MakeConstSpan(std::vector<std::vector<uint16_t>>(9, {0}))), 0u);
  EXPECT_EQ(PhraseAlignment(absl::MakeConstSpan(
                std::vector<std::vector<uint16_t>>{{0, 1, 2, 3, 4, 5, 6, 7, 0}})),
            0u);
  EXPECT_EQ(PhraseAlignment(absl::MakeConstSpan(std::vector<std::vector<uint16_t>>{})), 0u);
  // In the span form a column of 8 is skipped on its own: column 1 still sets bit 1, giving 0x2.
  EXPECT_EQ(PhraseAlignment(absl::MakeConstSpan(std::vector<std::vector<uint16_t>>{{8, 1}})),
            0x2u);
  // In the map form a row outside 0 to 7 makes the whole result 0, and so does an empty map.
  EXPECT_EQ(PhraseAlignment(std::map<int, std::set<int>>{{8, {0}}}), 0u);
  EXPECT_EQ(PhraseAlignment(std::map<int, std::set<int>>{{-1, {0}}, {0, {1}}}), 0u);
  EXPECT_EQ(PhraseAlignment(std::map<int, std::set<int>>{}), 0u);
  // Row 2, column 1 is bit 17 (0x20000), and row 0, column 0 is bit 0.
  EXPECT_EQ(PhraseAlignment(std::map<int, std::set<int>>{{0, {0}}, {2, {1}}}), 0x20001u);
  // Row 7, column 7 is bit 63, the top bit.
  EXPECT_EQ(PhraseAlignment(std::map<int, std::set<int>>{{7, {7}}}), 0x8000000000000000u);
}

TEST(AlignmentTest, Transpose) {
  EXPECT_EQ(TransposeAlignment(0x0201), 0x0201u);
  // Row 0, column 1 (bit 1) becomes row 1, column 0 (bit 8).
  EXPECT_EQ(TransposeAlignment(0x02), 0x0100u);
  EXPECT_EQ(TransposeAlignment(0x8000000000000001u), 0x8000000000000001u);
  EXPECT_EQ(TransposeAlignment(TransposeAlignment(0x123456789abcdef0u)), 0x123456789abcdef0u);
}

TEST(AlignmentTest, RowsOfAPhrase) {
  TrgPhrase phrase = Target({"x", "y"});
  phrase.src_words_ = {"a"};
  // 0x03 aligns source word a to both x and y, and 0x0101 aligns x and y each to a.
  phrase.alignment_s2t_ = 0x03;
  phrase.alignment_t2s_ = 0x0101;
  EXPECT_THAT(PhraseAlignmentS2T(phrase), ElementsAre(ElementsAre(0, 1)));
  EXPECT_THAT(PhraseAlignmentT2S(phrase), ElementsAre(ElementsAre(0), ElementsAre(0)));
  // With nine target words the phrase no longer fits the packed layout, so both row lists are
  // empty.
  phrase.words_.assign(9, "w");
  EXPECT_THAT(PhraseAlignmentS2T(phrase), IsEmpty());
  EXPECT_THAT(PhraseAlignmentT2S(phrase), IsEmpty());
}

}  // namespace
}  // namespace varok_mt
