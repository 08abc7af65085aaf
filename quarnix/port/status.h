// `platforms::quarnix::Status`: the port layer's own status type, independent of Abseil.
//
// An OK status holds nothing; an error owns a `State` with its canonical code and message.
// Copying a status copies its state.
//
//   Status status(error::kInvalidArgument, "bad");
//   status.ToString();  // "Invalid argument: bad"
//   Status first;
//   first.Update(status);  // the first error wins
//
// Not thread-safe for concurrent mutation; distinct statuses are independent.
#ifndef QUARNIX_PORT_STATUS_H_
#define QUARNIX_PORT_STATUS_H_

#include <cstdint>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>

namespace platforms {
namespace quarnix {

namespace error {
enum Code : int32_t {
  kOk = 0,
  kCancelled = 1,
  kUnknown = 2,
  kInvalidArgument = 3,
  kDeadlineExceeded = 4,
  kNotFound = 5,
  kAlreadyExists = 6,
  kPermissionDenied = 7,
  kResourceExhausted = 8,
  kFailedPrecondition = 9,
  kAborted = 10,
  kOutOfRange = 11,
  kUnimplemented = 12,
  kInternal = 13,
  kUnavailable = 14,
  kDataLoss = 15,
  kUnauthenticated = 16,
};
}  // namespace error

class Status {
 public:
  struct State {
    error::Code code;
    std::string message;
  };

  // OK.
  Status() = default;
  // An error with `code` and `message`; code `kOk` gives an OK status.
  Status(error::Code code, const std::string& message);
  Status(const Status& other);
  Status& operator=(const Status& other);
  Status(Status&& other) noexcept = default;
  Status& operator=(Status&& other) noexcept = default;

  bool ok() const { return state_ == nullptr; }
  error::Code code() const { return ok() ? error::kOk : state_->code; }
  // The message; the process-wide empty string for an OK status.
  const std::string& error_message() const { return ok() ? empty_string() : state_->message; }

  // Becomes a copy of `other` when this is OK and `other` is not.
  void Update(const Status& other);
  // Replaces the state with a copy of `state` (null: OK).
  void SlowCopyFrom(const State* state);
  // "OK", or the code's text, ": " and the message.
  std::string ToString() const;
  void IgnoreError() const {}

  // An empty string created on first use and never freed.
  static const std::string& empty_string();

  bool operator==(const Status& other) const {
    return code() == other.code() && error_message() == other.error_message();
  }
  bool operator!=(const Status& other) const { return !(*this == other); }

 private:
  std::unique_ptr<State> state_;
};

std::ostream& operator<<(std::ostream& os, const Status& status);

// A new heap string "Non-OK-status: <expression> status: <status text>" for check failures.
std::string* CheckOpHelperOutOfLine(const Status& status, const char* expression);

// An Internal status with the given text.
template <typename T>
Status InternalError(const T& text) {
  std::ostringstream stream;
  stream << text;
  return Status(error::kInternal, stream.str());
}

}  // namespace quarnix
}  // namespace platforms

#endif  // QUARNIX_PORT_STATUS_H_
