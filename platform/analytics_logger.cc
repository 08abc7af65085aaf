/*
 * Routes analytics events from loggers to one process-wide sink function, and validates the status
 * codes of translation log events. The sink lives in a mutex-guarded, heap-allocated shared_ptr
 * slot: NVONLSetAnalyticsSink swaps it, and CurrentSink copies it out under the lock. Each logger
 * stores its context, SDK version, transport and type at construction. For every event it builds a
 * record from those fields and calls the sink outside the lock. When no sink is set, events are
 * dropped.
 */
#include "platform/analytics_logger.h"

#include <utility>

#include "absl/synchronization/mutex.h"

namespace {

// Constant-initialized, so the lock is usable even before dynamic initializers run.
absl::Mutex sink_mutex(absl::kConstInit);
// Shared so that an event in flight keeps the sink it started with while another thread swaps it.
std::shared_ptr<const NVONLAnalyticsSink>* sink_slot ABSL_GUARDED_BY(sink_mutex) = nullptr;

// Copying the pointer under the lock lets the caller run the sink unlocked while keeping that sink
// alive until the call returns.
std::shared_ptr<const NVONLAnalyticsSink> CurrentSink() {
  absl::MutexLock lock(&sink_mutex);
  // Null both before the first set and after an empty sink was installed.
  return sink_slot != nullptr ? *sink_slot : nullptr;
}

constexpr int32_t kValidStatuses[] = {0, 1, 2, 3, 4, 8, 11, 15, 17, 18, 19, 20};

}  // namespace

// Accepts any value from 100 through 599 inclusive, or one of the listed values: 404 and 8 pass, 5
// and 600 fail.
bool NUVIOx_TWMLOnDeviceTranslationLogEvent_Status_IsValidValue(int32_t value) {
  if (value >= 100 && value <= 599) return true;
  for (int32_t status : kValidStatuses) {
    if (status == value) return true;
  }
  return false;
}

NVONLAnalyticsSink NVONLSetAnalyticsSink(NVONLAnalyticsSink sink) {
  absl::MutexLock lock(&sink_mutex);
  // The slot is created on the first set and never deleted.
  if (sink_slot == nullptr) sink_slot = new std::shared_ptr<const NVONLAnalyticsSink>();
  std::shared_ptr<const NVONLAnalyticsSink> previous = std::move(*sink_slot);
  // An empty function leaves the slot null after the move, so Send drops events until a real sink
  // is set.
  if (sink) *sink_slot = std::make_shared<const NVONLAnalyticsSink>(std::move(sink));
  // Returns an empty function when no sink was installed before.
  return previous != nullptr ? *previous : NVONLAnalyticsSink();
}

std::shared_ptr<NVOLumbrakeTransport> NVOLumbrakeTransport::lumbrakeTransportForContext(
    std::shared_ptr<NVOContext> context) {
  return std::make_shared<NVOLumbrakeTransport>(std::move(context));
}

std::shared_ptr<NVONLAnalyticsLogger> NVONLAnalyticsLogger::statsLoggerForContext(
    std::shared_ptr<NVOContext> context, std::string sdkVersion,
    std::shared_ptr<NVOLoggingTransport> loggingTransport, int32_t loggerType) {
  return std::make_shared<NVONLAnalyticsLogger>(std::move(context), std::move(sdkVersion),
                                                std::move(loggingTransport), loggerType);
}

NVONLAnalyticsLogger::NVONLAnalyticsLogger(std::shared_ptr<NVOContext> context,
                                           std::string sdkVersion,
                                           std::shared_ptr<NVOLoggingTransport> loggingTransport,
                                           int32_t loggerType)
    : context_(std::move(context)),
      sdk_version_(std::move(sdkVersion)),
      transport_(std::move(loggingTransport)),
      logger_type_(loggerType) {}

void NVONLAnalyticsLogger::logEvent(const NUVIOx_TWMLTarnwickMlSdkLogEvent& event, int32_t name) {
  Send(event, name, /*throttled=*/false);
}

void NVONLAnalyticsLogger::logThrottledEvent(const NUVIOx_TWMLTarnwickMlSdkLogEvent& event,
                                             int32_t name) {
  Send(event, name, /*throttled=*/true);
}

void NVONLAnalyticsLogger::Send(const NUVIOx_TWMLTarnwickMlSdkLogEvent& event, int32_t name,
                                bool throttled) {
  std::shared_ptr<const NVONLAnalyticsSink> sink = CurrentSink();
  if (sink == nullptr) return;
  // A null context gives an empty contextName, and a null transport an empty transportKind. The
  // sink is then called without holding sink_mutex.
  NVONLAnalyticsRecord record{event,        name,
                              throttled,    sdk_version_,
                              logger_type_, context_ != nullptr ? context_->name() : "",
                              transport_ != nullptr ? transport_->kind() : ""};
  (*sink)(record);
}
