/*
 * Checks that NVOTranslatorLogger fills each event it sends and picks the right name and path, by
 * capturing every analytics record in a sink and reading process uptime from a fixed clock. Every
 * logger is built on the default context with version "6.0.0" and logger type 2, and both values
 * reappear on the records. A separate table checks which values the generated status validator
 * accepts.
 */
#include "api/translator_logger.h"

#include <vector>

#include "gtest/gtest.h"
#include "platform/process_uptime.h"

namespace {

// Installs a sink that keeps every record and a fixed clock; restores both when it goes.
class TranslatorLoggerTest : public ::testing::Test {
 protected:
  // Both setters return what they replace, and TearDown puts those back. The installed lambdas
  // capture `this`, so they must be removed before the fixture is destroyed.
  void SetUp() override {
    previous_sink_ = NVONLSetAnalyticsSink(
        [this](const NVONLAnalyticsRecord& record) { records_.push_back(record); });
    previous_clock_ = NVOSetProcessUptimeSource([this] { return now_; });
  }
  void TearDown() override {
    NVONLSetAnalyticsSink(previous_sink_);
    NVOSetProcessUptimeSource(previous_clock_);
  }

  NVOTranslatorLogger MakeLogger() {
    auto context = NVOContext::defaultContext();
    return NVOTranslatorLogger(NVONLAnalyticsLogger::statsLoggerForContext(
        context, "6.0.0", NVOLumbrakeTransport::lumbrakeTransportForContext(context), 2));
  }

  // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions
  // returning void. `at(0)` throws on an empty list instead of reading past it.
  const NUVIOx_TWMLOnDeviceTranslationLogEvent& OnlyTranslationEvent() {
    EXPECT_EQ(records_.size(), 1u);
    EXPECT_TRUE(records_.at(0).event.onDeviceTranslationLogEvent().has_value());
    return *records_.at(0).event.onDeviceTranslationLogEvent();
  }

  // Tests give `beginTime` relative to this fixed reading, so durations come out exact.
  double now_ = 1000.0;
  std::vector<NVONLAnalyticsRecord> records_;
  NVONLAnalyticsSink previous_sink_;
  std::function<double()> previous_clock_;
};

TEST_F(TranslatorLoggerTest, TranslateEventCountsUtf8BytesAndMilliseconds) {
  NVOTranslatorLogger logger = MakeLogger();
  NVOTranslatorOptions options("de", "en");
  // `beginTime` is 0.25 s before the clock, which gives a duration of 250 ms. The output counts 7
  // UTF-8 bytes: four letters, two escaped bytes and '!'.
  logger.logThrottledTranslateEventWithOptions(options, 0, now_ - 0.25, true, "Hallo",
                                               "Hell\xC3\xB6!", 3);
  const auto& event = OnlyTranslationEvent();
  EXPECT_EQ(records_[0].eventName, 171);
  EXPECT_TRUE(records_[0].throttled);
  EXPECT_EQ(records_[0].sdkVersion, "6.0.0");
  EXPECT_EQ(records_[0].loggerType, 2);
  EXPECT_EQ(event.inputLength(), 5u);
  EXPECT_EQ(event.outputLength(), 7u);
  EXPECT_EQ(event.translateResultStatusCode(), 3);
  ASSERT_TRUE(event.inferenceCommonLogEvent().has_value());
  EXPECT_EQ(event.inferenceCommonLogEvent()->durationMs(), 250u);
  EXPECT_EQ(event.inferenceCommonLogEvent()->errorCode(), 0);
  EXPECT_EQ(event.inferenceCommonLogEvent()->isColdCall(), true);
  ASSERT_TRUE(event.options().has_value());
  EXPECT_EQ(event.options()->sourceLanguage(), "de");
  EXPECT_EQ(event.options()->targetLanguage(), "en");
}

TEST_F(TranslatorLoggerTest, MissingTextsCountZeroAndEarlyClockGivesZeroDuration) {
  NVOTranslatorLogger logger = MakeLogger();
  // `beginTime` lies 5 s after the clock, so elapsed time is negative and the duration is clamped
  // to 0. Absent texts count as length 0, and error code 9999 passes through unchanged.
  logger.logThrottledTranslateEventWithOptions(NVOTranslatorOptions("de", "en"), 9999, now_ + 5,
                                               false, std::nullopt, std::nullopt, 0);
  const auto& event = OnlyTranslationEvent();
  EXPECT_EQ(event.inputLength(), 0u);
  EXPECT_EQ(event.outputLength(), 0u);
  EXPECT_EQ(event.inferenceCommonLogEvent()->durationMs(), 0u);
}

TEST_F(TranslatorLoggerTest, DictLoadEventCarriesLoadCode) {
  NVOTranslatorLogger logger = MakeLogger();
  // A dictionary load leaves the input length unset. A translation with no input sets it to 0
  // instead.
  logger.logThrottledDictLoadEventWithOptions(NVOTranslatorOptions("de", "en"), 9999, now_, true,
                                              2);
  const auto& event = OnlyTranslationEvent();
  EXPECT_EQ(records_[0].eventName, 173);
  EXPECT_EQ(event.loadDictionaryErrorCode(), 2);
  EXPECT_EQ(event.inferenceCommonLogEvent()->errorCode(), 9999);
  EXPECT_FALSE(event.inputLength().has_value());
}

TEST_F(TranslatorLoggerTest, NamesAndPathsOfEachEvent) {
  NVOTranslatorLogger logger = MakeLogger();
  // Each call produces exactly one record, in call order, so record i belongs to call i in
  // `wants`.
  logger.logEventWithName(172);
  logger.logThrottledDownloadEventWithStatus(17);
  logger.logThrottledLoadEventWithStatus(19);
  logger.logThrottledDownloadHttpResponseCode(404, 404);
  logger.logIsModelDownloadedEvent(true);
  logger.logDeleteDownloadedModelEvent(false);
  struct Want {
    int32_t name;
    bool throttled;
  };
  const std::vector<Want> wants = {{172, false}, {175, true},  {173, true},
                                   {175, true},  {251, false}, {252, true}};
  ASSERT_EQ(records_.size(), wants.size());
  for (size_t i = 0; i < wants.size(); ++i) {
    EXPECT_EQ(records_[i].eventName, wants[i].name) << "event " << i;
    EXPECT_EQ(records_[i].throttled, wants[i].throttled) << "event " << i;
  }
  // The bare named event carries no status. The download and load events carry the status they
  // were given.
  EXPECT_FALSE(records_[0].event.onDeviceTranslationLogEvent()->status().has_value());
  EXPECT_EQ(records_[1].event.onDeviceTranslationLogEvent()->status(), 17);
  EXPECT_EQ(records_[2].event.onDeviceTranslationLogEvent()->status(), 19);
  EXPECT_EQ(records_[3].event.onDeviceTranslationLogEvent()->downloadHTTPResponseCode(), 404);
  // Both model events carry model type 3 whatever their boolean argument.
  EXPECT_EQ(records_[4].event.isModelDownloadedLogEvent()->modelType(), 3);
  EXPECT_EQ(records_[4].event.isModelDownloadedLogEvent()->isDownloaded(), true);
  EXPECT_EQ(records_[5].event.deleteModelLogEvent()->modelType(), 3);
  EXPECT_EQ(records_[5].event.deleteModelLogEvent()->isSuccessful(), false);
}

// Accepted values are not contiguous: 5, 9 and 16 are rejected although their neighbours are
// accepted, and 600 is rejected although 599 is accepted.
TEST(StatusIsValidValueTest, Table) {
  for (int32_t valid : {0, 1, 2, 3, 4, 8, 11, 15, 17, 18, 19, 20, 100, 404, 499, 599}) {
    EXPECT_TRUE(NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_IsValidValue(valid)) << valid;
  }
  for (int32_t invalid : {-1, 5, 9, 16, 21, 99, 600, 1000}) {
    EXPECT_FALSE(NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_IsValidValue(invalid)) << invalid;
  }
}

}  // namespace
