// The analytics log events of the kit: an envelope (`NUVIOx_TWMLTarnwickMlSdkLogEvent`) holding
// one of the on-device translation, is-downloaded and delete-model events. Plain values: each
// field is unset until its setter is called. Not thread-safe; build an event on one thread.
#ifndef PLATFORM_ANALYTICS_EVENTS_H_
#define PLATFORM_ANALYTICS_EVENTS_H_

#include <cstdint>
#include <optional>
#include <string>

// Statuses of the on-device translation event. Besides these, every HTTP status from 100 to 599
// is sent as itself.
enum NUVIOx_TWMLOnDeviceTranslationLogEvent_Status : int32_t {
  // The numbers skip values (5 to 7, 9, 10, 12 to 14, 16), so treat them as a set, not a range.
  NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_ModelMoved = 0,
  NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_ProfileMissing = 1,
  NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_ModelNotInProfile = 2,
  NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_ProfileNotJson = 3,
  NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_ProfileNoChecksum = 4,
  NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_InvalidHttpStatus = 8,
  NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_ResourceExhausted = 11,
  NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_DownloadFailed = 15,
  NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_MoveFailed = 17,
  NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_UnzipFailed = 18,
  NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_RapidResponseUpdateFailed = 19,
  NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_DownloadErrorZero = 20,
  // 499 lies within 100 to 599, so this status shares its number with the HTTP range.
  NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_Cancelled = 499,
};

// Whether `value` is a status the on-device translation event may carry: one of the statuses
// above, or an HTTP status from 100 to 599.
bool NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_IsValidValue(int32_t value);

// Both languages stay unset until they are set. These setters take an optional, so passing nullopt
// unsets a value again; no other setter here can do that.
class NUVIOx_TWMLTranslatorOptions {
 public:
  const std::optional<std::string>& sourceLanguage() const { return source_language_; }
  void setSourceLanguage(std::optional<std::string> value) { source_language_ = std::move(value); }
  const std::optional<std::string>& targetLanguage() const { return target_language_; }
  void setTargetLanguage(std::optional<std::string> value) { target_language_ = std::move(value); }

 private:
  std::optional<std::string> source_language_;
  std::optional<std::string> target_language_;
};

// The three fields are independent, and each setter replaces any earlier value.
class NUVIOx_TWMLInferenceCommonLogEvent {
 public:
  // The getter returns a reference into the event. It shows later setter calls and becomes invalid
  // when the event is destroyed.
  const std::optional<uint64_t>& durationMs() const { return duration_ms_; }
  void setDurationMs(uint64_t value) { duration_ms_ = value; }
  const std::optional<int32_t>& errorCode() const { return error_code_; }
  void setErrorCode(int32_t value) { error_code_ = value; }
  const std::optional<bool>& isColdCall() const { return is_cold_call_; }
  void setIsColdCall(bool value) { is_cold_call_ = value; }

 private:
  std::optional<uint64_t> duration_ms_;
  std::optional<int32_t> error_code_;
  std::optional<bool> is_cold_call_;
};

// `status` is stored as a plain `int32_t`, not the enum, so any number can be stored. No setter
// calls `NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_IsValidValue`.
class NUVIOx_TWMLOnDeviceTranslationLogEvent {
 public:
  const std::optional<int32_t>& status() const { return status_; }
  void setStatus(int32_t value) { status_ = value; }
  const std::optional<int32_t>& downloadHTTPResponseCode() const { return http_code_; }
  void setDownloadHTTPResponseCode(int32_t value) { http_code_ = value; }
  // Nested values are held by value. Changes made to the caller's object after setting it are not
  // seen, and to change one nested field, copy the value out, change it and set it back.
  const std::optional<NUVIOx_TWMLInferenceCommonLogEvent>& inferenceCommonLogEvent() const {
    return common_;
  }
  void setInferenceCommonLogEvent(NUVIOx_TWMLInferenceCommonLogEvent value) {
    common_ = std::move(value);
  }
  const std::optional<NUVIOx_TWMLTranslatorOptions>& options() const { return options_; }
  void setOptions(NUVIOx_TWMLTranslatorOptions value) { options_ = std::move(value); }
  const std::optional<uint64_t>& inputLength() const { return input_length_; }
  void setInputLength(uint64_t value) { input_length_ = value; }
  const std::optional<uint64_t>& outputLength() const { return output_length_; }
  void setOutputLength(uint64_t value) { output_length_ = value; }
  const std::optional<int32_t>& translateResultStatusCode() const { return result_status_; }
  void setTranslateResultStatusCode(int32_t value) { result_status_ = value; }
  const std::optional<int32_t>& loadDictionaryErrorCode() const { return load_error_; }
  void setLoadDictionaryErrorCode(int32_t value) { load_error_ = value; }

 private:
  std::optional<int32_t> status_;
  std::optional<int32_t> http_code_;
  std::optional<NUVIOx_TWMLInferenceCommonLogEvent> common_;
  std::optional<NUVIOx_TWMLTranslatorOptions> options_;
  std::optional<uint64_t> input_length_;
  std::optional<uint64_t> output_length_;
  std::optional<int32_t> result_status_;
  std::optional<int32_t> load_error_;
};

// Same pattern: two independent optionals, each replaced by its setter.
class NUVIOx_TWMLIsModelDownloadedLogEvent {
 public:
  const std::optional<int32_t>& modelType() const { return model_type_; }
  void setModelType(int32_t value) { model_type_ = value; }
  const std::optional<bool>& isDownloaded() const { return is_downloaded_; }
  void setIsDownloaded(bool value) { is_downloaded_ = value; }

 private:
  std::optional<int32_t> model_type_;
  std::optional<bool> is_downloaded_;
};

// Same pattern as the is-downloaded event, with success in place of downloaded.
class NUVIOx_TWMLDeleteModelLogEvent {
 public:
  const std::optional<int32_t>& modelType() const { return model_type_; }
  void setModelType(int32_t value) { model_type_ = value; }
  const std::optional<bool>& isSuccessful() const { return is_successful_; }
  void setIsSuccessful(bool value) { is_successful_ = value; }

 private:
  std::optional<int32_t> model_type_;
  std::optional<bool> is_successful_;
};

// The envelope sent to the analytics logger.
class NUVIOx_TWMLTarnwickMlSdkLogEvent {
 public:
  // The three slots are independent optionals. Setting one leaves the others as they are, and none
  // can be unset through these methods.
  const std::optional<NUVIOx_TWMLOnDeviceTranslationLogEvent>& onDeviceTranslationLogEvent() const {
    return translation_;
  }
  void setOnDeviceTranslationLogEvent(NUVIOx_TWMLOnDeviceTranslationLogEvent value) {
    translation_ = std::move(value);
  }
  const std::optional<NUVIOx_TWMLIsModelDownloadedLogEvent>& isModelDownloadedLogEvent() const {
    return is_downloaded_;
  }
  void setIsModelDownloadedLogEvent(NUVIOx_TWMLIsModelDownloadedLogEvent value) {
    is_downloaded_ = std::move(value);
  }
  const std::optional<NUVIOx_TWMLDeleteModelLogEvent>& deleteModelLogEvent() const {
    return delete_model_;
  }
  void setDeleteModelLogEvent(NUVIOx_TWMLDeleteModelLogEvent value) {
    delete_model_ = std::move(value);
  }

 private:
  // Each slot holds its own copy of the event that was set.
  std::optional<NUVIOx_TWMLOnDeviceTranslationLogEvent> translation_;
  std::optional<NUVIOx_TWMLIsModelDownloadedLogEvent> is_downloaded_;
  std::optional<NUVIOx_TWMLDeleteModelLogEvent> delete_model_;
};

#endif  // PLATFORM_ANALYTICS_EVENTS_H_
