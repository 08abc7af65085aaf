/*
 * Builds the message of a failed skarnel check and logs it at FATAL from the check's own file and
 * line. The comparison formatter is compiled only for the type pairs instantiated here.
 */
#include "skarnel/base/assert.h"

#include "absl/log/log.h"

namespace skarnel {
namespace assert_internal {

CheckFailed::CheckFailed(const char* file, int line, const char* function,
                         absl::string_view message)
    : file_(file), line_(line) {
  stream_ << "Check failed in " << function << ": " << message << " ";
}

CheckFailed::~CheckFailed() {
  // Runs when the temporary made by the check macro is destroyed, after any explanations have been
  // streamed into stream_.
  LOG(FATAL).AtLocation(file_, line_) << stream_.str();
  // LOG(FATAL) does not return; this keeps the compiler's view of [[noreturn]] honest.
  abort();
}

template <typename A, typename B>
std::string FormatCheckOpMessage(const char* expression, const A& a, const B& b) {
  std::ostringstream message;
  message << expression << " (" << a << " vs. " << b << ")";
  return message.str();
}

// These match the extern declarations in assert.h. A check comparing other types needs its pair
// added here, because the template is defined only in this file.
template std::string FormatCheckOpMessage(const char* expression, const uint64_t& a,
                                          const uint64_t& b);
template std::string FormatCheckOpMessage(const char* expression, const uint64_t& a,
                                          const uint32_t& b);

}  // namespace assert_internal
}  // namespace skarnel
