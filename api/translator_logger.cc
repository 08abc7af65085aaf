/*
 * Turns translator events into analytics records. Each method fills an on-device translation,
 * is-downloaded or delete-model event, wraps it in an SDK log event and hands it to the analytics
 * logger, throttled or not. Translate and dictionary-load events share a common part built by
 * translationLogEventWithOptions. That part holds the duration since a start uptime, the error
 * code, the cold-call flag and the pair's languages.
 */
#include "api/translator_logger.h"

#include "platform/process_uptime.h"

namespace {

// The model type of translate models in is-downloaded and delete events.
constexpr int32_t kTranslateModelType = 3;

}  // namespace

// Shared by every translation event: wraps the event in the SDK envelope and picks the throttled
// or the plain logger call.
void NVOTranslatorLogger::SendTranslationEvent(const NUVIOx_TWMLOnDeviceTranslationLogEvent& event,
                                               int32_t name, bool throttled) {
  NUVIOx_TWMLTarnwickMlSdkLogEvent envelope;
  envelope.setOnDeviceTranslationLogEvent(event);
  if (throttled) {
    analytics_logger_->logThrottledEvent(envelope, name);
  } else {
    analytics_logger_->logEvent(envelope, name);
  }
}

void NVOTranslatorLogger::logEventWithName(int32_t name) {
  // An empty event, sent unthrottled; the constructor uses it for the create event.
  SendTranslationEvent(NUVIOx_TWMLOnDeviceTranslationLogEvent(), name, /*throttled=*/false);
}

void NVOTranslatorLogger::logThrottledDownloadEventWithStatus(int32_t status) {
  NUVIOx_TWMLOnDeviceTranslationLogEvent event;
  event.setStatus(status);
  SendTranslationEvent(event, NVOTranslatorEventNameDownload, /*throttled=*/true);
}

void NVOTranslatorLogger::logThrottledLoadEventWithStatus(int32_t status) {
  NUVIOx_TWMLOnDeviceTranslationLogEvent event;
  event.setStatus(status);
  SendTranslationEvent(event, NVOTranslatorEventNameLoad, /*throttled=*/true);
}

// Sends the HTTP response code together with the status, as a throttled download event.
void NVOTranslatorLogger::logThrottledDownloadHttpResponseCode(int32_t code, int32_t status) {
  NUVIOx_TWMLOnDeviceTranslationLogEvent event;
  event.setDownloadHTTPResponseCode(code);
  event.setStatus(status);
  SendTranslationEvent(event, NVOTranslatorEventNameDownload, /*throttled=*/true);
}

void NVOTranslatorLogger::logThrottledTranslateEventWithOptions(
    const NVOTranslatorOptions& options, int32_t errorCode, double beginTime, bool isColdCall,
    const std::optional<std::string>& input, const std::optional<std::string>& output,
    int32_t translateResultStatusCode) {
  NUVIOx_TWMLOnDeviceTranslationLogEvent event =
      translationLogEventWithOptions(options, errorCode, beginTime, isColdCall);
  // Lengths are byte counts of the strings; no value counts as 0.
  event.setInputLength(input ? input->size() : 0);
  event.setOutputLength(output ? output->size() : 0);
  event.setTranslateResultStatusCode(translateResultStatusCode);
  SendTranslationEvent(event, NVOTranslatorEventNameTranslate, /*throttled=*/true);
}

void NVOTranslatorLogger::logThrottledDictLoadEventWithOptions(const NVOTranslatorOptions& options,
                                                               int32_t errorCode, double beginTime,
                                                               bool isColdCall,
                                                               int32_t dictionaryErrorCode) {
  NUVIOx_TWMLOnDeviceTranslationLogEvent event =
      translationLogEventWithOptions(options, errorCode, beginTime, isColdCall);
  event.setLoadDictionaryErrorCode(dictionaryErrorCode);
  SendTranslationEvent(event, NVOTranslatorEventNameLoad, /*throttled=*/true);
}

void NVOTranslatorLogger::logIsModelDownloadedEvent(bool isDownloaded) {
  NUVIOx_TWMLIsModelDownloadedLogEvent event;
  event.setModelType(kTranslateModelType);
  event.setIsDownloaded(isDownloaded);
  NUVIOx_TWMLTarnwickMlSdkLogEvent envelope;
  envelope.setIsModelDownloadedLogEvent(event);
  // Sent unthrottled, unlike the delete event below.
  analytics_logger_->logEvent(envelope, NVOTranslatorEventNameIsModelDownloaded);
}

void NVOTranslatorLogger::logDeleteDownloadedModelEvent(bool isSuccessful) {
  NUVIOx_TWMLDeleteModelLogEvent event;
  event.setModelType(kTranslateModelType);
  event.setIsSuccessful(isSuccessful);
  NUVIOx_TWMLTarnwickMlSdkLogEvent envelope;
  envelope.setDeleteModelLogEvent(event);
  analytics_logger_->logThrottledEvent(envelope, NVOTranslatorEventNameDeleteModel);
}

NUVIOx_TWMLOnDeviceTranslationLogEvent NVOTranslatorLogger::translationLogEventWithOptions(
    const NVOTranslatorOptions& options, int32_t errorCode, double beginTime, bool isColdCall) {
  // Uptime difference in seconds scaled to milliseconds.
  const double milliseconds = (NVOProcessUptime() - beginTime) * NVONLMillisecondsPerSecond;
  // 1.8e19 sits just below 2^64, so any duration that passes the test fits the uint64_t cast. A
  // NaN fails both comparisons and is also sent as 0.
  NUVIOx_TWMLInferenceCommonLogEvent common;
  // A negative or non-finite duration has no unsigned value; it is sent as 0.
  common.setDurationMs(milliseconds >= 0 && milliseconds < 1.8e19
                           ? static_cast<uint64_t>(milliseconds)
                           : 0);
  common.setErrorCode(errorCode);
  common.setIsColdCall(isColdCall);
  NUVIOx_TWMLTranslatorOptions event_options;
  // Languages go in as the options hold them, without a value for an unsupported side.
  event_options.setSourceLanguage(options.sourceLanguage());
  event_options.setTargetLanguage(options.targetLanguage());
  NUVIOx_TWMLOnDeviceTranslationLogEvent event;
  event.setInferenceCommonLogEvent(common);
  event.setOptions(event_options);
  return event;
}
