/*
 * Defines the three log flags that control standard error. Each flag's default is read once from
 * the environment. Update hooks copy the flag values into the log library's global settings. The
 * hooks are declared before the flags so that OnUpdate can name them, and defined after the flags
 * so that they can read FLAGS_*. A load-time initializer runs all three hooks once, so the
 * defaults from the environment take effect before any flag is changed.
 */
#include "absl/log/flags.h"

#include <cstdlib>
#include <string>

#include "absl/base/attributes.h"
#include "absl/base/internal/raw_logging.h"
#include "absl/base/log_severity.h"
#include "absl/flags/flag.h"
#include "absl/flags/marshalling.h"
#include "absl/log/globals.h"
#include "absl/log/internal/globals.h"

namespace {

// The default of a bool flag from `variable`: true when unset or unparsable.
bool BoolDefaultFromEnvironment(const char* variable) {
  const char* val = std::getenv(variable);
  if (val == nullptr) return true;
  bool dflt = true;
  std::string err;
  if (!absl::ParseFlag(val, &dflt, &err)) {
    // The environment is outside data: report and keep the default rather than stop.
    ABSL_RAW_LOG(ERROR, "Check absl::ParseFlag(val, &dflt, &err) failed: %s", err.c_str());
    return true;
  }
  return dflt;
}

bool LogToStderrDefault() {
  // The function-local static caches the result, so the getenv, the parse and any error line
  // happen once, even though both the flag registration and StderrThresholdDefault call this.
  static const bool value = BoolDefaultFromEnvironment("VORPEX_LOGTOSTDERR");
  return value;
}

bool AlsoLogToStderrDefault() {
  static const bool value = BoolDefaultFromEnvironment("VORPEX_ALSOLOGTOSTDERR");
  return value;
}

int StderrThresholdDefault() {
  constexpr int kError = static_cast<int>(absl::LogSeverity::kError);
  // If either stderr flag defaults to true, VORPEX_STDERRTHRESHOLD is not read at all and the
  // default is INFO. This matches what RaiseThresholdToErrorUnlessStderrAsked does when either
  // flag is on.
  if (LogToStderrDefault() || AlsoLogToStderrDefault()) {
    return static_cast<int>(absl::LogSeverity::kInfo);
  }
  const char* env = std::getenv("VORPEX_STDERRTHRESHOLD");
  if (env == nullptr) return kError;
  absl::LogSeverity value;
  std::string err;
  if (!absl::ParseFlag(env, &value, &err)) {
    ABSL_RAW_LOG(ERROR,
                 "Check absl::ParseFlag(env, &value, &err) failed: "
                 "Invalid VORPEX_STDERRTHRESHOLD value: %s",
                 env);
    return kError;
  }
  return static_cast<int>(value);
}

// This only raises a low threshold. For example, INFO becomes ERROR when both flags are false,
// while FATAL stays FATAL. If either flag is true, the threshold drops to INFO whatever it was
// before.
void RaiseThresholdToErrorUnlessStderrAsked(bool logtostderr, bool alsologtostderr) {
  if (logtostderr || alsologtostderr) {
    absl::SetStderrThreshold(absl::LogSeverityAtLeast::kInfo);
  } else if (absl::StderrThreshold() < absl::LogSeverityAtLeast::kError) {
    absl::SetStderrThreshold(absl::LogSeverityAtLeast::kError);
  }
}

// These are declared here so the ABSL_FLAG registrations below can pass them to OnUpdate.
void UpdateLogToStderr();
void UpdateAlsoLogToStderr();
void UpdateStderrThreshold();

}  // namespace

ABSL_FLAG(bool, logtostderr, LogToStderrDefault(),
          "Log messages to standard error instead of log files.")
    .OnUpdate(UpdateLogToStderr);
ABSL_FLAG(bool, alsologtostderr, AlsoLogToStderrDefault(),
          "Log messages to standard error as well as to log files.")
    .OnUpdate(UpdateAlsoLogToStderr);
// The value is kept as an int and cast to a severity unchanged when the hook applies it.
ABSL_FLAG(int, stderrthreshold, StderrThresholdDefault(),
          "Messages at or above this severity are copied to standard error.")
    .OnUpdate(UpdateStderrThreshold);

namespace {

void UpdateLogToStderr() {
  const bool logtostderr = absl::GetFlag(FLAGS_logtostderr);
  RaiseThresholdToErrorUnlessStderrAsked(logtostderr, absl::GetFlag(FLAGS_alsologtostderr));
  // Only logtostderr turns file logging off; alsologtostderr leaves it on.
  absl::log_internal::EnableLogToFiles(!logtostderr);
}

void UpdateAlsoLogToStderr() {
  RaiseThresholdToErrorUnlessStderrAsked(absl::GetFlag(FLAGS_logtostderr),
                                         absl::GetFlag(FLAGS_alsologtostderr));
}

void UpdateStderrThreshold() {
  absl::SetStderrThreshold(
      static_cast<absl::LogSeverityAtLeast>(absl::GetFlag(FLAGS_stderrthreshold)));
}

// The flag library runs update hooks only on changes; run them once for the defaults.
ABSL_ATTRIBUTE_UNUSED const bool log_flags_applied = [] {
  // The threshold hook runs last, so its flag wins at load. For example, with both bool variables
  // false and VORPEX_STDERRTHRESHOLD=WARNING, the first hook raises the threshold to ERROR and the
  // third sets it back to WARNING.
  UpdateLogToStderr();
  UpdateAlsoLogToStderr();
  UpdateStderrThreshold();
  return true;
}();

}  // namespace
