/*
 * Tests `FstDecoder` on small cascades built in memory or written to temp files. They cover how
 * alphabet runs are transduced and other text copied, k-best distinct strings with path costs,
 * chunking of long runs, the digit-space rule, cascade order and alphabet under inversion, vector
 * and split-compact files, load errors, and concurrent calls on one decoder. Most tests load
 * through LoadFsts, which writes each FST to a stringstream and loads the streams inverted, so the
 * FSTs are built in model-file direction. A fixture decoder is loaded in SetUp and then only read,
 * except where a test sets the whitespace rule.
 */
#include "nlp/plenk/translit/api/fst_decoder.h"

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/fst/split_compact_fst_writer.h"
#include "testing/fst/translit_fsts.h"
#include "testing/podvault/status_matchers.h"

namespace translit {
namespace api {
namespace {

using ::fst_testing::ModelFileFst;
using ::fst_testing::TranslitVectorFst;
using ::podvault_testing::StatusIs;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;

// Loads `fsts` (model file direction) through streams, inverted.
absl::Status LoadFsts(FstDecoder* decoder, const std::vector<TranslitVectorFst>& fsts) {
  // The streams are all created before any reference is taken; growing this vector inside the loop
  // could move them and leave the wrappers in refs pointing at moved-from objects.
  std::vector<std::stringstream> streams(fsts.size());
  std::vector<std::reference_wrapper<std::istream>> refs;
  for (size_t i = 0; i < fsts.size(); ++i) {
    fsts[i].Write(streams[i], nlp_fst::FstWriteOptions("test"));
    refs.emplace_back(streams[i]);
  }
  return decoder->Load(refs, /*invert=*/true);
}

std::string TempPath(absl::string_view name) {
  return absl::StrCat(::testing::TempDir(), "/fst_decoder_test_", name);
}

// Transliterates the letters a, b and c as A, B and C (d as D or as E, one dearer).
class FstDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadFsts(&decoder_, {ModelFileFst({{"a", "A", 0},
                                                   {"b", "B", 0},
                                                   {"c", "C", 0},
                                                   {"d", "D", 0.5f},
                                                   {"d", "E", 1.5f}})})
                    .ok());
  }

  FstDecoder decoder_;
};

TEST_F(FstDecoderTest, EmptyTextGivesEmptyResults) {
  // Empty text still yields one result, the empty string at cost 0, not an empty list.
  EXPECT_EQ(decoder_.Transduce(""), "");
  EXPECT_THAT(decoder_.TransduceTopK("", 3), ElementsAre(Pair("", 0.0f)));
}

TEST_F(FstDecoderTest, TextWithoutAlphabetCharactersIsUnchanged) {
  // None of these texts holds a, b, c or d, so each is one copied run, and TopK returns it once
  // with cost 0.
  for (const char* text : {"xyz 12!", "東京", " "}) {
    EXPECT_EQ(decoder_.Transduce(text), text);
    EXPECT_THAT(decoder_.TransduceTopK(text, 3), ElementsAre(Pair(text, 0.0f))) << text;
  }
}

TEST_F(FstDecoderTest, OnlyAlphabetRunsAreTransduced) {
  // Commas, spaces and '!' end alphabet runs, so each word is transduced on its own and the
  // separators are copied between the results.
  EXPECT_EQ(decoder_.Transduce("abc, cab!"), "ABC, CAB!");
  EXPECT_EQ(decoder_.Transduce("x a"), "x A");
  EXPECT_THAT(decoder_.TransduceTopK("ab x", 1), ElementsAre(Pair("AB x", 0.0f)));
}

TEST_F(FstDecoderTest, TopKGivesDistinctStringsWithPathCosts) {
  // "ad" has exactly two paths, a at cost 0 followed by d at 0.5 or 1.5; k=3 asks for more than
  // exist, so only two come back.
  EXPECT_THAT(decoder_.TransduceTopK("ad", 3),
              UnorderedElementsAre(Pair("AD", 0.5f), Pair("AE", 1.5f)));
  // Four paths exist; which three come first is the path walk's order, not the cost order.
  const std::map<std::string, float> costs = {{"DD", 1}, {"DE", 2}, {"ED", 2}, {"EE", 3}};
  const FstDecoder::Results top = decoder_.TransduceTopK("dd", 3);
  EXPECT_THAT(top, SizeIs(3));
  std::set<std::string> distinct;
  for (const auto& [text, cost] : top) {
    ASSERT_TRUE(costs.count(text)) << text;
    EXPECT_EQ(cost, costs.at(text)) << text;
    distinct.insert(text);
  }
  // Three distinct strings shows that repeated paths spelling one string are dropped rather than
  // filling the k slots.
  EXPECT_THAT(distinct, SizeIs(3));
  EXPECT_THAT(decoder_.TransduceTopK("dd", 1), ElementsAre(Pair("DD", 1.0f)));
  EXPECT_THAT(decoder_.TransduceTopK("dd", 0), IsEmpty());
  EXPECT_THAT(decoder_.TransduceTopK("dd", -1), IsEmpty());
}

TEST(FstDecoderRejectTest, RejectedRunStaysBetweenTransliteratedRuns) {
  // "ab" is the only word the cascade accepts; "ba" uses the same alphabet.
  FstDecoder decoder;
  ASSERT_TRUE(LoadFsts(&decoder, {ModelFileFst({{"ab", "X", 0}})}).ok());
  // "ba" uses only alphabet characters but is rejected, so it is copied between the two transduced
  // runs; a rejected run adds no cost to the TopK total.
  EXPECT_EQ(decoder.Transduce("ab ba ab"), "X ba X");
  EXPECT_THAT(decoder.TransduceTopK("ab ba ab", 3), ElementsAre(Pair("X ba X", 0.0f)));
}

// Copies "a" and ends every transduced piece with "|": the decoder direction is a:a loops on
// the start state and an epsilon:"|" arc into the final state.
TranslitVectorFst PieceMarkerFst() {
  // Every transduced chunk gains its own "|", so the output shows how many chunks a run was cut
  // into and how long each was.
  return fst_testing::MakeFst(2, 0, {{0, 'a', 'a', 0, 0}, {0, '|', 0, 0, 1}}, {{1, 0.0f}});
}

TEST(FstDecoderChunkTest, LongRunsAreCutIntoNearlyEqualChunks) {
  FstDecoder decoder;
  ASSERT_TRUE(LoadFsts(&decoder, {PieceMarkerFst()}).ok());
  const std::string a(1, 'a');
  struct Case {
    int length;
    std::vector<int> pieces;
  };
  // 1001 characters exceed 1000, so they form two chunks of 501 and 500; 2500 form three chunks,
  // 834 + 834 + 832, each at most 1000.
  for (const Case& c : std::vector<Case>{{1, {1}}, {1000, {1000}}, {1001, {501, 500}},
                                         {2500, {834, 834, 832}}}) {
    std::string want;
    for (int piece : c.pieces) absl::StrAppend(&want, std::string(piece, 'a'), "|");
    const std::string text(c.length, 'a');
    EXPECT_EQ(decoder.Transduce(text), want) << c.length;
    // TopK with k=1 joins the chunk outputs into the same string; its cost is 0 because every arc
    // costs 0.
    EXPECT_THAT(decoder.TransduceTopK(text, 1), ElementsAre(Pair(want, 0.0f))) << c.length;
  }
}

TEST(FstDecoderWhitespaceTest, SpaceAfterDigits) {
  FstDecoder decoder;
  struct Case {
    const char* piece;
    const char* with_rule;
  };
  // A space is added only before "ab". "," and "。" count as punctuation, " x" already starts with
  // a space, and "" appends nothing.
  for (const Case& c : std::vector<Case>{{"ab", "12 ab"}, {",x", "12,x"}, {" x", "12 x"},
                                         {"", "12"}, {"。", "12。"}}) {
    std::string out = "12";
    decoder.set_space_after_digits(true);
    decoder.StrAppendWithWhitespace(&out, c.piece);
    EXPECT_EQ(out, c.with_rule) << c.piece;
    out = "12";
    decoder.set_space_after_digits(false);
    decoder.StrAppendWithWhitespace(&out, c.piece);
    EXPECT_EQ(out, absl::StrCat("12", c.piece));
  }
  // The rule looks only at how the output ends: an empty output gets no space before "ab", and
  // "ab" ends in a letter, so "1" is appended directly.
  std::string out;
  decoder.set_space_after_digits(true);
  decoder.StrAppendWithWhitespace(&out, "ab");
  EXPECT_EQ(out, "ab");
  decoder.StrAppendWithWhitespace(&out, "1");
  EXPECT_EQ(out, "ab1");
}

TEST_F(FstDecoderTest, SpaceAfterDigitsAppliesToTheBestPathOnly) {
  decoder_.set_space_after_digits(true);
  // "12" is copied and "AB" follows it with a space because "12" ends in a digit. "3" is followed
  // by ",", which is punctuation, and "A" follows ",", not a digit.
  EXPECT_EQ(decoder_.Transduce("12ab 3,a"), "12 AB 3,A");
  // The whitespace rule is not applied to TopK results, so "12" and "AB" are joined directly.
  EXPECT_THAT(decoder_.TransduceTopK("12ab", 1), ElementsAre(Pair("12AB", 0.0f)));
}

TEST(FstDecoderTopKTest, SearchesAgainWithoutEpsilonsWhenPathsRepeatOneString) {
  // Decoder direction: a:X into a chain of ten diamonds of epsilon arcs (1024 paths of cost 0),
  // and a:Y of cost 1. The first 450 paths all spell "X"; without epsilons "Y" is found.
  std::vector<fst_testing::ArcSpec> arcs = {{0, 'X', 'a', 0, 1}, {0, 'Y', 'a', 1, 11}};
  // Two parallel epsilon arcs from each state 1 to 10 double the path count at each step, giving
  // 2^10 = 1024 equal paths that all spell "X".
  for (int s = 1; s <= 10; ++s) {
    arcs.push_back({s, 0, 0, 0, s + 1});
    arcs.push_back({s, 0, 0, 0, s + 1});
  }
  FstDecoder decoder;
  ASSERT_TRUE(LoadFsts(&decoder, {fst_testing::MakeFst(12, 0, arcs, {{11, 0.0f}})}).ok());
  EXPECT_THAT(decoder.TransduceTopK("a", 3),
              UnorderedElementsAre(Pair("X", 0.0f), Pair("Y", 1.0f)));
  // The single best path is "X" at cost 0; the repeated paths do not affect Transduce.
  EXPECT_EQ(decoder.Transduce("a"), "X");
}

class FstDecoderFileTest : public ::testing::Test {
 protected:
  // A maps a to b and B maps b to c, in the model file direction.
  void SetUp() override {
    ASSERT_TRUE(ModelFileFst({{"b", "a", 0}}).Write(path_a_));
    ASSERT_TRUE(ModelFileFst({{"c", "b", 0}}).Write(path_b_));
  }

  const std::string path_a_ = TempPath("a.fst");
  const std::string path_b_ = TempPath("b.fst");
};

TEST_F(FstDecoderFileTest, InvertedCascadeRunsInReverseWithTheLastFilesAlphabet) {
  FstDecoder decoder;
  ASSERT_TRUE(decoder.Load(std::vector<std::string>{path_a_, path_b_}, /*invert=*/true).ok());
  // Inverted, B runs first and maps c to b, then A maps b to a. The alphabet comes from B, so "b"
  // is not transduced and is copied unchanged.
  EXPECT_EQ(decoder.Transduce("c"), "a");
  EXPECT_EQ(decoder.Transduce("b"), "b");
  EXPECT_EQ(decoder.Transduce("cbc"), "aba");
  EXPECT_THAT(decoder.TransduceTopK("cbc", 2), ElementsAre(Pair("aba", 0.0f)));
}

TEST_F(FstDecoderFileTest, WithoutInversionTheCascadeRunsAsGiven) {
  FstDecoder decoder;
  ASSERT_TRUE(decoder.Load(std::vector<std::string>{path_a_, path_b_}, /*invert=*/false).ok());
  // A's file maps a to b and B's b to c; the alphabet is A's.
  EXPECT_EQ(decoder.Transduce("ab"), "cb");
}

TEST_F(FstDecoderFileTest, SplitCompactFileLoadsThroughTheGenericReader) {
  const std::string path = TempPath("compact.fst");
  // The file holds split-compact bytes with float16 weights; Load reads it with the same
  // path-based call used for vector files.
  std::ofstream(path, std::ios::binary) << fst_testing::SplitCompactFstBytes(
      ModelFileFst({{"c", "b", 0}}), fst_testing::SplitCompactType::kFloat16);
  FstDecoder decoder;
  ASSERT_TRUE(decoder.Load(std::vector<std::string>{path_a_, path}, /*invert=*/true).ok());
  // Each c goes through the compact B to b, then through A to a.
  EXPECT_EQ(decoder.Transduce("cc"), "aa");
}

TEST_F(FstDecoderFileTest, LoadErrors) {
  const std::string missing = TempPath("missing.fst");
  FstDecoder decoder;
  EXPECT_THAT(decoder.Load(missing, /*invert=*/true),
              StatusIs(absl::StatusCode::kInternal,
                       HasSubstr(absl::StrCat("Could not read FST file: ", missing))));
  // One unreadable file among several fails the whole load, with the same INTERNAL message.
  EXPECT_THAT(FstDecoder().Load(std::vector<std::string>{path_a_, missing}, true),
              StatusIs(absl::StatusCode::kInternal, HasSubstr("Could not read FST file: ")));

  const std::string empty = TempPath("empty.fst");
  ASSERT_TRUE(TranslitVectorFst().Write(empty));
  // A file holding an FST with no states is readable but refused when inverting.
  EXPECT_THAT(FstDecoder().Load(empty, /*invert=*/true),
              StatusIs(absl::StatusCode::kInternal, HasSubstr("Could not load empty FST.")));

  std::istringstream garbage("not an fst");
  // Bytes that do not parse as an FST give the stream message, not a file name.
  EXPECT_THAT(FstDecoder().Load(garbage, /*invert=*/true),
              StatusIs(absl::StatusCode::kInternal, HasSubstr("Could not read FST input stream.")));
}

TEST_F(FstDecoderTest, ThreadsSharingOneDecoderAgree) {
  // The text mixes transduced runs, a two-path "dd", and copied digits and punctuation, so every
  // kind of run is exercised concurrently.
  const std::string text = "abc dd, a 12 cab";
  const std::string want = decoder_.Transduce(text);
  const auto want_top = decoder_.TransduceTopK(text, 3);
  std::vector<std::thread> threads;
  // Each thread counts only in its own element, so no thread writes to another's count; the counts
  // are read only after every join.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        if (decoder_.Transduce(text) != want) ++mismatches[t];
        if (decoder_.TransduceTopK(text, 3) != want_top) ++mismatches[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_THAT(mismatches, ElementsAre(0, 0, 0, 0));
}

}  // namespace
}  // namespace api
}  // namespace translit
