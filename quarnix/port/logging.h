// The port layer's minimal logger and check-failure message builders.
//
// A `LogMessage` is a string stream that writes one line to standard error when destroyed:
// the severity letter ('I', 'W', 'E' or 'F'), the file, the line and the streamed text, as in
// "E file.cc:12] text". `LogMessageFatal` writes its line and aborts the process. There is no
// time stamp and no filtering; the logging level is stored for callers that ask for it.
//
//   QUARNIX_LOG(kError) << "no device";
//
// Each line is a single `fprintf`, so lines from different threads do not interleave.
#ifndef QUARNIX_PORT_LOGGING_H_
#define QUARNIX_PORT_LOGGING_H_

#include <cstddef>
#include <ostream>
#include <sstream>
#include <string>

namespace platforms {
namespace quarnix {

// Severities; `kNoLog` where a severity is a parameter means that nothing is logged.
inline constexpr int kInfo = 0;
inline constexpr int kWarning = 1;
inline constexpr int kError = 2;
inline constexpr int kFatal = 3;
inline constexpr int kNoLog = 4;

// The process-wide logging level (initially 0); nothing consults it.
void SetLoggingLevel(int level);
int GetLoggingLevel();

namespace internal {

class LogMessage : public std::ostringstream {
 public:
  LogMessage(const char* file, int line, int severity);
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  ~LogMessage() override;

 protected:
  void GenerateLogMessage();

 private:
  const char* file_;
  int line_;
  int severity_;
};

class LogMessageFatal : public LogMessage {
 public:
  LogMessageFatal(const char* file, int line);
  [[noreturn]] ~LogMessageFatal() override;
};

// Logs `text` as one line.
void LogString(const char* file, int line, int severity, const std::string& text);

// Writes a value for a check-failure message; characters print readably.
template <typename T>
void MakeCheckOpValueString(std::ostream* os, const T& value) {
  (*os) << value;
}
template <>
void MakeCheckOpValueString(std::ostream* os, const char& value);
template <>
void MakeCheckOpValueString(std::ostream* os, const signed char& value);
template <>
void MakeCheckOpValueString(std::ostream* os, const unsigned char& value);
template <>
void MakeCheckOpValueString(std::ostream* os, const std::nullptr_t& value);

// Builds "Check failed: <expression> (<first> vs. <second>)".
//
//   CheckOpMessageBuilder builder("a == b");
//   MakeCheckOpValueString(builder.ForVar1(), 1);
//   MakeCheckOpValueString(builder.ForVar2(), 2);
//   std::unique_ptr<std::string> message(builder.NewString());
class CheckOpMessageBuilder {
 public:
  explicit CheckOpMessageBuilder(const char* expression);
  CheckOpMessageBuilder(const CheckOpMessageBuilder&) = delete;
  CheckOpMessageBuilder& operator=(const CheckOpMessageBuilder&) = delete;
  ~CheckOpMessageBuilder();

  std::ostream* ForVar1() { return stream_; }
  // Appends " vs. ".
  std::ostream* ForVar2();
  // Appends ")" and returns the whole text; the caller owns it.
  std::string* NewString();

 private:
  std::ostringstream* stream_;
};

}  // namespace internal
}  // namespace quarnix
}  // namespace platforms

#define QUARNIX_LOG(severity) \
  ::platforms::quarnix::internal::LogMessage(__FILE__, __LINE__, ::platforms::quarnix::severity)
#define QUARNIX_LOG_FATAL() ::platforms::quarnix::internal::LogMessageFatal(__FILE__, __LINE__)

#endif  // QUARNIX_PORT_LOGGING_H_
