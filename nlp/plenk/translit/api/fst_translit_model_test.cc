/*
 * Tests FSTTranslitModel's loading routes and their errors, using FSTs written to fresh temporary
 * directories or held in string file handles. FstBytes, WriteOptions and RapidResponse build the
 * serialized inputs. The fixture creates a new model for every load, with language "hi" and top_k
 * 3, so each Load starts without a decoder. The cases cover a file path, a plain directory,
 * missing paths, an options cascade, the digit space, options errors, the options name held by a
 * directory, file handles, how rapid-response rules split between best path and top-k, and
 * creation through the factory.
 */
#include "nlp/plenk/translit/api/fst_translit_model.h"

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/plenk/translit/api/fst_translit_model_options.pb.h"
#include "nlp/plenk/translit/api/translit_model_factory.h"
#include "nlp/plenk/translit/api/transliterate_rapid_response.pb.h"
#include "testing/fst/translit_fsts.h"
#include "testing/podvault/status_matchers.h"
#include "testing/string_file_handle.h"

namespace translit {
namespace api {
namespace {

using ::fst_testing::ModelFileFst;
using ::podvault_testing::StatusIs;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

using ::model_file_testing::StringFileHandle;

std::string FstBytes(const fst_testing::TranslitVectorFst& fst) {
  std::ostringstream out;
  fst.Write(out, nlp_fst::FstWriteOptions("model.fst"));
  return out.str();
}

// A fresh directory under the test's temporary directory.
std::string MakeDir(absl::string_view name) {
  // The counter keeps names unique even when one test asks for the same name twice, as the
  // OptionsErrors loop does.
  static int counter = 0;
  const std::string dir =
      absl::StrCat(::testing::TempDir(), "/fst_translit_model_test_", name, "_", ++counter);
  ::mkdir(dir.c_str(), 0755);
  return dir;
}

void WriteOptions(const std::string& dir, const std::vector<std::string>& names,
                  bool space_after_digits = false) {
  FstTranslitModelOptions options;
  for (const std::string& name : names) options.add_model_filenames(name);
  options.set_space_after_digits(space_after_digits);
  // With no names and no digit space, the message serializes to zero bytes, which exercises the
  // empty-file case of ReadOptions.
  std::ofstream(dir + "/fst_model_options.pb", std::ios::binary) << options.SerializeAsString();
}

std::string RapidResponse(const char* source, const char* target) {
  TransliterateRapidResponseRules rules;
  TransliterateRapidResponseRule* rule = rules.add_rule();
  rule->set_source(source);
  rule->set_target(target);
  return rules.SerializeAsString();
}

// "क" is "ka" (cost 0) or "k" (cost 1), "ख" is "kha".
fst_testing::TranslitVectorFst HindiFst() {
  return ModelFileFst({{"क", "ka", 0}, {"क", "k", 1}, {"ख", "kha", 0}});
}

class FstTranslitModelTest : public ::testing::Test {
 protected:
  // A model over `path` (top_k 3), loaded.
  absl::Status LoadFromPath(const std::string& path, absl::string_view rapid_response = "") {
    TranslitModelConfig config;
    config.model_path = path;
    // Each call replaces model_, so a decoder from an earlier load never answers a later check.
    model_ = std::make_unique<FSTTranslitModel>("hi", config, rapid_response, 3);
    return model_->Load();
  }

  absl::Status LoadFromHandles(const ResourceToFileHandleMap& handles) {
    TranslitModelConfig config;
    config.resource_to_file_handle = handles;
    model_ = std::make_unique<FSTTranslitModel>("hi", config, "", 3);
    return model_->Load();
  }

  std::unique_ptr<FSTTranslitModel> model_;
};

TEST_F(FstTranslitModelTest, PathNamingAFileLoadsThatFile) {
  const std::string dir = MakeDir("file");
  ASSERT_TRUE(HindiFst().Write(dir + "/any_name.bin"));
  ASSERT_TRUE(LoadFromPath(dir + "/any_name.bin").ok());
  // "क" has two paths, "ka" at cost 0 and "k" at cost 1. The best path takes "ka", so "कख" gives
  // "ka" + "kha".
  EXPECT_EQ(model_->GetTransliteration("कख"), "kakha");
}

TEST_F(FstTranslitModelTest, DirectoryWithoutOptionsLoadsItsModelFst) {
  const std::string dir = MakeDir("plain");
  ASSERT_TRUE(HindiFst().Write(dir + "/model.fst"));
  ASSERT_TRUE(LoadFromPath(dir).ok());
  // The test expects the space and "!", which no rule covers, to come through unchanged.
  EXPECT_EQ(model_->GetTransliteration("क ख!"), "ka kha!");
}

TEST_F(FstTranslitModelTest, MissingPathEndingInModelFstIsTheFileItself) {
  const std::string dir = MakeDir("missing");
  // The first path is missing and ends in model.fst, so it is loaded as it stands. The second gets
  // model.fst appended, and that appended name shows in the error text.
  EXPECT_THAT(LoadFromPath(dir + "/sub/model.fst"),
              StatusIs(absl::StatusCode::kInternal,
                       HasSubstr(absl::StrCat("Could not read FST file: ", dir,
                                              "/sub/model.fst; Failed to load FST decoder"))));
  EXPECT_THAT(LoadFromPath(dir + "/other"),
              StatusIs(absl::StatusCode::kInternal,
                       HasSubstr(absl::StrCat("Could not read FST file: ", dir,
                                              "/other/model.fst"))));
}

TEST_F(FstTranslitModelTest, OptionsListTheCascadeInOrder) {
  const std::string dir = MakeDir("options");
  ASSERT_TRUE(ModelFileFst({{"b", "a", 0}}).Write(dir + "/a.fst"));
  ASSERT_TRUE(ModelFileFst({{"c", "b", 0}}).Write(dir + "/b.fst"));
  WriteOptions(dir, {"a.fst", "b.fst"});
  ASSERT_TRUE(LoadFromPath(dir).ok());
  // Both FST files named in the options are loaded from the directory as a cascade, and "cb" is
  // run through it.
  EXPECT_EQ(model_->GetTransliteration("cb"), "ab");
}

TEST_F(FstTranslitModelTest, OptionsTurnOnTheDigitSpace) {
  const std::string dir = MakeDir("digits");
  ASSERT_TRUE(HindiFst().Write(dir + "/hi.fst"));
  WriteOptions(dir, {"hi.fst"}, /*space_after_digits=*/true);
  ASSERT_TRUE(LoadFromPath(dir).ok());
  // With the option set, "12क" gives "12 ka". Loading the same FST by file path reads no options,
  // so the digit space is off and the result is "12ka".
  EXPECT_EQ(model_->GetTransliteration("12क"), "12 ka");

  ASSERT_TRUE(HindiFst().Write(dir + "/model.fst"));
  ASSERT_TRUE(LoadFromPath(dir + "/model.fst").ok());
  EXPECT_EQ(model_->GetTransliteration("12क"), "12ka");
}

TEST_F(FstTranslitModelTest, OptionsErrors) {
  // Options without names: an empty file, and one that only sets the digit space.
  for (bool space_after_digits : {false, true}) {
    const std::string empty = MakeDir("empty_options");
    WriteOptions(empty, {}, space_after_digits);
    EXPECT_THAT(LoadFromPath(empty), StatusIs(absl::StatusCode::kUnavailable,
                                              "No FST models found in options!"));
    // After the failed load the model has no decoder, so it echoes its input.
    EXPECT_EQ(model_->GetTransliteration("क"), "क");
  }

  const std::string garbage = MakeDir("garbage_options");
  // These bytes do not parse as options, giving FAILED_PRECONDITION with the file's path.
  std::ofstream(garbage + "/fst_model_options.pb", std::ios::binary) << "\xff\xff\xff";
  EXPECT_THAT(LoadFromPath(garbage),
              StatusIs(absl::StatusCode::kFailedPrecondition,
                       HasSubstr(garbage + "/fst_model_options.pb")));

  const std::string climbing = MakeDir("climbing_options");
  // One name climbs out directly, one climbs out after a descent, and one is absolute; each is
  // refused.
  for (const char* name : {"../model.fst", "a/../../model.fst", "/etc/model.fst"}) {
    WriteOptions(climbing, {name});
    EXPECT_THAT(LoadFromPath(climbing),
                StatusIs(absl::StatusCode::kInvalidArgument, HasSubstr("model directory")))
        << name;
  }
}

TEST_F(FstTranslitModelTest, OptionsEntryThatIsADirectoryCountsAsAbsent) {
  const std::string dir = MakeDir("options_dir");
  ::mkdir((dir + "/fst_model_options.pb").c_str(), 0755);
  ASSERT_TRUE(HindiFst().Write(dir + "/model.fst"));
  ASSERT_TRUE(LoadFromPath(dir).ok());
  EXPECT_EQ(model_->GetTransliteration("ख"), "kha");
}

TEST_F(FstTranslitModelTest, FileHandles) {
  // Both an empty map and a map without "model.fst" fail the RET_CHECK with INTERNAL.
  EXPECT_THAT(LoadFromHandles({}), StatusIs(absl::StatusCode::kInternal,
                                            HasSubstr("Failed to find resource: model.fst")));
  EXPECT_THAT(LoadFromHandles({{"model.data", std::make_shared<StringFileHandle>("x")}}),
              StatusIs(absl::StatusCode::kInternal,
                       HasSubstr("Failed to find resource: model.fst")));
  EXPECT_THAT(
      LoadFromHandles({{"model.fst", std::make_shared<StringFileHandle>("not an fst")}}),
      StatusIs(absl::StatusCode::kInternal,
               HasSubstr("Could not read FST input stream.; Failed to load FST decoder from the "
                         "given input stream")));

  auto handle = std::make_shared<StringFileHandle>(FstBytes(HindiFst()));
  ASSERT_TRUE(LoadFromHandles({{"model.fst", handle}}).ok());
  EXPECT_EQ(model_->GetTransliteration("खक"), "khaka");
}

TEST_F(FstTranslitModelTest, TopKIgnoresRapidResponseRulesWhichTheBestPathApplies) {
  const std::string dir = MakeDir("rules");
  ASSERT_TRUE(HindiFst().Write(dir + "/model.fst"));
  ASSERT_TRUE(LoadFromPath(dir, RapidResponse("क", "KAA")).ok());
  // The rapid-response rule turns "क" into "KAA" on the best path, while "ख" still goes through
  // the FST.
  EXPECT_EQ(model_->GetTransliteration("क ख"), "KAA kha");
  // Top-k asks only the decoder, so both FST candidates come back with their costs of 0 and 1.
  EXPECT_THAT(model_->GetTopKTransliterations("क"),
              UnorderedElementsAre(Pair("ka", 0.0f), Pair("k", 1.0f)));
}

TEST(FstTranslitModelRegistrationTest, CompactRomanizerOverAHandle) {
  EXPECT_TRUE(TranslitModelFactory::IsLanguageSupported("hi"));
  EXPECT_TRUE(TranslitModelFactory::IsLanguageSupported("ja"));
  ResourceToFileHandleMap handles;
  handles["model.fst"] = std::make_shared<StringFileHandle>(FstBytes(HindiFst()));
  // The factory builds the model over the handle map; the expected top-k result holds the single
  // best candidate.
  auto model = TranslitModelFactory::CompactRomanizer("hi", 1, "translate_ondevice", handles, "",
                                                      "");
  ASSERT_TRUE(model.ok()) << model.status();
  EXPECT_EQ((*model)->GetTransliteration("कख क"), "kakha ka");
  EXPECT_THAT((*model)->GetTopKTransliterations("क"), ElementsAre(Pair("ka", 0.0f)));
}

}  // namespace
}  // namespace api
}  // namespace translit
