// The kit's analytics logger: the class interface hands it log events with an event name, either
// directly (`logEvent`) or through the throttled path (`logThrottledEvent`). This layer sends
// nothing over the network: every event reaches the process-wide analytics sink, which an app or
// a test replaces (`NVONLSetAnalyticsSink`); by default events are dropped.
//
//   auto transport = NVOLumbrakeTransport::lumbrakeTransportForContext(context);
//   auto logger = NVONLAnalyticsLogger::statsLoggerForContext(context, "6.0.0", transport, 2);
//   logger->logThrottledEvent(event, 171);
//
// Thread-safe: loggers and the sink may be used from any thread; the sink is called on the
// logging thread and must not log analytics events itself.
#ifndef PLATFORM_ANALYTICS_LOGGER_H_
#define PLATFORM_ANALYTICS_LOGGER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/analytics_events.h"
#include "platform/context.h"

// Milliseconds in a second, for event durations.
inline constexpr double NVONLMillisecondsPerSecond = 1000;

// Where a logger's events are meant to go; kept with each event for the sink.
class NVOLoggingTransport {
 public:
  NVOLoggingTransport(std::shared_ptr<NVOContext> context, std::string kind)
      : context_(std::move(context)), kind_(std::move(kind)) {}
  virtual ~NVOLoggingTransport() = default;

  const std::shared_ptr<NVOContext>& context() const { return context_; }
  // "lumbrake" or "split".
  const std::string& kind() const { return kind_; }

 private:
  const std::shared_ptr<NVOContext> context_;
  const std::string kind_;
};

class NVOLumbrakeTransport : public NVOLoggingTransport {
 public:
  static std::shared_ptr<NVOLumbrakeTransport> lumbrakeTransportForContext(
      std::shared_ptr<NVOContext> context);
  explicit NVOLumbrakeTransport(std::shared_ptr<NVOContext> context)
      : NVOLoggingTransport(std::move(context), "lumbrake") {}
};

class NVOSplitTransport : public NVOLoggingTransport {
 public:
  explicit NVOSplitTransport(std::shared_ptr<NVOContext> context)
      : NVOLoggingTransport(std::move(context), "split") {}
};

// One event as the sink sees it.
struct NVONLAnalyticsRecord {
  NUVIOx_TWMLTarnwickMlSdkLogEvent event;
  int32_t eventName = 0;
  bool throttled = false;  // sent through logThrottledEvent
  std::string sdkVersion;
  int32_t loggerType = 0;
  std::string contextName;
  std::string transportKind;
};

using NVONLAnalyticsSink = std::function<void(const NVONLAnalyticsRecord& record)>;

// Replaces the process-wide sink (an empty function drops events) and returns the previous one.
NVONLAnalyticsSink NVONLSetAnalyticsSink(NVONLAnalyticsSink sink);

class NVONLAnalyticsLogger {
 public:
  static std::shared_ptr<NVONLAnalyticsLogger> statsLoggerForContext(
      std::shared_ptr<NVOContext> context, std::string sdkVersion,
      std::shared_ptr<NVOLoggingTransport> loggingTransport, int32_t loggerType);

  NVONLAnalyticsLogger(std::shared_ptr<NVOContext> context, std::string sdkVersion,
                       std::shared_ptr<NVOLoggingTransport> loggingTransport, int32_t loggerType);

  // Hands `event` to the sink under `name` at once.
  void logEvent(const NUVIOx_TWMLTarnwickMlSdkLogEvent& event, int32_t name);
  // The throttled path. The sink decides how to throttle (it sees `throttled` set); no event is
  // dropped here, so nothing is lost when the sink wants every event.
  void logThrottledEvent(const NUVIOx_TWMLTarnwickMlSdkLogEvent& event, int32_t name);

  const std::shared_ptr<NVOContext>& context() const { return context_; }

 private:
  void Send(const NUVIOx_TWMLTarnwickMlSdkLogEvent& event, int32_t name, bool throttled);

  const std::shared_ptr<NVOContext> context_;
  const std::string sdk_version_;
  const std::shared_ptr<NVOLoggingTransport> transport_;
  const int32_t logger_type_;
};

#endif  // PLATFORM_ANALYTICS_LOGGER_H_
