/*
 * Tests the engine base through UpperCaseEngine, a fake engine that upper-cases its input and
 * records every ApplyModel argument, so each test checks both the output and exactly how the text
 * was cut. Rules builds serialized rule bytes from source/target pairs for the constructor.
 * GetFilePathTest creates a temporary directory holding one file, model.fst, and checks both
 * accepted path forms and the error text.
 */
#include "nlp/plenk/translit/api/translit_model_interface.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/plenk/translit/api/transliterate_rapid_response.pb.h"

namespace translit {
namespace api {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// Upper-cases what it is given and records every call.
class UpperCaseEngine : public TranslitModelInterface {
 public:
  // Language "xx" and top_k 3 are fixed; the Info expectation depends on that 3.
  UpperCaseEngine(absl::string_view rapid_response, bool apply_on_whole_text)
      : TranslitModelInterface("xx", TranslitModelConfig(), rapid_response, /*top_k=*/3,
                               apply_on_whole_text) {}

  std::string ApplyModel(absl::string_view word) const override {
    // Recording here shows which pieces bypassed the rules; `calls` is mutable because ApplyModel
    // is const.
    calls.emplace_back(word);
    return absl::AsciiStrToUpper(word);
  }

  mutable std::vector<std::string> calls;
};

// Two pairs with the same source would make Load fail, since Init refuses duplicate sources.
std::string Rules(std::initializer_list<std::pair<const char*, const char*>> rules) {
  TransliterateRapidResponseRules message;
  for (const auto& [source, target] : rules) {
    TransliterateRapidResponseRule* rule = message.add_rule();
    rule->set_source(source);
    rule->set_target(target);
  }
  return message.SerializeAsString();
}

TEST(TranslitModelInterfaceTest, WholeTextEngineWithoutRulesGetsTheTextOnce) {
  UpperCaseEngine engine("", /*apply_on_whole_text=*/true);
  ASSERT_TRUE(engine.Load().ok());
  EXPECT_EQ(engine.GetTransliteration("a b"), "A B");
  // With no rules and a whole-text engine, ApplyModel gets the full text, spaces included, in one
  // call.
  EXPECT_THAT(engine.calls, ElementsAre("a b"));
}

TEST(TranslitModelInterfaceTest, RulesForceWordsAndKeepEmptyWords) {
  UpperCaseEngine engine(Rules({{"a", "x"}}), /*apply_on_whole_text=*/true);
  ASSERT_TRUE(engine.Load().ok());
  // "a  b" splits into "a", "" and "b"; "a" hits the rule and gives "x", while the empty piece and
  // "b" reach the engine, and the join restores both spaces.
  EXPECT_EQ(engine.GetTransliteration("a  b"), "x  B");
  EXPECT_THAT(engine.calls, ElementsAre("", "b"));
  engine.calls.clear();
  // "A" misses the rule for "a", so lookups are case-sensitive and the engine handles it.
  EXPECT_EQ(engine.GetTransliteration("A"), "A") << "rules match bytes exactly";
  EXPECT_THAT(engine.calls, ElementsAre("A"));
}

TEST(TranslitModelInterfaceTest, WordEngineSplitsAtSpacesOnly) {
  UpperCaseEngine engine("", /*apply_on_whole_text=*/false);
  ASSERT_TRUE(engine.Load().ok());
  // The leading and trailing spaces yield empty pieces, and the tab stays inside "a\tb".
  EXPECT_EQ(engine.GetTransliteration(" a\tb "), " A\tB ");
  EXPECT_THAT(engine.calls, ElementsAre("", "a\tb", ""));
  engine.calls.clear();
  // Even empty text produces one empty piece and one engine call.
  EXPECT_EQ(engine.GetTransliteration(""), "");
  EXPECT_THAT(engine.calls, ElementsAre(""));
}

TEST(TranslitModelInterfaceTest, EmptyTargetKeepsTheWordsPlace) {
  UpperCaseEngine engine(Rules({{"b", ""}}), /*apply_on_whole_text=*/true);
  ASSERT_TRUE(engine.Load().ok());
  EXPECT_EQ(engine.GetTransliteration("a b c"), "A  C");
}

TEST(TranslitModelInterfaceTest, TopKIsTheBestWithScoreZero) {
  UpperCaseEngine engine("", /*apply_on_whole_text=*/true);
  ASSERT_TRUE(engine.Load().ok());
  EXPECT_THAT(engine.GetTopKTransliterations("ab"), ElementsAre(Pair("AB", 0.0f)));
  EXPECT_EQ(engine.Info(), "Model with top_k=3");
}

TEST(TranslitModelInterfaceTest, BadRulesFailLoad) {
  // These bytes do not parse as a rule message, so Load must fail with INTERNAL and the parse
  // message.
  UpperCaseEngine engine("\xff\xff", /*apply_on_whole_text=*/true);
  absl::Status status = engine.Load();
  EXPECT_EQ(status.code(), absl::StatusCode::kInternal);
  EXPECT_THAT(status.message(), HasSubstr("Failed to parse rapid response rules proto"));
  std::string out;
  // After the failed Load no rules are held, so the lookup misses.
  EXPECT_FALSE(engine.ApplyRapidResponse("a", &out));
}

class GetFilePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps concurrent runs of this test from sharing a directory.
    dir_ = absl::StrCat(::testing::TempDir(), "/get_file_path_", getpid());
    mkdir(dir_.c_str(), 0755);
    file_ = dir_ + "/model.fst";
    FILE* f = fopen(file_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("x", f);
    fclose(f);
  }
  void TearDown() override {
    // The file goes first because rmdir removes only an empty directory.
    unlink(file_.c_str());
    rmdir(dir_.c_str());
  }

  std::string dir_;
  std::string file_;
  // Load is never called on this engine; GetFilePath does not depend on it.
  UpperCaseEngine engine_{"", true};
};

TEST_F(GetFilePathTest, FileIsReturnedAsIs) {
  // A path that is a file comes back unchanged even though file_name names a different file.
  auto path = engine_.GetFilePath(file_, "other.fst");
  ASSERT_TRUE(path.ok()) << path.status();
  EXPECT_EQ(*path, file_);
}

TEST_F(GetFilePathTest, DirectoryHoldingTheFile) {
  auto path = engine_.GetFilePath(dir_, "model.fst");
  ASSERT_TRUE(path.ok()) << path.status();
  EXPECT_EQ(*path, file_);
}

TEST_F(GetFilePathTest, DirectoryWithoutTheFileExplains) {
  // The directory exists but lacks other.fst, so the error names the directory and the missing
  // file name.
  auto path = engine_.GetFilePath(dir_, "other.fst");
  ASSERT_FALSE(path.ok());
  EXPECT_THAT(path.status().message(),
              HasSubstr(absl::StrCat("Couldn't access model file from: '", dir_,
                                     "'. This path should either be a model file or a directory "
                                     "containing the file 'other.fst'.")));
}

}  // namespace
}  // namespace api
}  // namespace translit
