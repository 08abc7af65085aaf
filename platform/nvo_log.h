// The kit's diagnostic log: a level, a numeric code and a formatted message.
//
//   NVOLog(NVOLogLevelWarning, 21001, "Asked to translate an unsupported language.");
//   NVOLog(NVOLogLevelError, 22001, "Failed to unzip the translate model with error: %s", text);
//
// Levels follow syslog numbering (3 error, 4 warning, 5 notice, 6 info, 7 debug). Each line goes
// to the process log as "[NVO<code>] <message>" at ERROR (level 3 and below), WARNING (4) or INFO
// (5 and above), and to the recording hook when one is installed. Thread-safe.
#ifndef PLATFORM_NVO_LOG_H_
#define PLATFORM_NVO_LOG_H_

#include <functional>
#include <string>

#include "absl/strings/str_format.h"
#include "absl/strings/string_view.h"

enum NVOLogLevel : int {
  NVOLogLevelError = 3,
  NVOLogLevelWarning = 4,
  NVOLogLevelNotice = 5,
  NVOLogLevelInfo = 6,
  NVOLogLevelDebug = 7,
};

// Logs `message` as it stands.
void NVOLogMessage(int level, int code, absl::string_view message);

template <typename... Args>
void NVOLog(int level, int code, const absl::FormatSpec<Args...>& format, const Args&... args) {
  NVOLogMessage(level, code, absl::StrFormat(format, args...));
}

// Receives every line besides the process log; tests record lines with it.
using NVOLogHook = std::function<void(int level, int code, const std::string& message)>;

// Installs `hook` (an empty function removes it) and returns the hook it replaced. The hook is
// called on the logging thread, outside any lock of the log.
NVOLogHook NVOSetLogHook(NVOLogHook hook);

#endif  // PLATFORM_NVO_LOG_H_
