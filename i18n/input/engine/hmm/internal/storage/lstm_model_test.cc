/*
 * Tests LstmModel and its subclasses against a real DataManager and SettingManager, using a raw
 * model type registered here that answers from a shared Script and records what it was asked.
 * SetUp enrolls a valid vocabulary, one whose sentence-start id is unset, and the raw model. It
 * also loads the valid vocabulary image into table_ so that tests can name ids by word. Each test
 * builds a wrapper, enrolls or withdraws settings, calls RefreshData, and then checks Initialized,
 * the outputs, the Script fields and the logged errors.
 */
#include "i18n/input/engine/hmm/internal/storage/lstm_model.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "i18n/input/engine/hmm.pb.h"
#include "i18n/input/engine/hmm/internal/storage/data_info.h"
#include "i18n/input/engine/hmm/internal/storage/data_manager.h"
#include "i18n/input/engine/hmm/internal/storage/raw_lstm_model_interface.h"
#include "i18n/input/engine/hmm/internal/storage/setting_manager.h"
#include "i18n/input/engine/hmm/internal/storage/word_id_table.h"
#include "testing/ngram_model_writers.h"
#include "testing/scoped_log_collector.h"

namespace i18n_input {
namespace engine {
namespace hmm {
namespace {

using ::input_engine_testing::ChunkOf;
using ::input_engine_testing::WordIdTableImage;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the test raw model answers and what it was asked.
struct Script {
  // Handed back by Predict as given, so tests can return special ids, ids without strings, or
  // lists of unequal length.
  std::vector<uint32_t> next_ids;
  std::vector<float> next_scores;
  // Only the return value of Evaluate; the scores are written either way.
  bool evaluate_ok = true;
  // The ids passed to the last Predict or Evaluate call.
  std::vector<uint32_t> last_ids;
  int last_count = 0;
  // Counts raw model loads, which shows whether the wrapper fetched the raw model.
  int loads = 0;
};

Script& TheScript() {
  // Allocated once and never destroyed, so it outlives every model; SetUp resets its contents.
  static auto* script = new Script;
  return *script;
}

// Loads any image. Predict answers the script; Evaluate scores each id after the first with
// -(id).
class TestRawLstmModel : public RawLstmModelInterface {
 public:
  absl::StatusOr<size_t> LoadFromMemoryChunk(const MemoryChunk& chunk,
                                             const std::string& /*options*/) override {
    // Claims the whole chunk as read and counts the load; the content is never inspected.
    ++TheScript().loads;
    return chunk.GetSize();
  }
  bool Predict(const std::vector<uint32_t>& context_ids, std::vector<uint32_t>* next_ids,
               std::vector<float>* scores, int count) override {
    TheScript().last_ids = context_ids;
    TheScript().last_count = count;
    *next_ids = TheScript().next_ids;
    *scores = TheScript().next_scores;
    return true;
  }
  bool Evaluate(const std::vector<uint32_t>& ids, std::vector<float>* scores) override {
    TheScript().last_ids = ids;
    // One score per id after the first, so the sentence start is not scored. For example, ids {1,
    // 4, 5} give {-4, -5}.
    for (size_t i = 1; i < ids.size(); ++i) scores->push_back(-static_cast<float>(ids[i]));
    // The scores are pushed before the result is returned, so a false answer still leaves them
    // filled.
    return TheScript().evaluate_ok;
  }
};

// Registers the type under the name RawModelInfo sets, so the data manager builds a
// TestRawLstmModel for the raw data.
REGISTER_DATA_MODEL("TestRawLstmModel", TestRawLstmModel, "TestRawLstmModel");

// Placed in the sentence-start slot to build a vocabulary that lacks one.
constexpr uint32_t kUnset = WordIDTable::kInvalidWordID;

DataInfo RawModelInfo() {
  DataInfo info(proto::SPECIFIED_TYPE_NAME, ChunkOf("weights"));
  info.type_name = "TestRawLstmModel";
  return info;
}

std::string PredictionSetting(const std::string& vocabulary, const std::string& model) {
  proto::PredictionLstmModelDataSetting setting;
  setting.set_vocabulary_data_id(vocabulary);
  setting.set_model_data_id(model);
  // Non-zero values let the tests see whether PredictionLstmModel keeps them.
  setting.set_int_3(3);
  setting.set_float_4(-7.5f);
  return setting.SerializeAsString();
}

class LstmModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test model reads a process-wide static, so each test must start from a fresh Script.
    TheScript() = Script();
    EnrollVocabulary("vocabulary", 1);
    EnrollVocabulary("no_sentence_start", kUnset);
    ASSERT_TRUE(data_.EnrollData("raw", RawModelInfo()));
    // table_ holds the same image as the vocabulary data, so Id() gives the ids the wrapper uses.
    ASSERT_TRUE(table_.LoadFromMemoryChunk(ChunkOf(VocabularyImage(1)), "").ok());
  }

  static std::string VocabularyImage(uint32_t sentence_start) {
    // sentence_start fills the second special-id slot; with 1, every sequence the wrapper builds
    // starts with 1, as the tests expect.
    return WordIdTableImage({9, sentence_start, 2, 0, 8, 7}, {"a", "b", "c"}, 3);
  }

  void EnrollVocabulary(const std::string& id, uint32_t sentence_start) {
    ASSERT_TRUE(data_.EnrollData(
        id, DataInfo(proto::WORD_ID_TABLE_DATA, ChunkOf(VocabularyImage(sentence_start)))));
  }

  void SetPredictionSetting(const std::string& setting) {
    ASSERT_TRUE(settings_.EnrollSetting("engine", "user", proto::PREDICTION_LSTM_MODEL_DATA_SETTING,
                                        setting));
  }

  uint32_t Id(const std::string& word) const { return table_.GetWordId(word); }

  DataManager data_;
  SettingManager settings_;
  WordIDTable table_;  // the vocabulary, to name ids
};

TEST_F(LstmModelTest, WithoutASettingTheModelStaysUninitialised) {
  PredictionLstmModel lstm(&data_, &settings_, "engine", "user");
  lstm.RefreshData();
  EXPECT_FALSE(lstm.Initialized());
  std::vector<std::string> words = {"kept"};
  std::vector<float> scores = {1.5f};
  // Without models Predict returns early, so the old contents survive.
  lstm.Predict({"a"}, &words, &scores, 20);
  EXPECT_THAT(words, ElementsAre("kept"));
  EXPECT_THAT(scores, ElementsAre(1.5f));
  EXPECT_FALSE(lstm.EvaluateSequence({"a"}).has_value());
}

TEST_F(LstmModelTest, AVocabularyWithoutSentenceStartFetchesNoRawModel) {
  SetPredictionSetting(PredictionSetting("no_sentence_start", "raw"));
  PredictionLstmModel lstm(&data_, &settings_, "engine", "user");
  testing_util::ScopedLogCollector log;
  lstm.RefreshData();
  EXPECT_FALSE(lstm.Initialized());
  // Zero loads shows the raw model was never fetched once the vocabulary check failed.
  EXPECT_EQ(TheScript().loads, 0);
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Could not find special tokens in lstm vocabulary"));
}

TEST_F(LstmModelTest, ModelsOfAnotherClassLeaveItUninitialised) {
  struct Case {
    std::string vocabulary;
    std::string model;
    const char* error;
  };
  // Each case puts a missing id or a model of the wrong class in one slot. The wrong class fails
  // the dynamic_cast, and the missing id gives no model; both end in the same error.
  for (const Case& c :
       std::vector<Case>{{"raw", "raw", "Loading lstm vocabulary failed"},
                         {"absent", "raw", "Loading lstm vocabulary failed"},
                         {"vocabulary", "vocabulary", "Loading raw lstm model failed"},
                         {"vocabulary", "absent", "Loading raw lstm model failed"}}) {
    SetPredictionSetting(PredictionSetting(c.vocabulary, c.model));
    // A fresh wrapper and log collector per case keep one case's errors out of the next.
    PredictionLstmModel lstm(&data_, &settings_, "engine", "user");
    testing_util::ScopedLogCollector log;
    lstm.RefreshData();
    EXPECT_FALSE(lstm.Initialized()) << c.error;
    EXPECT_THAT(log.texts(absl::LogSeverity::kError), Contains(c.error));
  }
}

TEST_F(LstmModelTest, ASettingThatDoesNotParseIsLogged) {
  SetPredictionSetting("\xff");
  PredictionLstmModel lstm(&data_, &settings_, "engine", "user");
  testing_util::ScopedLogCollector log;
  lstm.RefreshData();
  EXPECT_FALSE(lstm.Initialized());
  // The parse failure is only logged, so the empty vocabulary id is looked up next and fails too.
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Parsing setting str failed", "Loading lstm vocabulary failed"));
}

TEST_F(LstmModelTest, PredictSkipsSpecialIdsAndKeepsThePairs) {
  SetPredictionSetting(PredictionSetting("vocabulary", "raw"));
  PredictionLstmModel lstm(&data_, &settings_, "engine", "user");
  EXPECT_TRUE(lstm.RefreshData());
  ASSERT_TRUE(lstm.Initialized());
  EXPECT_EQ(lstm.setting_count(), 3);
  EXPECT_EQ(lstm.setting_score(), -7.5f);

  // Ids 2 and 0 are special in this vocabulary and are skipped, so b and c keep their own scores,
  // -2 and -4.
  TheScript().next_ids = {2, Id("b"), 0, Id("c")};
  TheScript().next_scores = {-1, -2, -3, -4};
  std::vector<std::string> words = {"old"};
  std::vector<float> scores = {9};
  lstm.Predict({"a", "unknown"}, &words, &scores, 20);
  // The unknown word enters as 0, after the sentence start 1.
  EXPECT_THAT(TheScript().last_ids, ElementsAre(1u, Id("a"), 0u));
  EXPECT_EQ(TheScript().last_count, 20);
  EXPECT_THAT(words, ElementsAre("b", "c"));
  EXPECT_THAT(scores, ElementsAre(-2.0f, -4.0f));
}

TEST_F(LstmModelTest, PredictStopsAtAnIdWithoutAString) {
  SetPredictionSetting(PredictionSetting("vocabulary", "raw"));
  PredictionLstmModel lstm(&data_, &settings_, "engine", "user");
  lstm.RefreshData();
  // 50 has no string, so Predict stops there and never reaches b.
  TheScript().next_ids = {Id("a"), 50, Id("b")};
  TheScript().next_scores = {-1, -2, -3};
  testing_util::ScopedLogCollector log;
  std::vector<std::string> words;
  std::vector<float> scores;
  lstm.Predict({}, &words, &scores, 3);
  EXPECT_THAT(words, ElementsAre("a"));
  EXPECT_THAT(scores, ElementsAre(-1.0f));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Getting the word string for ID 50failed"));
}

TEST_F(LstmModelTest, EvaluateSequence) {
  SetPredictionSetting(PredictionSetting("vocabulary", "raw"));
  PredictionLstmModel lstm(&data_, &settings_, "engine", "user");
  lstm.RefreshData();
  // An empty list yields no value before the raw model is called.
  EXPECT_FALSE(lstm.EvaluateSequence({}).has_value());
  // The test model scores each word -(id), and the wrapper sums the scores.
  EXPECT_EQ(lstm.EvaluateSequence({"a", "b"}),
            -static_cast<float>(Id("a")) - static_cast<float>(Id("b")));
  EXPECT_THAT(TheScript().last_ids, ElementsAre(1u, Id("a"), Id("b")));
  // The scores are still written, but the false answer turns the result into no value.
  TheScript().evaluate_ok = false;
  EXPECT_FALSE(lstm.EvaluateSequence({"a"}).has_value());
}

TEST_F(LstmModelTest, AnObsoleteModelIsFetchedAgain) {
  SetPredictionSetting(PredictionSetting("vocabulary", "raw"));
  PredictionLstmModel lstm(&data_, &settings_, "engine", "user");
  EXPECT_TRUE(lstm.RefreshData());
  EXPECT_EQ(TheScript().loads, 1);
  // Nothing changed and neither model is tagged, so no reload happens.
  EXPECT_FALSE(lstm.RefreshData());

  ASSERT_TRUE(data_.EnrollData("raw", RawModelInfo()));  // marks the held model obsolete
  EXPECT_TRUE(lstm.Initialized());                       // still held until the refresh
  // The re-enrolled raw model is fetched again, giving a second load.
  EXPECT_TRUE(lstm.RefreshData());
  EXPECT_EQ(TheScript().loads, 2);
  EXPECT_TRUE(lstm.Initialized());
  EXPECT_FALSE(lstm.RefreshData());
}

TEST_F(LstmModelTest, AWithdrawnSettingUnloads) {
  SetPredictionSetting(PredictionSetting("vocabulary", "raw"));
  PredictionLstmModel lstm(&data_, &settings_, "engine", "user");
  lstm.RefreshData();
  ASSERT_TRUE(lstm.Initialized());
  ASSERT_TRUE(
      settings_.WithdrawSetting("engine", "user", proto::PREDICTION_LSTM_MODEL_DATA_SETTING));
  // After the withdrawal, the refresh leaves both models released.
  lstm.RefreshData();
  EXPECT_FALSE(lstm.Initialized());
}

TEST_F(LstmModelTest, RerankModelFollowsItsOwnSetting) {
  SetPredictionSetting(PredictionSetting("vocabulary", "raw"));
  RerankLstmModel rerank(&data_, &settings_, "engine", "user");
  // The prediction setting is ignored because this class reads only the rerank type.
  rerank.RefreshData();
  EXPECT_FALSE(rerank.Initialized());

  proto::RerankLstmModelDataSetting setting;
  setting.set_vocabulary_data_id("vocabulary");
  setting.set_model_data_id("raw");
  ASSERT_TRUE(settings_.EnrollSetting("engine", "user", proto::RERANK_LSTM_MODEL_DATA_SETTING,
                                      setting.SerializeAsString()));
  EXPECT_TRUE(rerank.RefreshData());
  EXPECT_TRUE(rerank.Initialized());
  // Rerank parsing stores no values, so the count keeps its default of 0.
  EXPECT_EQ(rerank.setting_count(), 0);
  EXPECT_EQ(rerank.EvaluateSequence({"c"}), -static_cast<float>(Id("c")));
}

TEST_F(LstmModelTest, TheBaseClassFollowsNoSetting) {
  const proto::SettingType types[] = {proto::PREDICTION_LSTM_MODEL_DATA_SETTING};
  SetPredictionSetting(PredictionSetting("vocabulary", "raw"));
  // The base class with a setting enrolled: its ParseSetting always answers false.
  LstmModel lstm(&data_, &settings_, "engine", "user", types, 1);
  testing_util::ScopedLogCollector log;
  lstm.RefreshData();
  EXPECT_FALSE(lstm.Initialized());
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), Contains("Parsing setting str failed"));
  // No models are held, so this reloads through the base GetSettingStr, which logs Not implemented
  // and still makes the call return true.
  EXPECT_TRUE(lstm.RefreshLstmModelIfObsoleted());
  EXPECT_THAT(log.texts(absl::LogSeverity::kError), Contains("Not implemented"));
}

TEST(LstmModelRegistryTest, NothingIsRegisteredUnderTheLstmTypeNames) {
  // None of these names may be a valid type name for the data model factory; only the test type is
  // registered here.
  for (const char* name :
       {"TensorFlowLstmModel", "TensorFlowLstmLM", "TFPieLstmLM", "TFLiteLstmLM"}) {
    EXPECT_FALSE(DataModelFactory::IsValidTypeName(name)) << name;
  }
}

}  // namespace
}  // namespace hmm
}  // namespace engine
}  // namespace i18n_input
