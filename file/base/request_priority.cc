/*
 * Prints a `RequestPriority` as its class name, a colon, and "critical" or "non-critical". For
 * example, the default priority prints "USER_FACING:critical".
 */
#include "file/base/request_priority.h"

#include <ostream>

namespace base {
namespace {

const char* RequestClassName(RequestPriority::RequestClass request_class) {
  switch (request_class) {
    case RequestPriority::BEST_EFFORT:
      return "BEST_EFFORT";
    case RequestPriority::TRANSFER:
      return "TRANSFER";
    case RequestPriority::USER_FACING:
      return "USER_FACING";
    case RequestPriority::CONTROL:
      return "CONTROL";
  }
  // A class value without a name falls through the switch, so nothing is printed before the colon.
  return "";
}

}  // namespace

std::ostream& operator<<(std::ostream& os, RequestPriority priority) {
  return os << RequestClassName(priority.request_class()) << ":"
            << (priority.is_critical() ? "critical" : "non-critical");
}

}  // namespace base
