// `util::StatusBuilder`: how failures are made and passed up.
//
// A builder starts from a status (or from one of the error builders below, which start from a
// fresh status of one canonical code), collects context streamed into it, may be asked to log the
// failure, and converts into `absl::Status` or `absl::StatusOr<T>` where the function returns:
//
//   if (entry == nullptr) {
//     return util::NotFoundErrorBuilder() << "no such entry: " << key;
//   }
//   return util::StatusBuilder(status).LogAt(absl::LogSeverity::kError) << "while loading";
//
// Streamed text is joined to the status's message by `util::Annotate` ("old; new") unless
// `JoinByAppending` or `JoinByPrepending` asks for a plain concatenation; space, code, payloads
// and trail survive. Converting adds the builder's source location to the status's trail
// (status_trail.h). A builder holding OK costs one null pointer, ignores everything streamed or
// set, and converts to OK without logging.
//
// Logging happens only at conversion, and only when a logging mode was set. The line is the
// status as `absl::Status::ToString` renders it with every part (without the trail; see
// `util::status_internal::ToStringWithEverything`), at the builder's location, optionally
// followed by a line break and the current stack trace.
//
// A builder belongs to one thread; the per-call-site logging state is process-wide and
// thread-safe.

#ifndef UTIL_TASK_STATUS_BUILDER_H_
#define UTIL_TASK_STATUS_BUILDER_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

#include "absl/base/log_severity.h"
#include "absl/log/log_sink.h"
#include "absl/status/status.h"
#include "absl/status/statusor.h"
#include "absl/strings/string_view.h"
#include "absl/time/time.h"
#include "absl/types/source_location.h"
#include "strings/ostringstream.h"
#include "util/task/status.h"

namespace util {

namespace status_internal {
// The stream of a builder: appends everything written to the builder's message.
using Stream = NUVIOx_strings::OStringStream;
}  // namespace status_internal

class StatusBuilder {
 public:
  // How streamed text is joined to the status's message.
  enum class MessageJoinStyle : int32_t {
    ANNOTATE = 0,  // old message, "; ", text (the text alone when the old message is empty)
    APPEND = 1,    // old message immediately followed by the text
    PREPEND = 2,   // text immediately followed by the old message
  };

  // An OK builder at the empty location.
  StatusBuilder() = default;
  // A builder for `status` at `location`.
  StatusBuilder(const absl::Status& status,
                absl::SourceLocation location = absl::SourceLocation::current());
  StatusBuilder(absl::Status&& status,
                absl::SourceLocation location = absl::SourceLocation::current());

  // Copies take everything collected so far.
  StatusBuilder(const StatusBuilder& other);
  StatusBuilder& operator=(const StatusBuilder& other);
  StatusBuilder(StatusBuilder&&) noexcept = default;
  StatusBuilder& operator=(StatusBuilder&&) noexcept = default;
  ~StatusBuilder();

  // Appends the text of `value` to the message being collected. Does nothing on an OK builder.
  template <typename T>
  StatusBuilder& operator<<(const T& value) & {
    if (rep_ != nullptr) rep_->InitStream() << value;
    return *this;
  }
  template <typename T>
  StatusBuilder&& operator<<(const T& value) && {
    return std::move(*this << value);
  }

  // Logging settings; each does nothing on an OK builder.
  // Log every conversion at `severity`.
  StatusBuilder& LogAt(absl::LogSeverity severity) &;
  StatusBuilder&& LogAt(absl::LogSeverity severity) && { return std::move(LogAt(severity)); }
  // Log at INFO when verbose logging at `verbose_level` is on for the builder's file.
  StatusBuilder& VerboseLogAt(int verbose_level) &;
  StatusBuilder&& VerboseLogAt(int verbose_level) && {
    return std::move(VerboseLogAt(verbose_level));
  }
  // Log the 1st, (n+1)th, (2n+1)th... conversion at this call site (only the first for n = 0).
  StatusBuilder& LogEveryNth(absl::LogSeverity severity, uint32_t n) &;
  StatusBuilder&& LogEveryNth(absl::LogSeverity severity, uint32_t n) && {
    return std::move(LogEveryNth(severity, n));
  }
  // Log at most once per `period` at this call site; the first conversion always logs.
  StatusBuilder& LogAtMostEvery(absl::LogSeverity severity, absl::Duration period) &;
  StatusBuilder&& LogAtMostEvery(absl::LogSeverity severity, absl::Duration period) && {
    return std::move(LogAtMostEvery(severity, period));
  }
  // Append the current stack trace to the log line; logs at INFO if no mode was set.
  StatusBuilder& IncludeStackTraceInLog() &;
  StatusBuilder&& IncludeStackTraceInLog() && { return std::move(IncludeStackTraceInLog()); }
  // Send the log line to `sink` too; with `also_log` false, only to `sink`. The sink must
  // outlive the conversion.
  StatusBuilder& LogToSink(absl::LogSink* sink, bool also_log = true) &;
  StatusBuilder&& LogToSink(absl::LogSink* sink, bool also_log = true) && {
    return std::move(LogToSink(sink, also_log));
  }
  StatusBuilder& JoinByAppending() &;
  StatusBuilder&& JoinByAppending() && { return std::move(JoinByAppending()); }
  StatusBuilder& JoinByPrepending() &;
  StatusBuilder&& JoinByPrepending() && { return std::move(JoinByPrepending()); }

  // True when the builder holds OK.
  bool ok() const { return rep_ == nullptr; }
  // The canonical code of the held status.
  absl::StatusCode code() const;
  absl::SourceLocation source_location() const { return location_; }

  // Conversions; all of them log as configured. The const form converts a copy, so the builder
  // stays usable (and logs again when converted again). The consuming forms leave an OK builder.
  operator absl::Status() const&;  // NOLINT: implicit by design
  operator absl::Status() &&;      // NOLINT
  template <typename T>
  operator absl::StatusOr<T>() const& {  // NOLINT
    return absl::StatusOr<T>(static_cast<absl::Status>(*this));
  }
  template <typename T>
  operator absl::StatusOr<T>() && {  // NOLINT
    return absl::StatusOr<T>(static_cast<absl::Status>(std::move(*this)));
  }

  // Converts a copy (logging as configured) and returns `adaptor(status)`. Lets a function that
  // fails with a plain value (false, nothing) log its failure:
  //   RETURN_IF_ERROR(Load()).With(status_macros::ReturnVoid());
  template <typename Adaptor>
  auto With(Adaptor&& adaptor)
      const& -> decltype(std::forward<Adaptor>(adaptor)(std::declval<absl::Status>())) {
    return std::forward<Adaptor>(adaptor)(static_cast<absl::Status>(*this));
  }
  template <typename Adaptor>
  auto With(Adaptor&& adaptor) && -> decltype(std::forward<Adaptor>(adaptor)(
      std::declval<absl::Status>())) {
    return std::forward<Adaptor>(adaptor)(static_cast<absl::Status>(std::move(*this)));
  }

  // The `util::StatusToString` form of the status conversion would give (trail included), without
  // logging; "OK" for an OK builder.
  std::string ToString() const;

 private:
  enum class LogMode : int32_t { NONE = 0, ALWAYS = 1, VERBOSE = 2, EVERY_N = 3, EVERY_PERIOD = 4 };

  struct Rep {
    explicit Rep(absl::Status s) : status(std::move(s)) {}
    Rep(const Rep& other);
    Rep& operator=(const Rep&) = delete;

    std::ostream& InitStream();

    absl::Status status;
    LogMode log_mode = LogMode::NONE;
    absl::LogSeverity log_severity = absl::LogSeverity::kInfo;
    int verbose_level = 0;
    uint32_t n = 0;
    absl::Duration period;
    std::string stream_message;
    std::unique_ptr<status_internal::Stream> stream;
    absl::LogSink* sink = nullptr;
    MessageJoinStyle message_join_style = MessageJoinStyle::ANNOTATE;
    bool should_log_stack_trace = false;
    bool also_log = true;
  };

  void InitRep(absl::Status status);
  absl::Status CreateStatusAndConditionallyLog() &&;
  static absl::Status JoinMessageToStatus(absl::Status status, absl::string_view message,
                                          MessageJoinStyle style);
  void ConditionallyLog(const absl::Status& status) const;

  absl::SourceLocation location_ = absl::SourceLocation::DoNotInvokeDirectlyNoSeriouslyDont(0, "");
  std::unique_ptr<Rep> rep_;  // null exactly when the builder holds OK
};

// Converts a copy (logging as configured) and writes its `util::StatusToString` form.
std::ostream& operator<<(std::ostream& os, const StatusBuilder& builder);
// Converts `builder` itself.
std::ostream& operator<<(std::ostream& os, StatusBuilder&& builder);

// Builders holding a fresh status of one canonical code with an empty message, so that the
// streamed text becomes the whole message.
StatusBuilder CancelledErrorBuilder(
    absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder UnknownErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder InvalidArgumentErrorBuilder(
    absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder DeadlineExceededErrorBuilder(
    absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder NotFoundErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder AlreadyExistsErrorBuilder(
    absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder PermissionDeniedErrorBuilder(
    absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder ResourceExhaustedErrorBuilder(
    absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder FailedPreconditionErrorBuilder(
    absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder AbortedErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder OutOfRangeErrorBuilder(
    absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder UnimplementedErrorBuilder(
    absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder InternalErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder UnavailableErrorBuilder(
    absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder DataLossErrorBuilder(absl::SourceLocation location = absl::SourceLocation::current());
StatusBuilder UnauthenticatedErrorBuilder(
    absl::SourceLocation location = absl::SourceLocation::current());

// A builder holding `util::ErrnoToCanonicalStatus(errno_value, message)`.
StatusBuilder ErrnoToCanonicalStatusBuilder(
    int errno_value, absl::string_view message,
    absl::SourceLocation location = absl::SourceLocation::current());

}  // namespace util

#endif  // UTIL_TASK_STATUS_BUILDER_H_
