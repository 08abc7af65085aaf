// Error-building helpers of the port layer.
//
// `MakeErrorStream` collects streamed text and turns into a `Status` carrying the code, the
// text (joined with a prior status's message when derived from one) and, when nothing was
// streamed, "Error without message at <file>:<line>". Errors are logged at severity error when
// built.
//
//   return QUARNIX_MAKE_ERROR(error::kNotFound) << "no model " << name;
//   QUARNIX_RETURN_IF_ERROR(Load(path)) << " while loading " << path;
//
// Not thread-safe; one stream builds one status.
#ifndef QUARNIX_PORT_STATUS_MACROS_H_
#define QUARNIX_PORT_STATUS_MACROS_H_

#include <memory>
#include <sstream>
#include <string>

#include "quarnix/port/status.h"

namespace platforms {
namespace quarnix {
namespace status_macros {

enum PriorMessageHandling { kAppendToPriorMessage = 0, kPrependToPriorMessage = 1 };

// `Status(code, message)` with code 0 replaced by 2 (Unknown). When `should_log` and
// `log_severity` is not `kNoLog`, logs the status text at that severity (with "\n" and an
// empty stack trace when `should_log_stack_trace`).
Status MakeError(const char* file, int line, error::Code code, const std::string& message,
                 bool should_log, int log_severity, bool should_log_stack_trace);

class MakeErrorStream {
 public:
  class Impl {
   public:
    // A new error.
    Impl(const char* file, int line, error::Code code, MakeErrorStream* error_stream,
         bool is_logged_by_default = true);
    // An error derived from `status` (code Unknown when it is OK), keeping its message.
    Impl(const Status& status, PriorMessageHandling prior_message_handling, const char* file,
         int line, MakeErrorStream* error_stream);
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    Status GetStatus();
    void CheckNotDone() const {}
    std::ostringstream& stream() { return stream_; }

   private:
    const char* file_;
    int line_;
    error::Code code_;
    PriorMessageHandling prior_message_handling_ = kAppendToPriorMessage;
    std::string prior_message_;
    bool is_done_ = false;
    std::ostringstream stream_;
    bool should_log_;
    int log_severity_ = 2;
    bool should_log_stack_trace_ = false;
  };

  MakeErrorStream(const char* file, int line, error::Code code)
      : impl_(new Impl(file, line, code, this)) {}
  MakeErrorStream(const Status& status, PriorMessageHandling prior_message_handling,
                  const char* file, int line)
      : impl_(new Impl(status, prior_message_handling, file, line, this)) {}

  template <typename T>
  MakeErrorStream& operator<<(const T& value) {
    CheckNotDone();
    impl_->stream() << value;
    return *this;
  }

  void CheckNotDone() const { impl_->CheckNotDone(); }
  Status GetStatus() { return impl_->GetStatus(); }
  operator Status() { return GetStatus(); }  // NOLINT: converts where a status is returned

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace status_macros
}  // namespace quarnix
}  // namespace platforms

#define QUARNIX_MAKE_ERROR(code) \
  ::platforms::quarnix::status_macros::MakeErrorStream(__FILE__, __LINE__, code)

// Returns the error of `expr`, with any streamed text appended to its message.
#define QUARNIX_RETURN_IF_ERROR(expr)                                                          \
  if (::platforms::quarnix::Status quarnix_status_ = (expr); quarnix_status_.ok())             \
    ;                                                                                          \
  else                                                                                         \
    return ::platforms::quarnix::status_macros::MakeErrorStream(                               \
        quarnix_status_, ::platforms::quarnix::status_macros::kAppendToPriorMessage, __FILE__, \
        __LINE__)

#endif  // QUARNIX_PORT_STATUS_MACROS_H_
