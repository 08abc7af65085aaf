// Turns the translator's events (creation, dictionary load, translation, download, model queries
// and deletions) into analytics log events and hands them to the kit's analytics logger. Which
// event goes under which name, and which through the throttled path:
//
//   171 a translation (throttled)            173 a dictionary load, a failed rule update (throttled)
//   172 a translator was created (direct)    175 a model download step (throttled)
//   251 an is-downloaded query (direct)      252 a deletion (throttled)
//
// Thread-safe as far as the analytics logger is; holds no state of its own.
#ifndef API_TRANSLATOR_LOGGER_H_
#define API_TRANSLATOR_LOGGER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "api/translator_options.h"
#include "platform/analytics_events.h"
#include "platform/analytics_logger.h"

// Event names of the analytics logger.
enum NVOTranslatorEventName : int32_t {
  NVOTranslatorEventNameTranslate = 171,
  NVOTranslatorEventNameCreate = 172,
  NVOTranslatorEventNameLoad = 173,
  NVOTranslatorEventNameDownload = 175,
  NVOTranslatorEventNameIsModelDownloaded = 251,
  NVOTranslatorEventNameDeleteModel = 252,
};

class NVOTranslatorLogger {
 public:
  explicit NVOTranslatorLogger(std::shared_ptr<NVONLAnalyticsLogger> analyticsLogger)
      : analytics_logger_(std::move(analyticsLogger)) {}

  const std::shared_ptr<NVONLAnalyticsLogger>& analyticsLogger() const {
    return analytics_logger_;
  }

  // An empty on-device translation event under `name`, sent directly.
  void logEventWithName(int32_t name);
  void logThrottledDownloadEventWithStatus(int32_t status);
  void logThrottledLoadEventWithStatus(int32_t status);
  void logThrottledDownloadHttpResponseCode(int32_t code, int32_t status);

  // `input` and `output` are counted in UTF-8 bytes; no value counts 0. `beginTime` is in seconds
  // of process uptime (process_uptime.h).
  void logThrottledTranslateEventWithOptions(const NVOTranslatorOptions& options, int32_t errorCode,
                                             double beginTime, bool isColdCall,
                                             const std::optional<std::string>& input,
                                             const std::optional<std::string>& output,
                                             int32_t translateResultStatusCode);
  void logThrottledDictLoadEventWithOptions(const NVOTranslatorOptions& options, int32_t errorCode,
                                            double beginTime, bool isColdCall,
                                            int32_t dictionaryErrorCode);
  void logIsModelDownloadedEvent(bool isDownloaded);
  void logDeleteDownloadedModelEvent(bool isSuccessful);

  // A translation event whose common part holds the time since `beginTime` in whole milliseconds
  // (0 when the clock reads earlier than `beginTime`), `errorCode` and `isColdCall`, and whose
  // options hold the two languages of `options`.
  static NUVIOx_TWMLOnDeviceTranslationLogEvent translationLogEventWithOptions(
      const NVOTranslatorOptions& options, int32_t errorCode, double beginTime, bool isColdCall);

 private:
  void SendTranslationEvent(const NUVIOx_TWMLOnDeviceTranslationLogEvent& event, int32_t name,
                            bool throttled);

  const std::shared_ptr<NVONLAnalyticsLogger> analytics_logger_;
};

#endif  // API_TRANSLATOR_LOGGER_H_
