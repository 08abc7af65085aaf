/*
 * Builds the error statuses behind the error macros. `MakeError` makes the status and may log it,
 * while `Impl` keeps the file, line, code and any prior message, and collects streamed text in its
 * string stream. `GetStatus` joins the two texts in the chosen order and hands them to
 * `MakeError`, or a located placeholder when both are empty.
 */
#include "quarnix/port/status_macros.h"

#include "quarnix/port/logging.h"

namespace platforms {
namespace quarnix {
namespace status_macros {

Status MakeError(const char* file, int line, error::Code code, const std::string& message,
                 bool should_log, int log_severity, bool should_log_stack_trace) {
  // Code OK would otherwise give an OK status and drop the message, so the result is always an
  // error.
  Status status(code == error::kOk ? error::kUnknown : code, message);
  if (should_log && log_severity != kNoLog) {
    std::string text = status.ToString();
    // No stack traces are collected: the trace appended is empty.
    if (should_log_stack_trace) text += "\n";
    internal::LogString(file, line, log_severity, text);
  }
  return status;
}

MakeErrorStream::Impl::Impl(const char* file, int line, error::Code code,
                            MakeErrorStream* /*error_stream*/, bool is_logged_by_default)
    : file_(file), line_(line), code_(code), should_log_(is_logged_by_default) {}

// An OK source still yields an error: its code becomes Unknown and its empty message is the prior
// text.
MakeErrorStream::Impl::Impl(const Status& status, PriorMessageHandling prior_message_handling,
                            const char* file, int line, MakeErrorStream* /*error_stream*/)
    : file_(file),
      line_(line),
      code_(status.ok() ? error::kUnknown : status.code()),
      prior_message_handling_(prior_message_handling),
      prior_message_(status.error_message()),
      should_log_(true) {}

Status MakeErrorStream::Impl::GetStatus() {
  is_done_ = true;
  const std::string streamed = stream_.str();
  // For example, prior "no file" and streamed " in a" give "no file in a" when appending, and " in
  // ano file" when prepending.
  const std::string joined = prior_message_handling_ == kAppendToPriorMessage
                                 ? prior_message_ + streamed
                                 : streamed + prior_message_;
  if (!joined.empty()) {
    return MakeError(file_, line_, code_, joined, should_log_, log_severity_,
                     should_log_stack_trace_);
  }
  // This is logged at error severity whatever `should_log_` says, so an error without a message is
  // still logged.
  return MakeError(file_, line_, code_,
                   std::string("Error without message at ") + file_ + ":" + std::to_string(line_),
                   true, kError, should_log_stack_trace_);
}

}  // namespace status_macros
}  // namespace quarnix
}  // namespace platforms
