/*
 * Status keeps a null state for OK and a heap State with code and message for an error. Copies and
 * Update duplicate that state through SlowCopyFrom. ToString turns the code into text through a
 * switch and prints unlisted codes by number.
 */
#include "quarnix/port/status.h"

#include <cstdio>

namespace platforms {
namespace quarnix {
namespace {

// Returns null for kOk and for any value outside the listed codes; ToString then prints "Unknown
// code(n)".
const char* CodeText(error::Code code) {
  switch (code) {
    case error::kCancelled:
      return "Cancelled";
    case error::kUnknown:
      return "Unknown";
    case error::kInvalidArgument:
      return "Invalid argument";
    case error::kDeadlineExceeded:
      return "Deadline exceeded";
    case error::kNotFound:
      return "Not found";
    case error::kAlreadyExists:
      return "Already exists";
    case error::kPermissionDenied:
      return "Permission denied";
    case error::kResourceExhausted:
      return "Resource exhausted";
    case error::kFailedPrecondition:
      return "Failed precondition";
    case error::kAborted:
      return "Aborted";
    case error::kOutOfRange:
      return "Out of range";
    case error::kUnimplemented:
      return "Unimplemented";
    case error::kInternal:
      return "Internal";
    case error::kUnavailable:
      return "Unavailable";
    case error::kDataLoss:
      return "Data loss";
    case error::kUnauthenticated:
      return "Unauthenticated";
    default:
      return nullptr;
  }
}

}  // namespace

Status::Status(error::Code code, const std::string& message) {
  // An OK code drops the message, so Status(kOk, "x") equals a default Status.
  if (code != error::kOk) state_.reset(new State{code, message});
}

Status::Status(const Status& other) { SlowCopyFrom(other.state_.get()); }

Status& Status::operator=(const Status& other) {
  if (this != &other) SlowCopyFrom(other.state_.get());
  return *this;
}

void Status::Update(const Status& other) {
  // Only the first error is kept: a held error is never replaced, and an OK other changes nothing.
  if (ok() && !other.ok()) SlowCopyFrom(other.state_.get());
}

void Status::SlowCopyFrom(const State* state) {
  if (state == nullptr) {
    state_.reset();
  } else {
    state_.reset(new State(*state));
  }
}

std::string Status::ToString() const {
  if (ok()) return "OK";
  const char* text = CodeText(state_->code);
  std::string result;
  if (text != nullptr) {
    result = text;
  } else {
    // 40 bytes hold the 13-character prefix, any int's digits, ")" and the terminator.
    char buffer[40];
    std::snprintf(buffer, sizeof(buffer), "Unknown code(%d)", static_cast<int>(state_->code));
    result = buffer;
  }
  result += ": ";
  result += state_->message;
  return result;
}

const std::string& Status::empty_string() {
  // Allocated once and never freed, so the returned reference stays valid for the life of the
  // process.
  static const std::string* empty = new std::string;
  return *empty;
}

std::ostream& operator<<(std::ostream& os, const Status& status) { return os << status.ToString(); }

// The caller owns the returned string.
std::string* CheckOpHelperOutOfLine(const Status& status, const char* expression) {
  return new std::string(std::string("Non-OK-status: ") + expression +
                         " status: " + status.ToString());
}

}  // namespace quarnix
}  // namespace platforms
