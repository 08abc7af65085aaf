/*
 * Checks `JapaneseTokenizer` end to end against a small data set from the testing helpers, through
 * `Parse`, `ParseNBest` and `BuildLatticeForTesting`. The fixture loads that image into one
 * tokenizer per test. Its helpers flatten a segmentation into "/"-joined surfaces or readings, and
 * a lattice into strings, so that a whole result compares as one value. The cases cover word
 * choice, katakana runs and unknown characters, kanji numbers, boundary, no-boundary and reading
 * constraints (including those that are ignored), transition costs and their cap, n-best order and
 * input limits. The last two tests cover data sets that are damaged or do not load, and build
 * their own tokenizer from altered contents.
 */
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/japanese_tokenizer.h"

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_join.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/cjk/ja/i18n_kestrin/converter/lattice.h"
#include "i18n/cjk/ja/i18n_kestrin/converter/node.h"
#include "i18n/cjk/ja/i18n_kestrin/tokenizer/reverse_dictionary_codec.h"
#include "testing/kestrin/data_set_writer.h"
#include "testing/kestrin/tokenizer_fixture.h"
#include "testing/scoped_log_collector.h"

namespace i18n_kestrin {
namespace tokenizer {
namespace {

using kestrin_testing::AlignedImage;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using C = SegmentationConstraint;

// The cost of one connection in the tiny data set; the expected totals below add it once per
// transition, start and end included.
constexpr int kConn = kestrin_testing::kTinyConnectionCost;

// Length and reading default to 0 and empty, so cuts and no-boundary constraints need only a type
// and a position.
C Constraint(int32_t type, size_t begin, size_t length = 0, std::string reading = "") {
  C c;
  c.type = type;
  c.begin = begin;
  c.length = length;
  c.reading = std::move(reading);
  return c;
}

std::unique_ptr<ReverseDictionaryCodec> Codec() {
  return std::make_unique<ReverseDictionaryCodec>();
}

// Joining with "/" lets one string compare a whole segmentation; an empty list gives an empty
// string.
std::string Surfaces(const std::vector<Node>& nodes) {
  std::vector<std::string> parts;
  for (const Node& n : nodes) parts.push_back(n.surface);
  return absl::StrJoin(parts, "/");
}

std::string Readings(const std::vector<Node>& nodes) {
  std::vector<std::string> parts;
  for (const Node& n : nodes) parts.push_back(n.reading);
  return absl::StrJoin(parts, "/");
}

// The nodes beginning at `pos`, as "key:value:lid/rid".
std::vector<std::string> BeginNodes(const Lattice& lattice, size_t pos) {
  std::vector<std::string> out;
  // Follows the `bnext` chain in the lattice's own order, so `ElementsAre` checks that order too;
  // a position with no node gives an empty list.
  for (const ::i18n_kestrin::Node* n = lattice.begin_nodes(pos); n != nullptr; n = n->bnext) {
    out.push_back(absl::StrCat(n->key, ":", n->value, ":", n->lid, "/", n->rid));
  }
  return out;
}

// `image_` is declared before `tokenizer_`, so it is built first and destroyed last: the tokenizer
// works on the image's bytes rather than on a copy.
class JapaneseTokenizerTest : public ::testing::Test {
 protected:
  JapaneseTokenizerTest() : image_(kestrin_testing::TinyModelData()) {
    EXPECT_TRUE(tokenizer_.Init(image_.data(), image_.size(), Codec()));
  }

  // A failed parse is recorded together with its text and returns an empty list, so the caller's
  // own checks still run and report.
  std::vector<Node> Parse(const std::string& text, const std::vector<C>& constraints = {}) {
    std::vector<Node> nodes;
    EXPECT_TRUE(tokenizer_.Parse(text, constraints, &nodes)) << text;
    return nodes;
  }

  // The iterator's first path is the best one, so its cost is the lowest total; -1 is returned
  // only when the iterator is missing, which is already recorded as a failure.
  int BestCost(const std::string& text) {
    auto it = tokenizer_.ParseNBest(text, {});
    EXPECT_TRUE(it != nullptr && !it->Done());
    return it == nullptr ? -1 : it->cost();
  }

  AlignedImage image_;
  JapaneseTokenizer tokenizer_;
};

TEST_F(JapaneseTokenizerTest, BestPathPrefersTheLongestCheapWord) {
  std::vector<Node> nodes = Parse("東京都");
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].surface, "東京都");
  EXPECT_EQ(nodes[0].reading, "とうきょうと");
  EXPECT_EQ(nodes[0].lid, kestrin_testing::kTinyNoun);
  EXPECT_EQ(nodes[0].left_pos, "品詞11");
  EXPECT_EQ(nodes[0].right_pos, "品詞11");
  // An accent mark in the dictionary's value is kept.
  EXPECT_EQ(Readings(Parse("橋")), "はし_1");
}

TEST_F(JapaneseTokenizerTest, KatakanaRunsAndUnknownCharacters) {
  // Not in the dictionary: the katakana run reads as hiragana.
  std::vector<Node> nodes = Parse("パン");
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].reading, "ぱん");
  EXPECT_EQ(nodes[0].left_pos, "UNKNOWN,*,*,*,*,*,*,*");

  Lattice lattice;
  // Each of these characters is three UTF-8 bytes: テ, ス and ト start at 0, 3 and 6, then ・ at 9, ー
  // at 12 and パ at 15. Nodes read as hiragana carry id 1, and one-character unknown words carry id
  // 0.
  ASSERT_TRUE(tokenizer_.BuildLatticeForTesting("テスト・ーパ", {}, &lattice));
  // The dictionary word and the run (up to the middle dot).
  EXPECT_THAT(BeginNodes(lattice, 0), ElementsAre("テスト:てすと:13/13", "テスト:てすと:1/1"));
  // The middle dot and the prolonged sound mark start no run: one-character unknown words.
  EXPECT_THAT(BeginNodes(lattice, 9), ElementsAre("・:・:0/0"));
  EXPECT_THAT(BeginNodes(lattice, 12), ElementsAre("ー:ー:0/0"));
  EXPECT_THAT(BeginNodes(lattice, 15), ElementsAre("パ:パ:0/0", "パ:ぱ:1/1"));
  // Positions inside a character never get nodes.
  for (size_t pos : {1, 2, 4, 5, 10, 13, 16, 17}) EXPECT_THAT(BeginNodes(lattice, pos), IsEmpty());
}

TEST_F(JapaneseTokenizerTest, NoBoundaryExtendsUnknownWordsAndNumbersGetTheNumberId) {
  Lattice lattice;
  // With no word allowed to start at 1 or 2, the only node at 0 is one unknown word over all three
  // digits, and it takes the number id 2 rather than 0.
  ASSERT_TRUE(tokenizer_.BuildLatticeForTesting(
      "123", {Constraint(C::kNoBoundary, 1), Constraint(C::kNoBoundary, 2)}, &lattice));
  EXPECT_THAT(BeginNodes(lattice, 0), ElementsAre("123:123:2/2"));
  EXPECT_THAT(BeginNodes(lattice, 1), IsEmpty());
  EXPECT_THAT(BeginNodes(lattice, 2), IsEmpty());

  // A space behind a number takes the number id; elsewhere it keeps 0.
  ASSERT_TRUE(tokenizer_.BuildLatticeForTesting("1 ", {}, &lattice));
  EXPECT_THAT(BeginNodes(lattice, 1), ElementsAre(" : :2/2"));
  ASSERT_TRUE(tokenizer_.BuildLatticeForTesting("東 ", {}, &lattice));
  EXPECT_THAT(BeginNodes(lattice, 3), ElementsAre(" : :0/0"));
}

TEST_F(JapaneseTokenizerTest, KanjiNumbersAndTheirExceptions) {
  // Several pieces: one node each, in text order; the counter suffix found in the map gets the
  // counter POS string.
  std::vector<Node> nodes = Parse("三百円");
  EXPECT_EQ(Surfaces(nodes), "三/百/円");
  EXPECT_EQ(Readings(nodes), "さん/びゃく/えん");
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].lid, kestrin_testing::kTinyKanjiNumber);
  EXPECT_EQ(nodes[1].lid, kestrin_testing::kTinyUnitHyaku);
  EXPECT_EQ(nodes[2].lid, kestrin_testing::kTinyCounterSuffix);
  EXPECT_EQ(nodes[2].left_pos, "名詞,接尾,助数詞,*,*,*,*,円");
  EXPECT_EQ(nodes[2].right_pos, "名詞,接尾,助数詞,*,*,*,*,円");

  // At 三重 and 一つ no kanji-number node is made.
  for (const char* text : {"三重", "一つ"}) {
    Lattice lattice;
    ASSERT_TRUE(tokenizer_.BuildLatticeForTesting(text, {}, &lattice));
    // Every byte position is scanned, including those inside a character, so a kanji-number node
    // anywhere in the lattice would be caught.
    for (size_t pos = 0; pos < lattice.key().size(); ++pos) {
      for (const ::i18n_kestrin::Node* n = lattice.begin_nodes(pos); n != nullptr; n = n->bnext) {
        EXPECT_NE(n->lid, kestrin_testing::kTinyKanjiNumber) << text << " " << n->key;
      }
    }
  }
  // The exception removes only the kanji-number chain: 一つ still parses as one node read ひとつ.
  EXPECT_EQ(Readings(Parse("一つ")), "ひとつ");
}

TEST_F(JapaneseTokenizerTest, BoundaryKeepsNodesInTheirRegionsAndStopsMerging) {
  Lattice lattice;
  ASSERT_TRUE(tokenizer_.BuildLatticeForTesting("東京都", {Constraint(C::kBoundary, 3)}, &lattice));
  for (size_t pos = 0; pos < 3; ++pos) {
    for (const ::i18n_kestrin::Node* n = lattice.begin_nodes(pos); n != nullptr; n = n->bnext) {
      // With the cut at 3 (after 東), no node that starts before it may end behind it.
      EXPECT_LE(n->end_pos, 3) << n->key;
    }
  }
  EXPECT_EQ(Surfaces(Parse("東京都", {Constraint(C::kBoundary, 3)})), "東/京/都");

  // The ASCII letters form one unknown word; a cut at 3 splits it into abc and def.
  EXPECT_EQ(Surfaces(Parse("abcdef")), "abcdef");
  EXPECT_EQ(Surfaces(Parse("abcdef", {Constraint(C::kBoundary, 3)})), "abc/def");
  // A lower-case letter meeting an upper-case one splits unknown words.
  std::vector<Node> nodes = Parse("abcDef");
  EXPECT_EQ(Surfaces(nodes), "abc/Def");
  EXPECT_EQ(Readings(nodes), "abc/Def");
}

TEST_F(JapaneseTokenizerTest, ReadingSpans) {
  // A dictionary path spells the reading: it is fixed.
  EXPECT_EQ(Readings(Parse("東京都", {Constraint(C::kReading, 0, 9, "ひがしきょうと")})),
            "ひがし/きょう/と");
  // No dictionary path: the fallback node keeps the lattice connected.
  std::vector<Node> nodes = Parse("東京都", {Constraint(C::kReading, 0, 6, "みやこ")});
  // Bytes 0 to 6 are 東京, and no dictionary path there reads みやこ. So a single fallback node with
  // the given reading and the UNKNOWN POS string covers the span, and 都 is parsed freely.
  EXPECT_EQ(Surfaces(nodes), "東京/都");
  EXPECT_EQ(Readings(nodes), "みやこ/と");
  EXPECT_EQ(nodes[0].left_pos, "UNKNOWN,*,*,*,*,*,*,*");
}

// Every node of the lattice, position by position, with its best cost from the start.
std::vector<std::string> LatticeNodes(const Lattice& lattice) {
  std::vector<std::string> out;
  for (size_t pos = 0; pos < lattice.key().size(); ++pos) {
    for (const ::i18n_kestrin::Node* n = lattice.begin_nodes(pos); n != nullptr; n = n->bnext) {
      out.push_back(absl::StrCat(pos, ":", n->key, ":", n->value, ":", n->lid, "/", n->rid, ":",
                                 n->cost));
    }
  }
  // The end node's cost is the best total, so equal lists mean the same nodes and the same scores.
  out.push_back(absl::StrCat("end:", lattice.eos_nodes()->cost));
  return out;
}

TEST_F(JapaneseTokenizerTest, OutOfRangeAndOverlappingConstraintsAreIgnored) {
  constexpr size_t kHuge = std::numeric_limits<size_t>::max();
  const std::string text = "東京都大学";  // 15 bytes
  // Fixes the reading of 東京都 (bytes 0 to 9); `boundary` cuts between 都 and 大.
  const C reading = Constraint(C::kReading, 0, 9, "ひがしきょうと");
  const C boundary = Constraint(C::kBoundary, 9);
  struct Case {
    std::string name;
    std::vector<C> given;
    // The constraints that take effect.
    std::vector<C> effective;
  };
  // Each case lists the constraints as given and the subset expected to take effect; the rest must
  // change nothing. In "reading span length overflowing", 3 + (kHuge − 1) wraps round to 1 in
  // size_t arithmetic, and the span is still expected to be ignored. In "boundary before an
  // earlier boundary", the cut at 3 is listed after the one at 9 and begins before it, so it is
  // dropped.
  const std::vector<Case> cases = {
      {"boundary behind the end", {Constraint(C::kBoundary, 16)}, {}},
      {"boundary at the largest position", {Constraint(C::kBoundary, kHuge)}, {}},
      {"reading starting behind the end", {Constraint(C::kReading, 16, 3, "だい")}, {}},
      {"reading at the largest position", {Constraint(C::kReading, kHuge, 3, "だい")}, {}},
      {"empty reading span", {Constraint(C::kReading, 9, 0, "だい")}, {}},
      {"reading span past the end", {Constraint(C::kReading, 12, 6, "がく")}, {}},
      {"reading span length overflowing", {Constraint(C::kReading, 3, kHuge - 1, "きょう")}, {}},
      {"reading inside an earlier reading", {reading, Constraint(C::kReading, 3, 3, "きょう")},
       {reading}},
      {"reading overlapping an earlier reading", {reading, Constraint(C::kReading, 6, 6, "x")},
       {reading}},
      {"boundary inside an earlier reading", {reading, Constraint(C::kBoundary, 3)}, {reading}},
      {"boundary before an earlier boundary", {boundary, Constraint(C::kBoundary, 3)}, {boundary}},
      {"reading before an earlier boundary", {boundary, Constraint(C::kReading, 0, 3, "ひがし")},
       {boundary}},
      {"bad ones among good ones",
       {reading, Constraint(C::kBoundary, kHuge), Constraint(C::kReading, 6, kHuge, "と"),
        Constraint(C::kBoundary, 12)},
       {reading, Constraint(C::kBoundary, 12)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lattice given;
    Lattice effective;
    // Both lattices must agree node for node, costs included.
    ASSERT_TRUE(tokenizer_.BuildLatticeForTesting(text, c.given, &given));
    ASSERT_TRUE(tokenizer_.BuildLatticeForTesting(text, c.effective, &effective));
    EXPECT_EQ(LatticeNodes(given), LatticeNodes(effective));

    auto given_paths = tokenizer_.ParseNBest(text, c.given);
    auto effective_paths = tokenizer_.ParseNBest(text, c.effective);
    ASSERT_NE(given_paths, nullptr);
    ASSERT_NE(effective_paths, nullptr);
    // Both iterators advance together until the effective one is done. `given_paths` must have a
    // path at each step and none left afterwards, so the two path lists match one for one.
    for (; !effective_paths->Done(); effective_paths->Next(), given_paths->Next()) {
      ASSERT_FALSE(given_paths->Done());
      std::vector<Node> want;
      std::vector<Node> got;
      effective_paths->Get(&want);
      given_paths->Get(&got);
      EXPECT_EQ(Surfaces(got), Surfaces(want));
      EXPECT_EQ(Readings(got), Readings(want));
      EXPECT_EQ(given_paths->cost(), effective_paths->cost());
    }
    EXPECT_TRUE(given_paths->Done());
  }
  // The reference results themselves: the unconstrained best path and the fixed reading.
  EXPECT_EQ(Surfaces(Parse(text)), "東京都/大学");
  EXPECT_EQ(Readings(Parse(text, {reading})), "ひがし/きょう/と/だいがく");
  // An ignored cut does not keep unknown words apart in the output either.
  EXPECT_EQ(Surfaces(Parse("abcdef", {Constraint(C::kBoundary, 4), Constraint(C::kBoundary, 2)})),
            "abcd/ef");
}

TEST_F(JapaneseTokenizerTest, ConstraintsAtAnyBytePositionStillSegmentTheWholeText) {
  // Positions inside a character as well: the text still parses and its pieces join back to it.
  const std::string text = "東京a1都";
  // The text is 11 bytes (3 + 3 + 1 + 1 + 3), so `pos` runs from 0 to 12. That covers positions
  // inside 東, 京 and 都, the end, and one past it; the 4-byte span also reaches across character
  // edges.
  for (size_t pos = 0; pos <= text.size() + 1; ++pos) {
    for (const C& c : {Constraint(C::kBoundary, pos), Constraint(C::kNoBoundary, pos),
                       Constraint(C::kReading, pos, 1, "x"),
                       Constraint(C::kReading, pos, 4, "きょう")}) {
      SCOPED_TRACE(absl::StrCat("type ", c.type, " at ", pos, " length ", c.length));
      std::vector<Node> nodes;
      ASSERT_TRUE(tokenizer_.Parse(text, {c}, &nodes));
      std::string joined;
      for (const Node& n : nodes) joined += n.surface;
      EXPECT_EQ(joined, text);
    }
  }
}

TEST_F(JapaneseTokenizerTest, TransitionCosts) {
  // One word cost and two transitions: start to 東, and 東 to end.
  const int noun = BestCost("東");
  EXPECT_EQ(noun, 3000 + 2 * kConn);
  // A word in range list 0 pays the penalty after the sentence start and after an unknown word.
  EXPECT_EQ(BestCost("橋"), 2000 + 2 * kConn + 1151);
  // Three transitions here: start to x, x to 橋, and 橋 to end. The unknown x costs 100000, and the
  // penalty is paid once, after x, since 橋 no longer follows the start. 東 is not in range list 0,
  // so x東 pays no penalty.
  EXPECT_EQ(BestCost("x橋"), 100000 + 2000 + 3 * kConn + 1151);
  EXPECT_EQ(BestCost("x東"), 100000 + 3000 + 3 * kConn);
}

TEST_F(JapaneseTokenizerTest, CostsAreCapped) {
  // 130 reading spans whose fallback nodes cost 0x7FFFFF each: 130 × 0x7FFFFF passes 0x3FFFFFFF.
  const std::string text(130, 'x');
  std::vector<C> constraints;
  // One reading span per byte, in position order and without overlap, so all 130 take effect.
  for (size_t i = 0; i < text.size(); ++i) constraints.push_back(Constraint(C::kReading, i, 1, "y"));
  auto it = tokenizer_.ParseNBest(text, constraints);
  ASSERT_NE(it, nullptr);
  ASSERT_FALSE(it->Done());
  // 130 × 8388607 = 1090518910 already passes 0x3FFFFFFF = 1073741823 before any connection costs,
  // so the total sits at the cap.
  EXPECT_EQ(it->cost(), 0x3FFFFFFF);
  std::vector<Node> nodes;
  it->Get(&nodes);
  // Fallback nodes with the unknown id are unknown words: they merge into one.
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].surface, text);
  EXPECT_EQ(nodes[0].reading, std::string(130, 'y'));
}

TEST_F(JapaneseTokenizerTest, NBestCostsNeverDecreaseAndStartAtTheEndNodeCost) {
  Lattice lattice;
  ASSERT_TRUE(tokenizer_.BuildLatticeForTesting("東京都大学", {}, &lattice));
  auto it = tokenizer_.ParseNBest("東京都大学", {});
  ASSERT_NE(it, nullptr);
  // The first path's cost is the cost the forward pass left on the end node.
  EXPECT_EQ(it->cost(), lattice.eos_nodes()->cost);
  std::vector<std::string> seen;
  int previous = it->cost();
  for (; !it->Done(); it->Next()) {
    EXPECT_GE(it->cost(), previous);
    previous = it->cost();
    std::vector<Node> nodes;
    it->Get(&nodes);
    std::string joined;
    for (const Node& n : nodes) joined += n.surface;
    EXPECT_EQ(joined, "東京都大学");
    seen.push_back(Surfaces(nodes));
  }
  // 東京都 splits three ways and 大学 two ways: six paths, each once.
  EXPECT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen.front(), "東京都/大学");
  EXPECT_THAT(seen, Contains("東/京/都/大/学"));
}

TEST_F(JapaneseTokenizerTest, InputLengthLimits) {
  testing_util::ScopedLogCollector logs;
  std::vector<Node> nodes;
  // 2048 bytes parse and 2049 do not, so the limit in effect here is 2048 bytes; the overlong text
  // logs a warning, while the empty text logs an error.
  EXPECT_TRUE(tokenizer_.Parse(std::string(2048, 'a'), {}, &nodes));
  EXPECT_FALSE(tokenizer_.Parse(std::string(2049, 'a'), {}, &nodes));
  EXPECT_THAT(logs.texts(absl::LogSeverity::kWarning), ElementsAre("Input is too long"));
  EXPECT_FALSE(tokenizer_.Parse("", {}, &nodes));
  EXPECT_EQ(tokenizer_.ParseNBest("", {}), nullptr);
  EXPECT_THAT(logs.texts(absl::LogSeverity::kError), Contains("Input is empty"));

  // Lattice positions are 16-bit: a larger flag counts as 65535.
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_japanese_tokenizer_max_input_byte_length, 100000);
  // 65536 bytes exceed the 65535 cap even though the flag allows 100000.
  EXPECT_EQ(tokenizer_.ParseNBest(std::string(65536, 'a'), {}), nullptr);
}

// Kanji-number tables with empty entries (a damaged data set) match anywhere without covering any
// text. Their pieces get no node: a node that ends where it starts made the n-best search run
// round it without end.
TEST(JapaneseTokenizerDamagedDataTest, EmptyKanjiNumberEntriesMakeNoNodes) {
  auto contents = kestrin_testing::TinyModelContents();
  // Inserted at the front, so the empty keys are the first entries that a unit search from index 0
  // meets; the suffix map gets an empty key as well.
  contents.small_units.insert(contents.small_units.begin(), {"", 1});
  contents.large_units.insert(contents.large_units.begin(), {"", 2});
  contents.suffixes[""] = 3;
  AlignedImage image(SerializeDataSet(contents));
  JapaneseTokenizer tokenizer(image.data(), image.size(), Codec());
  ASSERT_TRUE(tokenizer.initialized());
  for (const std::string text : {"三百円のテスト", "円", "東京都", "百"}) {
    SCOPED_TRACE(text);
    Lattice lattice;
    ASSERT_TRUE(tokenizer.BuildLatticeForTesting(text, {}, &lattice));
    for (size_t pos = 0; pos < text.size(); ++pos) {
      for (const ::i18n_kestrin::Node* n = lattice.begin_nodes(pos); n != nullptr; n = n->bnext) {
        // A node with an empty key would cover no text.
        EXPECT_FALSE(n->key.empty()) << "at " << pos;
      }
    }
    auto it = tokenizer.ParseNBest(text, {});
    ASSERT_NE(it, nullptr);
    int paths = 0;
    // At most eight paths are looked at, and each must join back to the text.
    for (; !it->Done() && paths < 8; it->Next(), ++paths) {
      std::vector<Node> nodes;
      it->Get(&nodes);
      std::string joined;
      for (const Node& n : nodes) joined += n.surface;
      EXPECT_EQ(joined, text);
    }
    EXPECT_GT(paths, 0);
  }
  std::vector<Node> nodes;
  ASSERT_TRUE(tokenizer.Parse("三百円", {}, &nodes));
  // The pieces of 三百円 come out the same as without the empty entries.
  EXPECT_EQ(Surfaces(nodes), "三/百/円");
}

TEST(JapaneseTokenizerInitTest, BrokenDataSetsLeaveTheTokenizerWithoutData) {
  const std::string good = kestrin_testing::TinyModelData();
  struct Case {
    std::string name;
    std::string image;
    size_t misalignment;
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({"cut", good.substr(0, good.size() / 2), 0, "Model data is broken"});
  std::string corrupt = good;
  for (size_t i = 0; i < 16 && i < corrupt.size(); ++i) corrupt[i] = '\xFF';
  cases.push_back({"corrupt", corrupt, 0, "Model data is broken"});
  cases.push_back({"misaligned", good, 1, "Model data is broken"});
  {
    // Each block changes one part of otherwise good contents, so the load fails on that part
    // alone; the dictionary case is expected to log its own message.
    auto contents = kestrin_testing::TinyModelContents();
    contents.rule_ids.resize(27);
    cases.push_back({"27 rule ids", SerializeDataSet(contents), 0, "Model data is broken"});
  }
  {
    auto contents = kestrin_testing::TinyModelContents();
    contents.range_lists.resize(27);
    cases.push_back({"27 range lists", SerializeDataSet(contents), 0, "Model data is broken"});
  }
  {
    auto contents = kestrin_testing::TinyModelContents();
    contents.connection = std::string(16, '\0');
    cases.push_back({"connector", SerializeDataSet(contents), 0, "Model data is broken"});
  }
  {
    auto contents = kestrin_testing::TinyModelContents();
    contents.dictionary = std::string(16, '\x01');
    cases.push_back({"dictionary", SerializeDataSet(contents), 0,
                     "Failed to initialize dictionary."});
  }
  // Every case must log the binary-image failure plus its own message, leave the tokenizer without
  // data, and make both parse calls fail.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_util::ScopedLogCollector logs;
    AlignedImage image(c.image, c.misalignment);
    JapaneseTokenizer tokenizer(image.data(), image.size(), Codec());
    EXPECT_FALSE(tokenizer.initialized());
    EXPECT_THAT(logs.texts(absl::LogSeverity::kError),
                Contains("Failed to initialize tokenizer from binary image."));
    EXPECT_THAT(absl::StrJoin(logs.texts(absl::LogSeverity::kError), "\n"), HasSubstr(c.message));
    std::vector<Node> nodes;
    EXPECT_FALSE(tokenizer.Parse("東京", {}, &nodes));
    EXPECT_EQ(tokenizer.ParseNBest("東京", {}), nullptr);
  }

  // A failed Init drops the data loaded before; a null codec fails.
  AlignedImage image(good);
  JapaneseTokenizer tokenizer(image.data(), image.size(), Codec());
  ASSERT_TRUE(tokenizer.initialized());
  testing_util::ScopedLogCollector logs;
  // A null codec fails even with a good image, and it drops the data loaded before.
  EXPECT_FALSE(tokenizer.Init(image.data(), image.size(), nullptr));
  EXPECT_THAT(logs.texts(absl::LogSeverity::kError), Contains("Failed to allocate codec."));
  EXPECT_FALSE(tokenizer.initialized());
  // A missing file fails with the file message instead of the image one.
  EXPECT_FALSE(tokenizer.Init("/nonexistent/model.data", Codec()));
  EXPECT_THAT(logs.texts(absl::LogSeverity::kError),
              Contains("Failed to initialize tokenizer from dataset file."));
}

}  // namespace
}  // namespace tokenizer
}  // namespace i18n_kestrin
