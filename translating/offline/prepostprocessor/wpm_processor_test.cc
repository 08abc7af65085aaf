/*
 * Tests WpmProcessor with a small WordPiece model and a ten-entry vocabulary. The fixture loads
 * them from in-memory handles, and the directory tests write them to temporary files. The tests
 * cover token-start indexes, marker stripping at token ends, white-space collapsing, the lowercase
 * step, regrouping ids into words, and the status of each Load failure.
 */
#include "translating/offline/prepostprocessor/wpm_processor.h"

#include <memory>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lexiscop/nmt_decoder/test_wordpiece_models.h"
#include "testing/podvault/status_matchers.h"
#include "testing/podvault/temp_directory.h"
#include "testing/string_file_handle.h"

namespace translating {
namespace offline {
namespace prepostprocessor {
namespace {

using ::quillmere::device::ops::WpmProcessorParams;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Ne;

using ::model_file_testing::StringFileHandle;

std::shared_ptr<const StringFileHandle> Handle(std::string bytes) {
  return std::make_shared<const StringFileHandle>(std::move(bytes));
}

// Pieces with the marker can begin a word, while "york", "cd" and "ef" can only continue one. This
// is what makes "newyork" and "abcdef" split into several ids.
std::string Model() {
  return nlp::testing_wpm::WordPieceModel(
      "abcdefghijklmnopqrstuvwxyz ",
      {"\u2581hello", "\u2581new", "york", "\u2581city", "\u2581ab", "cd", "ef"});
}

// Ids: <unk> 0, <s> 1, </s> 2, ▁hello 3, ▁new 4, york 5, ▁city 6, ▁ab 7, cd 8, ef 9.
const char kVocab[] =
    "<unk>\n<s>\n</s>\n\u2581hello\n\u2581new\nyork\n\u2581city\n\u2581ab\ncd\nef\n";

// NONE is added before LOWERCASE to show that other steps are passed over and only LOWERCASE
// changes the word.
WpmProcessorParams Params(bool lowercase = false) {
  WpmProcessorParams params;
  params.set_wpm_filename("wpm.model");
  params.set_vocab_filename("vocab.txt");
  if (lowercase) {
    params.add_normalization_steps(WpmProcessorParams::NONE);
    params.add_normalization_steps(WpmProcessorParams::LOWERCASE);
  }
  return params;
}

// The defaults let a test replace the bytes of just one of the two files.
WpmProcessor::FileHandleMap Handles(std::string model = Model(), std::string vocab = kVocab) {
  return {{"wpm.model", Handle(std::move(model))}, {"vocab.txt", Handle(std::move(vocab))}};
}

class WpmProcessorTest : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test uses an unloaded
  // processor.
  void SetUp() override { ASSERT_TRUE(processor_.Load(Params(), Handles()).ok()); }

  // Passing nullptr for the starts exercises the path that skips them. A failure is recorded, and
  // whatever ids were produced are still returned.
  std::vector<int> Ids(const std::vector<std::string>& tokens) {
    std::vector<int> ids;
    EXPECT_TRUE(processor_.ConvertTokensToSequence(tokens, &ids, nullptr).ok());
    return ids;
  }

  WpmProcessor processor_;
};

TEST_F(WpmProcessorTest, TokenStartsPointAtEachTokensFirstId) {
  // Both outputs are pre-filled with 42 to prove the call replaces them rather than appending.
  std::vector<int> ids = {42};
  std::vector<int> starts = {42};
  ASSERT_TRUE(processor_.ConvertTokensToSequence({"newyork", "abcdef"}, &ids, &starts).ok());
  // "newyork" becomes ▁new york (4 5) and "abcdef" becomes ▁ab cd ef (7 8 9), followed by </s>
  // (2). The tokens start at indexes 0 and 2.
  EXPECT_THAT(ids, ElementsAre(4, 5, 7, 8, 9, 2));
  EXPECT_THAT(starts, ElementsAre(0, 2));
  ASSERT_TRUE(processor_.ConvertTokensToSequence({}, &ids, &starts).ok());
  // An empty token list still yields the end-of-sentence id, with no starts.
  EXPECT_THAT(ids, ElementsAre(2));
  EXPECT_THAT(starts, IsEmpty());
}

TEST_F(WpmProcessorTest, SentenceMarkersAreDroppedOnlyAtTheirEnds) {
  EXPECT_THAT(Ids({"hello"}), ElementsAre(3, 2));
  // Markers are removed only at the ends where they belong. A misplaced marker stays in the word
  // and changes its ids.
  EXPECT_EQ(Ids({"<s>hello</s>"}), Ids({"hello"}));
  EXPECT_THAT(Ids({"</s>hello"}), Ne(Ids({"hello"})));
  EXPECT_THAT(Ids({"hello<s>"}), Ne(Ids({"hello"})));
}

TEST_F(WpmProcessorTest, ExtraWhitespaceIsCollapsedBeforeSegmentation) {
  // Extra spaces collapse, but the single inner space remains, so "new york" is cut differently
  // from "newyork".
  EXPECT_EQ(Ids({"  new   york "}), Ids({"new york"}));
  EXPECT_THAT(Ids({"new york"}), Ne(Ids({"newyork"})));
}

TEST(WpmProcessorLowercaseTest, LowercaseStepFoldsCase) {
  WpmProcessor plain;
  ASSERT_TRUE(plain.Load(Params(), Handles()).ok());
  WpmProcessor lowering;
  ASSERT_TRUE(lowering.Load(Params(/*lowercase=*/true), Handles()).ok());
  std::vector<int> upper, lower;
  ASSERT_TRUE(lowering.ConvertTokensToSequence({"HeLLo"}, &upper, nullptr).ok());
  ASSERT_TRUE(lowering.ConvertTokensToSequence({"hello"}, &lower, nullptr).ok());
  EXPECT_EQ(upper, lower);
  ASSERT_TRUE(plain.ConvertTokensToSequence({"HeLLo"}, &upper, nullptr).ok());
  // Without the LOWERCASE step, "HeLLo" is cut differently from "hello".
  EXPECT_NE(upper, lower);
}

TEST_F(WpmProcessorTest, IdsRegroupIntoWords) {
  struct Case {
    std::vector<int> ids;
    std::vector<std::string> words;
    std::vector<int> starts;
  };
  // Each case traces the regrouping. In {4,5,6,2}, "▁new" and "york" join and "▁city" starts at 2.
  // In {2,5}, "</s>" is skipped and "york" starts at 1. In {4,2,5}, a "</s>" in the middle does
  // not split the word. In {99,5} and {4,-1,5}, an out-of-vocabulary id reads as an empty piece.
  for (const Case& c : std::vector<Case>{
           {{4, 5, 6, 2}, {"newyork", "city"}, {0, 2}},
           {{2, 5}, {"york"}, {1}},
           {{4, 2, 5}, {"newyork"}, {0}},
           {{99, 5}, {"york"}, {0}},
           {{4, -1, 5}, {"newyork"}, {0}},
           {{}, {}, {}},
       }) {
    // The stale values prove that both outputs are replaced.
    std::vector<std::string> words = {"stale"};
    std::vector<int> starts = {7};
    ASSERT_TRUE(processor_.ConvertSequenceToTokens(c.ids, &words, &starts).ok());
    EXPECT_EQ(words, c.words) << ::testing::PrintToString(c.ids);
    EXPECT_EQ(starts, c.starts) << ::testing::PrintToString(c.ids);
  }
}

TEST(WpmProcessorLoadTest, HandleMapFaults) {
  using podvault_testing::StatusIs;
  using ::testing::HasSubstr;
  WpmProcessor processor;
  WpmProcessor::FileHandleMap handles = Handles();
  // With only the vocabulary handle gone, the model loads and the vocabulary lookup then fails
  // with NOT_FOUND.
  handles.erase("vocab.txt");
  EXPECT_THAT(processor.Load(Params(), handles),
              StatusIs(absl::StatusCode::kNotFound,
                       HasSubstr("Failed to find file handle for the file: vocab.txt")));
  // With no handles at all, the model file is checked first, so it is the one named.
  handles.clear();
  EXPECT_THAT(processor.Load(Params(), handles),
              StatusIs(absl::StatusCode::kNotFound,
                       HasSubstr("Failed to find file handle for the file: wpm.model")));
  // Model bytes that do not parse give INVALID_ARGUMENT with the memory-region message.
  EXPECT_THAT(processor.Load(Params(), Handles("not a model")),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       HasSubstr("Failed to initialize WPM from memory region.")));
  // A vocabulary without "</s>" is rejected by the vocabulary itself, and its message passes
  // through.
  EXPECT_THAT(processor.Load(Params(), Handles(Model(), "<unk>\n<s>\n")),
              StatusIs(absl::StatusCode::kInvalidArgument, HasSubstr("-1 != eos_id_")));
}

TEST(WpmProcessorLoadTest, LoadsFromADirectory) {
  using podvault_testing::StatusIs;
  using ::testing::HasSubstr;
  // A second directory is used so that the absolute vocabulary name is proven to bypass `dir`.
  podvault_testing::TempDirectory dir;
  podvault_testing::TempDirectory other;
  podvault_testing::WriteFileOrDie(dir.Join("wpm.model"), Model());
  podvault_testing::WriteFileOrDie(other.Join("vocab.txt"), kVocab);
  WpmProcessorParams params = Params();
  // An absolute file name replaces the directory.
  params.set_vocab_filename(other.Join("vocab.txt"));
  WpmProcessor processor;
  ASSERT_TRUE(processor.Load(params, dir.path()).ok());
  std::vector<int> ids;
  ASSERT_TRUE(processor.ConvertTokensToSequence({"hello"}, &ids, nullptr).ok());
  EXPECT_THAT(ids, ElementsAre(3, 2));

  // With plain Params(), vocab.txt is looked for in `dir`, where it was never written, so the file
  // layer's error is returned.
  EXPECT_FALSE(processor.Load(Params(), dir.path()).ok());  // no vocab.txt in dir
  podvault_testing::WriteFileOrDie(dir.Join("bad.model"), "garbage");
  params.set_wpm_filename("bad.model");
  // The expected message contains the path dir.Join gives, which shows that a trailing '/' on the
  // directory resolves to the same path.
  EXPECT_THAT(processor.Load(params, dir.path() + "/"),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Failed to initialize WPM from file: " + dir.Join("bad.model")));
}

}  // namespace
}  // namespace prepostprocessor
}  // namespace offline
}  // namespace translating
