/*
 * Tests KestrinTranslitModel against a small fixture data set written into a fresh temporary
 * directory. The cases cover loading from a directory, from the file itself and from a
 * resource-map handle, and romanising piece by piece with spacing kept. Pieces too long to read,
 * and every piece under an unusable data set, come back unchanged. Load errors must name the
 * missing path or resource.
 */
#include "nlp/plenk/translit/api/kestrin_translit_model.h"

#include <stdlib.h>

#include <fstream>
#include <memory>
#include <string>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/kestrin/tokenizer_fixture.h"
#include "testing/podvault/status_matchers.h"
#include "translating/offline/podvault/file_handle.h"

namespace translit {
namespace api {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;

// A fresh directory holding `model_data` as "model.data". mkdtemp makes the name unique across
// test processes running at once.
std::string MakeModelDir(absl::string_view name, const std::string& model_data) {
  std::string dir =
      absl::StrCat(::testing::TempDir(), "/kestrin_translit_model_test_", name, "_XXXXXX");
  // If mkdtemp fails, the template name is returned with nothing written, so a later load of it
  // fails.
  if (::mkdtemp(dir.data()) == nullptr) return dir;
  std::ofstream(dir + "/model.data", std::ios::binary) << model_data;
  return dir;
}

class KestrinTranslitModelTest : public ::testing::Test {
 protected:
  absl::Status LoadFromPath(const std::string& path) {
    TranslitModelConfig config;
    config.model_path = path;
    model_ = std::make_unique<KestrinTranslitModel>("ja", config, "", 1);
    return model_->Load();
  }

  absl::Status LoadFromHandles(const ResourceToFileHandleMap& handles) {
    TranslitModelConfig config;
    config.resource_to_file_handle = handles;
    model_ = std::make_unique<KestrinTranslitModel>("ja", config, "", 1);
    return model_->Load();
  }

  // Each test gets its own fixture instance and therefore its own directory.
  const std::string dir_ = MakeModelDir("tiny", kestrin_testing::TinyModelData());
  std::unique_ptr<KestrinTranslitModel> model_;
};

TEST_F(KestrinTranslitModelTest, LoadsTheFileOrTheFileInADirectory) {
  // Both forms of the path must load and give the same romaji.
  for (const std::string& path : {dir_, dir_ + "/model.data"}) {
    ASSERT_TRUE(LoadFromPath(path).ok()) << path;
    EXPECT_EQ(model_->GetTransliteration("東京都"), "toukyouto") << path;
  }
}

TEST_F(KestrinTranslitModelTest, RomanisesPieceByPiece) {
  ASSERT_TRUE(LoadFromPath(dir_).ok());
  // Splitting at single spaces keeps the double space: the empty piece between them is returned as
  // is.
  EXPECT_EQ(model_->GetTransliteration("東京 テスト  大学"), "toukyou tesuto  daigaku");
  // Digits and Latin letters keep their form.
  EXPECT_EQ(model_->GetTransliteration("東京2024abc"), "toukyou2024abc");
  // The top-k list holds one pair, the romaji with score 0.0.
  EXPECT_THAT(model_->GetTopKTransliterations("大学"), ElementsAre(Pair("daigaku", 0.0f)));
}

TEST_F(KestrinTranslitModelTest, PiecesWithoutAReadingComeBackUnchanged) {
  ASSERT_TRUE(LoadFromPath(dir_).ok());
  std::string long_piece;
  while (long_piece.size() < 2049) long_piece += "東";
  long_piece.resize(2049);
  EXPECT_EQ(model_->GetTransliteration(long_piece), long_piece);
  // The long piece leaves its neighbours unaffected; they are still romanised.
  EXPECT_EQ(model_->GetTransliteration(absl::StrCat("東京 ", long_piece, " 大学")),
            absl::StrCat("toukyou ", long_piece, " daigaku"));
}

TEST_F(KestrinTranslitModelTest, GarbageModelDataLeavesEveryPieceUnchanged) {
  // Load succeeds on data that is not a tokenizer data set; the problem only shows as unchanged
  // output.
  ASSERT_TRUE(LoadFromPath(MakeModelDir("garbage", "not a tokenizer data set")).ok());
  EXPECT_EQ(model_->GetTransliteration("東京 テスト"), "東京 テスト");
}

TEST_F(KestrinTranslitModelTest, MissingFileFailsNamingThePath) {
  const std::string missing = dir_ + "/nowhere";
  // The lookup's NotFound code is kept, and the message names the missing path.
  EXPECT_THAT(LoadFromPath(missing),
              StatusIs(absl::StatusCode::kNotFound,
                       HasSubstr(absl::StrCat("Failed to access the file: ", missing))));
}

TEST_F(KestrinTranslitModelTest, FileHandles) {
  // An empty map has no "model.data", which makes Load fail with INTERNAL.
  EXPECT_THAT(LoadFromHandles({}), StatusIs(absl::StatusCode::kInternal,
                                            HasSubstr("Failed to find resource: model.data")));
  auto handle = translating::offline::podvault::FileHandle::Create(dir_ + "/model.data");
  ASSERT_TRUE(handle.ok()) << handle.status();
  ASSERT_TRUE(LoadFromHandles({{"model.data", *handle}}).ok());
  EXPECT_EQ(model_->GetTransliteration("本 東京"), "hon toukyou");
  // The model keeps the handle, so the mapped bytes outlive the caller's reference.
  handle = absl::InternalError("dropped");
  EXPECT_EQ(model_->GetTransliteration("大学"), "daigaku");
}

}  // namespace
}  // namespace api
}  // namespace translit
