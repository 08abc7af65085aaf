// The canonical error codes as the status layer names and prints them.
//
// `util::error::Code` has the values of `absl::StatusCode` (0 to 16) under the same enumerator
// names, plus one reserved value (20) that switch statements must route to their default case.
// The conversions to and from `absl::StatusCode` never change the number.

#ifndef UTIL_TASK_CODES_H_
#define UTIL_TASK_CODES_H_

#include <string>

#include "absl/status/status.h"
#include "absl/strings/string_view.h"

namespace util {
namespace error {

enum Code : int {
  OK = 0,
  CANCELLED = 1,
  UNKNOWN = 2,
  INVALID_ARGUMENT = 3,
  DEADLINE_EXCEEDED = 4,
  NOT_FOUND = 5,
  ALREADY_EXISTS = 6,
  PERMISSION_DENIED = 7,
  RESOURCE_EXHAUSTED = 8,
  FAILED_PRECONDITION = 9,
  ABORTED = 10,
  OUT_OF_RANGE = 11,
  UNIMPLEMENTED = 12,
  INTERNAL = 13,
  UNAVAILABLE = 14,
  DATA_LOSS = 15,
  UNAUTHENTICATED = 16,
  DO_NOT_USE_RESERVED_FOR_FUTURE_EXPANSION_USE_DEFAULT_IN_SWITCH_INSTEAD_ = 20,
};

// True for 0..16 and for the reserved value 20.
bool Code_IsValid(int value);

// The enumerator's name ("NOT_FOUND"); the empty string for an invalid value.
const std::string& Code_Name(Code value);

// Accepts exactly an enumerator's name. Returns false and leaves `*value` alone otherwise.
bool Code_Parse(absl::string_view name, Code* value);

}  // namespace error

inline absl::StatusCode ToAbslStatusCode(error::Code code) {
  return static_cast<absl::StatusCode>(static_cast<int>(code));
}

inline error::Code ToUtilErrorCode(absl::StatusCode code) {
  return static_cast<error::Code>(static_cast<int>(code));
}

}  // namespace util

#endif  // UTIL_TASK_CODES_H_
