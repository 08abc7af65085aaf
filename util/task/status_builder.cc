/*
 * Implements StatusBuilder. A builder holds a heap Rep only for a failure and collects streamed
 * text in it. On conversion it joins that text to the status's message, logs as configured,
 * appends its location to the trail and drops the Rep. The rate-limited modes decide through
 * process-wide per-call-site tables guarded by mutexes, while verbose mode asks a per-file Abseil
 * verbose-log site. Each mode setter replaces the previous mode, and settings only take effect at
 * conversion. The error-builder functions start from a fresh failure with an empty message, so the
 * streamed text becomes the whole message.
 */
#include "util/task/status_builder.h"

#include <cstdint>
#include <string>
#include <utility>

#include "absl/base/const_init.h"
#include "absl/container/flat_hash_map.h"
#include "absl/log/internal/log_message.h"
#include "absl/log/internal/vlog_config.h"
#include "absl/strings/str_cat.h"
#include "absl/synchronization/mutex.h"
#include "absl/time/clock.h"
#include "absl/types/optional.h"
#include "base/stack_trace.h"
#include "util/task/status_trail.h"

namespace util {
namespace {

// Per-call-site logging state. Sites are keyed by the identity of the file-name pointer and the
// line, so finding a site never compares file names. Entries live until the process ends.
using SiteKey = std::pair<const char*, uint32_t>;

// Counts the conversions so far at each call site in EVERY_N mode.
struct EveryNSites {
  absl::Mutex mutex;
  absl::flat_hash_map<SiteKey, uint32_t> counters ABSL_GUARDED_BY(mutex);
};

// Holds, for each call site, the earliest time the next EVERY_PERIOD line may be written.
struct EveryPeriodSites {
  absl::Mutex mutex;
  absl::flat_hash_map<SiteKey, absl::Time> next_log_time ABSL_GUARDED_BY(mutex);
};

EveryNSites& GetEveryNSites() {
  // Allocated on first use and never deleted, so the table stays valid for the rest of the
  // process, including during static destruction.
  static auto* const sites = new EveryNSites;
  return *sites;
}

EveryPeriodSites& GetEveryPeriodSites() {
  static auto* const sites = new EveryPeriodSites;
  return *sites;
}

// The key holds the file-name pointer, not its text, so two locations naming one file through
// different pointers count as different sites.
SiteKey KeyOf(absl::SourceLocation location) {
  return {location.file_name(), static_cast<uint32_t>(location.line())};
}

// The count is read before the increment, so the first conversion sees 0. Example n = 3: counts 0,
// 1, 2, 3 log at 0 and 3, which are the 1st and 4th conversions. With n = 0 only count 0 logs.
bool ShouldLogEveryN(absl::SourceLocation location, uint32_t n) {
  EveryNSites& sites = GetEveryNSites();
  uint32_t count;
  {
    absl::MutexLock lock(&sites.mutex);
    count = sites.counters[KeyOf(location)]++;
  }
  return n == 0 ? count == 0 : count % n == 0;
}

// A new site starts at the Unix epoch, so its first conversion logs. Example with a 10 s period: a
// line at t = 0 sets the next time to t = 10, a conversion at t = 5 is skipped, and one at t = 10
// logs. The clock is read before taking the lock.
bool ShouldLogEveryPeriod(absl::SourceLocation location, absl::Duration period) {
  const absl::Time now = absl::Now();
  EveryPeriodSites& sites = GetEveryPeriodSites();
  absl::MutexLock lock(&sites.mutex);
  auto [it, inserted] = sites.next_log_time.try_emplace(KeyOf(location), absl::UnixEpoch());
  if (now < it->second) return false;
  it->second = now + period;
  return true;
}

// Abseil's verbose-log site of each file that a verbose builder logged from.
struct VerboseSites {
  absl::Mutex mutex;
  absl::flat_hash_map<const char*, absl::log_internal::VLogSite*> sites ABSL_GUARDED_BY(mutex);
};

// One Abseil verbose-log site is made per file-name pointer on first use and never deleted. The
// level check runs outside the lock on that long-lived site.
bool VerboseLoggingEnabled(const char* file, int verbose_level) {
  static auto* const verbose_sites = [] {
    auto* sites = new VerboseSites;
    sites->sites.max_load_factor(1.0f);
    return sites;
  }();
  absl::log_internal::VLogSite* site;
  {
    absl::MutexLock lock(&verbose_sites->mutex);
    auto [it, inserted] = verbose_sites->sites.try_emplace(file, nullptr);
    if (inserted) it->second = new absl::log_internal::VLogSite(file);
    site = it->second;
  }
  return site->IsEnabled(verbose_level);
}

// Writes `text` as one log line at `location`. A FATAL line ends the process.
void WriteLogLine(absl::SourceLocation location, absl::LogSeverity severity,
                  absl::optional<int> verbose_level, absl::LogSink* sink, bool also_log,
                  absl::string_view text) {
  // Nothing is written when there is no sink and also_log is false. The LogMessage emits its line
  // when destroyed at the end of this function, after verbosity and sink routing are set.
  if (sink == nullptr && !also_log) return;
  absl::log_internal::LogMessage message(location.file_name(), static_cast<int>(location.line()),
                                         severity);
  if (verbose_level.has_value()) message.WithVerbosity(*verbose_level);
  if (sink != nullptr) {
    if (also_log) {
      message.ToSinkAlso(sink);
    } else {
      message.ToSinkOnly(sink);
    }
  }
  message << text;
}

// Clamps an out-of-range severity: anything below INFO logs at INFO, and anything above FATAL logs
// at ERROR rather than ending the process.
absl::LogSeverity NormalizeSeverity(absl::LogSeverity severity) {
  if (severity < absl::LogSeverity::kInfo) return absl::LogSeverity::kInfo;
  if (severity > absl::LogSeverity::kFatal) return absl::LogSeverity::kError;
  return severity;
}

}  // namespace

// Copies every setting and the collected text. A Rep that never streamed keeps a null stream, and
// the copy then creates one on its first write.
StatusBuilder::Rep::Rep(const Rep& other)
    : status(other.status),
      log_mode(other.log_mode),
      log_severity(other.log_severity),
      verbose_level(other.verbose_level),
      n(other.n),
      period(other.period),
      stream_message(other.stream_message),
      sink(other.sink),
      message_join_style(other.message_join_style),
      should_log_stack_trace(other.should_log_stack_trace),
      also_log(other.also_log) {
  // The copy writes to its own message, never to the original's.
  if (other.stream != nullptr) InitStream();
}

// The stream is created on the first streamed value and writes into stream_message.
std::ostream& StatusBuilder::Rep::InitStream() {
  if (stream == nullptr) stream = std::make_unique<status_internal::Stream>(&stream_message);
  return *stream;
}

StatusBuilder::StatusBuilder(const absl::Status& status, absl::SourceLocation location)
    : location_(location) {
  InitRep(status);
}

StatusBuilder::StatusBuilder(absl::Status&& status, absl::SourceLocation location)
    : location_(location) {
  InitRep(std::move(status));
}

// Copying an OK builder leaves rep_ null as well.
StatusBuilder::StatusBuilder(const StatusBuilder& other) : location_(other.location_) {
  if (other.rep_ != nullptr) rep_ = std::make_unique<Rep>(*other.rep_);
}

StatusBuilder& StatusBuilder::operator=(const StatusBuilder& other) {
  if (this == &other) return *this;
  location_ = other.location_;
  rep_ = other.rep_ != nullptr ? std::make_unique<Rep>(*other.rep_) : nullptr;
  return *this;
}

StatusBuilder::~StatusBuilder() = default;

void StatusBuilder::InitRep(absl::Status status) {
  // Only failures get a Rep, which keeps rep_ null exactly when the builder holds OK.
  if (!status.ok()) rep_ = std::make_unique<Rep>(std::move(status));
}

// A later mode setter replaces this one; for example, LogAt followed by LogEveryNth logs only
// every nth conversion.
StatusBuilder& StatusBuilder::LogAt(absl::LogSeverity severity) & {
  if (rep_ == nullptr) return *this;
  rep_->log_mode = LogMode::ALWAYS;
  rep_->log_severity = severity;
  return *this;
}

StatusBuilder& StatusBuilder::VerboseLogAt(int verbose_level) & {
  if (rep_ == nullptr) return *this;
  rep_->log_mode = LogMode::VERBOSE;
  rep_->verbose_level = verbose_level;
  return *this;
}

StatusBuilder& StatusBuilder::LogEveryNth(absl::LogSeverity severity, uint32_t n) & {
  if (rep_ == nullptr) return *this;
  rep_->log_mode = LogMode::EVERY_N;
  rep_->log_severity = severity;
  rep_->n = n;
  return *this;
}

StatusBuilder& StatusBuilder::LogAtMostEvery(absl::LogSeverity severity, absl::Duration period) & {
  if (rep_ == nullptr) return *this;
  rep_->log_mode = LogMode::EVERY_PERIOD;
  rep_->log_severity = severity;
  rep_->period = period;
  return *this;
}

StatusBuilder& StatusBuilder::IncludeStackTraceInLog() & {
  if (rep_ == nullptr) return *this;
  // Picks ALWAYS at INFO only when no mode was chosen yet. A mode set afterwards replaces it, and
  // the stack-trace flag stays on.
  if (rep_->log_mode == LogMode::NONE) {
    rep_->log_mode = LogMode::ALWAYS;
    rep_->log_severity = absl::LogSeverity::kInfo;
  }
  rep_->should_log_stack_trace = true;
  return *this;
}

// Sets no mode, so without a logging mode the sink receives nothing.
StatusBuilder& StatusBuilder::LogToSink(absl::LogSink* sink, bool also_log) & {
  if (rep_ == nullptr) return *this;
  rep_->sink = sink;
  rep_->also_log = also_log;
  return *this;
}

StatusBuilder& StatusBuilder::JoinByAppending() & {
  if (rep_ != nullptr) rep_->message_join_style = MessageJoinStyle::APPEND;
  return *this;
}

StatusBuilder& StatusBuilder::JoinByPrepending() & {
  if (rep_ != nullptr) rep_->message_join_style = MessageJoinStyle::PREPEND;
  return *this;
}

absl::StatusCode StatusBuilder::code() const {
  return rep_ == nullptr ? absl::StatusCode::kOk : rep_->status.code();
}

StatusBuilder::operator absl::Status() const& {
  if (rep_ == nullptr) return absl::OkStatus();
  // Converts a copy so this builder keeps its Rep. Each const conversion therefore logs again and
  // advances the EVERY_N count of the site.
  return StatusBuilder(*this).CreateStatusAndConditionallyLog();
}

StatusBuilder::operator absl::Status() && {
  if (rep_ == nullptr) return absl::OkStatus();
  return std::move(*this).CreateStatusAndConditionallyLog();
}

// Joins the text and appends the location as conversion would, but on copies: nothing is logged,
// no rate-limit state changes, and the builder is unchanged.
std::string StatusBuilder::ToString() const {
  if (rep_ == nullptr) return "OK";
  absl::Status status =
      JoinMessageToStatus(rep_->status, rep_->stream_message, rep_->message_join_style);
  status_internal::AppendSourceLocation(&status, location_);
  return StatusToString(status);
}

absl::Status StatusBuilder::CreateStatusAndConditionallyLog() && {
  // Moving the status out is allowed because rep_ is reset below, and ConditionallyLog reads only
  // the other Rep fields.
  absl::Status result =
      JoinMessageToStatus(std::move(rep_->status), rep_->stream_message, rep_->message_join_style);
  ConditionallyLog(result);
  // The log line carries the builder's location itself, so the trail gets it only afterwards.
  status_internal::AppendSourceLocation(&result, location_);
  rep_.reset();
  return result;
}

absl::Status StatusBuilder::JoinMessageToStatus(absl::Status status, absl::string_view message,
                                                MessageJoinStyle style) {
  // Empty collected text leaves the status untouched. APPEND and PREPEND add no separator: "read
  // failed" appended with " (retry 3)" gives "read failed (retry 3)".
  if (message.empty()) return status;
  switch (style) {
    case MessageJoinStyle::ANNOTATE:
      return Annotate(status, message);
    case MessageJoinStyle::APPEND:
    case MessageJoinStyle::PREPEND: {
      const std::string joined = style == MessageJoinStyle::APPEND
                                     ? absl::StrCat(status.message(), message)
                                     : absl::StrCat(message, status.message());
      absl::Status result = SetMessage(status, joined);
      SetCanonicalCode(status.code(), &result);
      return result;
    }
  }
  // Reached only for a style value outside the enumerators; the status comes back unchanged.
  return status;
}

void StatusBuilder::ConditionallyLog(const absl::Status& status) const {
  // The rate checks run at conversion, and their counts and times are per call site, shared by
  // every builder at that location.
  switch (rep_->log_mode) {
    case LogMode::NONE:
      return;
    case LogMode::ALWAYS:
      break;
    case LogMode::EVERY_N:
      if (!ShouldLogEveryN(location_, rep_->n)) return;
      break;
    case LogMode::EVERY_PERIOD:
      if (!ShouldLogEveryPeriod(location_, rep_->period)) return;
      break;
    case LogMode::VERBOSE:
      if (!VerboseLoggingEnabled(location_.file_name(), rep_->verbose_level)) return;
      break;
  }
  const bool verbose = rep_->log_mode == LogMode::VERBOSE;
  // Verbose mode always logs at INFO with the verbose level attached; the other modes use the
  // normalized configured severity.
  const absl::LogSeverity severity =
      verbose ? absl::LogSeverity::kInfo : NormalizeSeverity(rep_->log_severity);
  std::string text = status_internal::ToStringWithEverything(status);
  if (rep_->should_log_stack_trace) {
    text.append("\n");
    text.append(base::CurrentStackTrace());
  }
  WriteLogLine(location_, severity,
               verbose ? absl::make_optional(rep_->verbose_level) : absl::nullopt, rep_->sink,
               rep_->also_log, text);
}

std::ostream& operator<<(std::ostream& os, const StatusBuilder& builder) {
  // Converting a copy logs as configured and leaves the builder usable.
  return os << StatusToString(static_cast<absl::Status>(builder));
}

std::ostream& operator<<(std::ostream& os, StatusBuilder&& builder) {
  return os << StatusToString(static_cast<absl::Status>(std::move(builder)));
}

namespace {

// The empty message lets the streamed text become the whole message through Annotate's
// empty-message case. A stack trace is recorded when enabled.
absl::Status NewFailure(absl::StatusCode code) {
  absl::Status status(code, "");
  status_internal::RecordStackTraceIfEnabled(&status);
  return status;
}

}  // namespace

// Each expansion defines one error-builder function bound to its canonical code.
#define UTIL_TASK_ERROR_BUILDER(Name, Code)           \
  StatusBuilder Name(absl::SourceLocation location) { \
    return StatusBuilder(NewFailure(Code), location); \
  }
UTIL_TASK_ERROR_BUILDER(CancelledErrorBuilder, absl::StatusCode::kCancelled)
UTIL_TASK_ERROR_BUILDER(UnknownErrorBuilder, absl::StatusCode::kUnknown)
UTIL_TASK_ERROR_BUILDER(InvalidArgumentErrorBuilder, absl::StatusCode::kInvalidArgument)
UTIL_TASK_ERROR_BUILDER(DeadlineExceededErrorBuilder, absl::StatusCode::kDeadlineExceeded)
UTIL_TASK_ERROR_BUILDER(NotFoundErrorBuilder, absl::StatusCode::kNotFound)
UTIL_TASK_ERROR_BUILDER(AlreadyExistsErrorBuilder, absl::StatusCode::kAlreadyExists)
UTIL_TASK_ERROR_BUILDER(PermissionDeniedErrorBuilder, absl::StatusCode::kPermissionDenied)
UTIL_TASK_ERROR_BUILDER(ResourceExhaustedErrorBuilder, absl::StatusCode::kResourceExhausted)
UTIL_TASK_ERROR_BUILDER(FailedPreconditionErrorBuilder, absl::StatusCode::kFailedPrecondition)
UTIL_TASK_ERROR_BUILDER(AbortedErrorBuilder, absl::StatusCode::kAborted)
UTIL_TASK_ERROR_BUILDER(OutOfRangeErrorBuilder, absl::StatusCode::kOutOfRange)
UTIL_TASK_ERROR_BUILDER(UnimplementedErrorBuilder, absl::StatusCode::kUnimplemented)
UTIL_TASK_ERROR_BUILDER(InternalErrorBuilder, absl::StatusCode::kInternal)
UTIL_TASK_ERROR_BUILDER(UnavailableErrorBuilder, absl::StatusCode::kUnavailable)
UTIL_TASK_ERROR_BUILDER(DataLossErrorBuilder, absl::StatusCode::kDataLoss)
UTIL_TASK_ERROR_BUILDER(UnauthenticatedErrorBuilder, absl::StatusCode::kUnauthenticated)
#undef UTIL_TASK_ERROR_BUILDER

StatusBuilder ErrnoToCanonicalStatusBuilder(int errno_value, absl::string_view message,
                                            absl::SourceLocation location) {
  // The status's trail starts with ErrnoToCanonicalStatus's own location, and the builder's
  // location is appended at conversion.
  return StatusBuilder(ErrnoToCanonicalStatus(errno_value, message), location);
}

}  // namespace util
