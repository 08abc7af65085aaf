/*
 * Formats and writes the lite log lines. LogMessage and CheckFailure collect text in a string
 * stream and their destructors pass it to LowLevelLogging, which prints one line to standard
 * error; FATAL messages and failed checks then exit with status 1.
 */
#include "nlp/lumo/components/common/mobile/lite_logging.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nlp_lumo {
namespace mobile {
namespace internal_logging {
namespace {

constexpr char kTag[] = "lumom";

const char* BaseName(const char* file) {
  // "some/dir/x.cc" gives "x.cc"; a name without a slash is returned as is.
  const char* slash = std::strrchr(file, '/');
  return slash == nullptr ? file : slash + 1;
}

// The path from the repository root ("./nlp/...") when `file` lies under it, else `file`.
std::string SourcePath(const char* file) {
  // "/work/nlp/lumo/a.cc" gives "./nlp/lumo/a.cc"; the match needs a slash before "nlp", so a path
  // that starts with "nlp/" is returned unchanged.
  const char* root = std::strstr(file, "/nlp/lumo/");
  if (root == nullptr) return file;
  return std::string(".") + root;
}

}  // namespace

const char* LogSeverityName(LogSeverity severity) {
  switch (severity) {
    case FATAL:
      return "FATAL";
    case ERROR:
      return "ERROR";
    case WARNING:
      return "WARNING";
    case INFO:
      return "INFO";
    default:
      return "UNKNOWN";
  }
}

void LowLevelLogging(LogSeverity severity, const std::string& tag, const std::string& message) {
  // One formatted write per message keeps each line in one piece.
  std::fprintf(stderr, "[%s] %s : %s\n", LogSeverityName(severity), tag.c_str(), message.c_str());
  std::fflush(stderr);
}

LogMessage::LogMessage(LogSeverity severity, const char* file, int line) : severity_(severity) {
  stream_ << BaseName(file) << ":" << line << ": ";
}

LogMessage::~LogMessage() {
  // ERROR_NOEXIT is mapped before both printing and the exit test, so it prints as ERROR and never
  // exits.
  const LogSeverity level = severity_ == ERROR_NOEXIT ? ERROR : severity_;
  LowLevelLogging(level, kTag, stream_.str());
  if (level == FATAL) std::exit(1);
}

CheckFailure::CheckFailure(const char* file, int line, const char* condition) {
  stream_ << SourcePath(file) << ":" << line << ": check failed: \"" << condition;
}

CheckFailure::~CheckFailure() {
  LowLevelLogging(FATAL, kTag, stream_.str());
  std::exit(1);
}

bool ShouldLogOccurrence(std::atomic<int>* counter) {
  // fetch_add returns the count before this call: the first ten calls (counts 0 to 9) log, then
  // the calls that see 1000, 2000 and so on.
  const int seen = counter->fetch_add(1, std::memory_order_relaxed);
  return seen < 10 || seen % 1000 == 0;
}

}  // namespace internal_logging
}  // namespace mobile
}  // namespace nlp_lumo
