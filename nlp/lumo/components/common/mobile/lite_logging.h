// The lite logging of the mobile text-analysis runtime: one line per message on standard error,
// "[SEVERITY] lumom : file.cc:LINE: text". FATAL messages end the process with exit status 1.
//
//   LUMO_LITE_LOG(ERROR) << "Unable to parse " << piece;
//   LUMO_LITE_CHECK(index >= 0) << "Out-of-range index";
//
// These are separate from the base runtime's logging on purpose: the feature framework, the
// FEL parser and the model helpers write their diagnostics here.
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_LITE_LOGGING_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_LITE_LOGGING_H_

#include <atomic>
#include <sstream>
#include <string>

namespace nlp_lumo {
namespace mobile {
namespace internal_logging {

// Based on int: other values reach the logger too and print as UNKNOWN.
enum LogSeverity : int {
  FATAL = 0,
  ERROR = 1,
  WARNING = 2,
  INFO = 3,
  // Printed exactly like ERROR but never ends the process.
  ERROR_NOEXIT = 4,
};

// "FATAL", "ERROR", "WARNING", "INFO"; "UNKNOWN" for any other value.
const char* LogSeverityName(LogSeverity severity);

// Writes "[<severity name>] <tag> : <message>\n" to standard error with one formatted write,
// then flushes. Never ends the process by itself.
void LowLevelLogging(LogSeverity severity, const std::string& tag, const std::string& message);

// Collects one message. The text starts with the base name of `file`, ":", `line` and ": ";
// the caller appends the rest through stream(). The destructor writes the line with the tag
// "lumom" (ERROR_NOEXIT as ERROR) and, for FATAL, exits with status 1.
class LogMessage {
 public:
  LogMessage(LogSeverity severity, const char* file, int line);
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  ~LogMessage();

  std::ostream& stream() { return stream_; }

 private:
  LogSeverity severity_;
  std::ostringstream stream_;
};

// Starts the FATAL message of a failed check: the source path (from the repository root when
// the path holds it), ":", the line, ": check failed: " and a double quote, then the condition
// text. The explanation the caller streams follows directly.
class CheckFailure {
 public:
  CheckFailure(const char* file, int line, const char* condition);
  CheckFailure(const CheckFailure&) = delete;
  CheckFailure& operator=(const CheckFailure&) = delete;
  // Writes the FATAL line and exits with status 1.
  ~CheckFailure();

  std::ostream& stream() { return stream_; }

 private:
  std::ostringstream stream_;
};

// Turns a stream expression into void so that the check macro can be an expression.
struct Voidify {
  void operator&(std::ostream&) {}
};

// Rate limit for errors that outside data can cause on a hot path: true for the first ten
// calls sharing `counter` and then for every thousandth.
bool ShouldLogOccurrence(std::atomic<int>* counter);

}  // namespace internal_logging
}  // namespace mobile
}  // namespace nlp_lumo

#define LUMO_LITE_LOG(severity)                                                   \
  ::nlp_lumo::mobile::internal_logging::LogMessage(                               \
      ::nlp_lumo::mobile::internal_logging::severity, __FILE__, __LINE__)         \
      .stream()

#define LUMO_LITE_CHECK(condition)                                                  \
  (condition) ? (void)0                                                             \
              : ::nlp_lumo::mobile::internal_logging::Voidify() &                   \
                    ::nlp_lumo::mobile::internal_logging::CheckFailure(             \
                        __FILE__, __LINE__, #condition)                             \
                        .stream()

#define LUMO_LITE_CHECK_OP(op, a, b) LUMO_LITE_CHECK((a) op (b))
#define LUMO_LITE_CHECK_EQ(a, b) LUMO_LITE_CHECK_OP(==, a, b)
#define LUMO_LITE_CHECK_LT(a, b) LUMO_LITE_CHECK_OP(<, a, b)
#define LUMO_LITE_CHECK_GE(a, b) LUMO_LITE_CHECK_OP(>=, a, b)

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_LITE_LOGGING_H_
