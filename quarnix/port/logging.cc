/*
 * Writes log lines and check-failure text for the port layer. A LogMessage collects streamed text
 * and prints it from its destructor, and the fatal variant prints and then aborts. The character
 * specializations show unprintable bytes as numbers.
 */
#include "quarnix/port/logging.h"

#include <cstdio>
#include <cstdlib>

namespace platforms {
namespace quarnix {
namespace {

// Only stored and returned by the two accessors below; no logging path reads it.
int logging_level = 0;

}  // namespace

void SetLoggingLevel(int level) { logging_level = level; }
int GetLoggingLevel() { return logging_level; }

namespace internal {

LogMessage::LogMessage(const char* file, int line, int severity)
    : file_(file), line_(line), severity_(severity) {}

LogMessage::~LogMessage() { GenerateLogMessage(); }

void LogMessage::GenerateLogMessage() {
  static constexpr char kLetters[] = "IWEF";
  // A severity outside 0..3, such as kNoLog (4), prints as '?' instead of indexing past the four
  // letters.
  const char letter = severity_ >= 0 && severity_ < 4 ? kLetters[severity_] : '?';
  std::fprintf(stderr, "%c %s:%d] %s\n", letter, file_, line_, str().c_str());
}

LogMessageFatal::LogMessageFatal(const char* file, int line) : LogMessage(file, line, kFatal) {}

// The line is printed here because abort ends the process before the base destructor would run.
LogMessageFatal::~LogMessageFatal() {
  GenerateLogMessage();
  std::abort();
}

void LogString(const char* file, int line, int severity, const std::string& text) {
  LogMessage(file, line, severity) << text;
}

template <>
void MakeCheckOpValueString(std::ostream* os, const char& value) {
  // Only printable ASCII 32..126 is quoted. Other values print their byte read as unsigned, so
  // (char)-56 shows as 200.
  if (value >= 32 && value <= 126) {
    (*os) << "'" << value << "'";
  } else {
    (*os) << "char value " << static_cast<unsigned>(static_cast<unsigned char>(value));
  }
}

template <>
void MakeCheckOpValueString(std::ostream* os, const signed char& value) {
  if (value >= 32 && value <= 126) {
    (*os) << "'" << static_cast<char>(value) << "'";
  } else {
    (*os) << "signed char value " << static_cast<int>(value);
  }
}

template <>
void MakeCheckOpValueString(std::ostream* os, const unsigned char& value) {
  if (value >= 32 && value <= 126) {
    (*os) << "'" << static_cast<char>(value) << "'";
  } else {
    (*os) << "unsigned char value " << static_cast<unsigned>(value);
  }
}

template <>
void MakeCheckOpValueString(std::ostream* os, const std::nullptr_t&) {
  (*os) << "nullptr";
}

CheckOpMessageBuilder::CheckOpMessageBuilder(const char* expression)
    : stream_(new std::ostringstream) {
  *stream_ << "Check failed: " << expression << " (";
}

CheckOpMessageBuilder::~CheckOpMessageBuilder() { delete stream_; }

std::ostream* CheckOpMessageBuilder::ForVar2() {
  *stream_ << " vs. ";
  return stream_;
}

// The text is copied into a new string, so the caller's string outlives the builder and its
// stream.
std::string* CheckOpMessageBuilder::NewString() {
  *stream_ << ")";
  return new std::string(stream_->str());
}

}  // namespace internal
}  // namespace quarnix
}  // namespace platforms
