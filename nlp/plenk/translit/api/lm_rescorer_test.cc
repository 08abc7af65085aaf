/*
 * Checks LMRescorer and RescoreFunction against a tiny SentencePiece model and hand-built
 * language-model FSTs written to the test temp directory. Each fixture test uses a rescorer loaded
 * in SetUp from those files. Expected costs are the sums of arc weights plus the final weight
 * along the cheapest path. The failure tests cover a text with no path to a final state, unknown
 * pieces with and without "<UNK>", and each way Load can reject its files.
 */
#include "nlp/plenk/translit/api/lm_rescorer.h"

#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "absl/status/status.h"
#include "compat/nlp_fst/openfst.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/plenk/pipeline/pipeline_messages.h"
#include "nlp/sentencepiece/test_models.h"
#include "testing/podvault/status_matchers.h"

namespace translit {
namespace api {
namespace {

using ::nlp_fst::StdArc;
using ::nlp_plenk::pipeline::FunctionInitParams;
using ::nlp_plenk::pipeline::IOMessage;
using ::podvault_testing::StatusIs;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::FloatEq;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;
using Fst = ::nlp_fst::VectorFst<StdArc>;

// The leading U+2581 marks a word-initial piece, so "abc" is cut into kAb then "c", and "d"
// becomes kD alone.
constexpr char kAb[] = "\u2581ab";
constexpr char kD[] = "\u2581d";

// The process id keeps apart the files of test processes that share one TempDir; the same name
// within one process is overwritten.
std::string TempPath(const std::string& name) {
  return ::testing::TempDir() + "lm_rescorer_test_" + std::to_string(getpid()) + "_" + name;
}

std::string WriteBytes(const std::string& name, const std::string& bytes) {
  const std::string path = TempPath(name);
  // The unnamed stream is flushed and closed at the end of this statement, so the file is complete
  // before the path is returned.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Pieces "▁ab", "c" and "▁d"; any other character is the unknown piece.
std::string WriteSpm() {
  return WriteBytes("model.spm",
                    nlp::testing_spm::UnigramModel({{kAb, -1}, {"c", -1}, {kD, -1}}));
}

// An LM over the pieces: ▁ab (cost 1, or 3 on a second arc) then c (0.5) or <UNK> (2), final
// 0.25; and ▁d alone (cost 4) to a final state. The arcs of state 1 are not sorted by label.
std::string WriteLm(const std::string& name, bool with_unknown) {
  // Ids need not be contiguous: "<UNK>" takes id 3 only when asked for, so without it id 3 is
  // unused and no arc carries it.
  nlp_fst::SymbolTable symbols("pieces");
  symbols.AddSymbol("<eps>", 0);
  symbols.AddSymbol(kAb, 1);
  symbols.AddSymbol("c", 2);
  symbols.AddSymbol(kD, 4);
  if (with_unknown) symbols.AddSymbol("<UNK>", 3);
  Fst lm;
  // State 0 is the start, 1 is reached after ▁ab, and 2 is final; state 1 is not final, which is
  // why "ab" alone has no complete path.
  for (int i = 0; i < 3; ++i) lm.AddState();
  lm.SetStart(0);
  lm.AddArc(0, StdArc(1, 1, 1.0f, 1));
  lm.AddArc(0, StdArc(1, 1, 3.0f, 1));
  lm.AddArc(0, StdArc(4, 4, 4.0f, 2));
  if (with_unknown) lm.AddArc(1, StdArc(3, 3, 2.0f, 2));
  lm.AddArc(1, StdArc(2, 2, 0.5f, 2));
  lm.SetFinal(2, 0.25f);
  lm.SetInputSymbols(&symbols);
  lm.SetOutputSymbols(&symbols);
  const std::string path = TempPath(name);
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function returning a value;
  // after a failed write the path is still returned and the later Load fails.
  EXPECT_TRUE(lm.Write(path));
  return path;
}

// The (text, cost) of `text`, or ("<error>", -1) after a failed expectation.
std::pair<std::string, float> Score(const LMRescorer& rescorer, const std::string& text) {
  absl::StatusOr<std::pair<std::string, float>> scored = rescorer.RescoreTransliteration(text);
  EXPECT_TRUE(scored.ok()) << text << ": " << scored.status();
  // A failed call yields a pair that no expected cost matches, so the calling test's matcher fails
  // as well.
  return scored.ok() ? *scored : std::make_pair(std::string("<error>"), -1.0f);
}

class LMRescorerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP in SetUp also skips the test body.
    if (nlp::testing_spm::SkipSentencePieceTests()) GTEST_SKIP() << "no SentencePiece here";
    spm_ = WriteSpm();
    lm_ = WriteLm("lm.fst", /*with_unknown=*/true);
    // ASSERT here stops the test before its body runs when loading fails.
    ASSERT_TRUE(rescorer_.Load(spm_, lm_).ok());
  }

  std::string spm_, lm_;
  LMRescorer rescorer_;
};

TEST_F(LMRescorerTest, KnownPiecesCostTheCheapestPath) {
  // ▁ab has arcs of cost 1 and 3; the cheaper one gives 1 + c 0.5 + final 0.25 = 1.75.
  EXPECT_THAT(Score(rescorer_, "abc"), Pair("abc", FloatEq(1.75f)));
}

TEST_F(LMRescorerTest, UnknownPieceGoesThroughUnk) {
  // "z" is not a piece, so it is read as "<UNK>": 1 + 2 + final 0.25 = 3.25.
  EXPECT_THAT(Score(rescorer_, "abz"), Pair("abz", FloatEq(3.25f)));
}

TEST_F(LMRescorerTest, UnreachableFinalFails) {
  // "ab" reaches only state 1, which is not final, so the composition has no successful path.
  EXPECT_THAT(rescorer_.RescoreTransliteration("ab").status(),
              StatusIs(absl::StatusCode::kInternal, "LM FST composition failed."));
}

TEST_F(LMRescorerTest, UnknownPieceWithoutUnkFails) {
  LMRescorer rescorer;
  // Without "<UNK>", known pieces still score as before, but "z" has no arc to follow.
  ASSERT_TRUE(rescorer.Load(spm_, WriteLm("lm_no_unk.fst", /*with_unknown=*/false)).ok());
  EXPECT_THAT(Score(rescorer, "abc"), Pair("abc", FloatEq(1.75f)));
  EXPECT_THAT(rescorer.RescoreTransliteration("abz").status(),
              StatusIs(absl::StatusCode::kInternal, "LM FST composition failed."));
}

TEST_F(LMRescorerTest, TopKKeepsTheOldScoreOfAFailure) {
  // The old scores match no LM cost, so a kept score is easy to spot: "ab" fails and keeps 7, the
  // others get 1.75 and 3.25, all in input order.
  const std::vector<std::pair<std::string, float>> candidates = {
      {"abc", 9.0f}, {"ab", 7.0f}, {"abz", 5.0f}};
  EXPECT_THAT(rescorer_.RescoreTopKTransliterations(candidates),
              ElementsAre(Pair("abc", FloatEq(1.75f)), Pair("ab", FloatEq(7.0f)),
                          Pair("abz", FloatEq(3.25f))));
}

TEST_F(LMRescorerTest, LoadFailuresNameTheirCause) {
  LMRescorer rescorer;
  // For a missing file, the message carries both the failed check expression and the path.
  EXPECT_THAT(rescorer.Load(spm_, TempPath("no_such.fst")),
              StatusIs(absl::StatusCode::kInternal,
                       AllOf(HasSubstr("fst != nullptr"),
                             HasSubstr("Could not read FST file: " + TempPath("no_such.fst")))));
  EXPECT_THAT(rescorer.Load(spm_, WriteBytes("garbage.fst", "not an fst")),
              StatusIs(absl::StatusCode::kInternal, HasSubstr("Could not read FST file: ")));

  const std::string empty = TempPath("empty.fst");
  // A default-constructed FST has no states, so it writes fine but fails the at-least-one-state
  // check.
  ASSERT_TRUE(Fst().Write(empty));
  EXPECT_THAT(rescorer.Load(spm_, empty),
              StatusIs(absl::StatusCode::kInternal,
                       AllOf(HasSubstr("fst->NumStates() >= 1"),
                             HasSubstr("Could not load empty FST."))));

  // One start state that is also final, with no symbol table at all.
  Fst no_symbols;
  no_symbols.AddState();
  no_symbols.SetStart(0);
  no_symbols.SetFinal(0, 0.0f);
  const std::string unnamed = TempPath("unnamed.fst");
  ASSERT_TRUE(no_symbols.Write(unnamed));
  EXPECT_THAT(rescorer.Load(spm_, unnamed),
              StatusIs(absl::StatusCode::kInternal, HasSubstr("no input symbols")));
  // Every Load above failed, so this rescorer was never loaded and reports FAILED_PRECONDITION
  // instead of an FST error.
  EXPECT_THAT(rescorer.RescoreTransliteration("abc").status(),
              StatusIs(absl::StatusCode::kFailedPrecondition, "The rescorer is not loaded."));
}

TEST_F(LMRescorerTest, ArcToAMissingStateFailsLoad) {
  Fst broken;
  broken.AddState();
  broken.SetStart(0);
  // The arc leads to state 5 while the FST has only state 0.
  broken.AddArc(0, StdArc(1, 1, 0.0f, 5));
  nlp_fst::SymbolTable symbols("pieces");
  symbols.AddSymbol("<eps>", 0);
  broken.SetInputSymbols(&symbols);
  const std::string path = TempPath("broken.fst");
  ASSERT_TRUE(broken.Write(path));
  LMRescorer rescorer;
  EXPECT_THAT(rescorer.Load(spm_, path),
              StatusIs(absl::StatusCode::kInternal, HasSubstr("refers to states it lacks")));
}

TEST_F(LMRescorerTest, RescoreFunctionScoresEveryItem) {
  FunctionInitParams params;
  params.set_top_k(10);
  params.set_spm_file(spm_);
  params.set_lm_file(lm_);
  RescoreFunction function(params);
  ASSERT_TRUE(function.Load().ok());
  IOMessage in;
  in.add_items()->set_str("abc");
  in.add_items()->set_str("d");
  // Apply runs ApplyOnItem on each item; "d" is kD alone, so its cost is 4 + final 0.25 = 4.25.
  absl::StatusOr<IOMessage> out = function.Apply(in);
  ASSERT_TRUE(out.ok()) << out.status();
  ASSERT_EQ(out->items_size(), 2);
  EXPECT_EQ(out->items(0).str(), "abc");
  EXPECT_FLOAT_EQ(out->items(0).score(), 1.75f);
  EXPECT_EQ(out->items(1).str(), "d");
  EXPECT_FLOAT_EQ(out->items(1).score(), 4.25f);

  // Unlike RescoreTopKTransliterations, one item that cannot be scored fails the whole Apply.
  in.add_items()->set_str("ab");
  EXPECT_THAT(function.Apply(in).status(),
              StatusIs(absl::StatusCode::kInternal, "LM FST composition failed."));
}

TEST(LMRescorerLoadTest, MissingSentencePieceModelNamesTheCheck) {
  LMRescorer rescorer;
  // Neither file exists; the reported error is the SentencePiece RET_CHECK, so the model's Load is
  // checked before the FST is read.
  EXPECT_THAT(rescorer.Load(TempPath("no_such.spm"), TempPath("no_such.fst")),
              StatusIs(absl::StatusCode::kInternal,
                       AllOf(StartsWith("RET_CHECK failure ("),
                             HasSubstr("spm->Load(spm_file) returned "))));

  FunctionInitParams params;
  // Default params give no spm_file, so Load fails at the SentencePiece step.
  RescoreFunction function(params);
  EXPECT_THAT(function.Load(),
              StatusIs(absl::StatusCode::kInternal, HasSubstr("spm->Load(spm_file)")));
}

}  // namespace
}  // namespace api
}  // namespace translit
