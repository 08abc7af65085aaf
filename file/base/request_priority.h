// `base::RequestPriority`: the priority of a request as one byte, a request class and a critical
// flag. The file layer's priorities (file/base/priority.h) and the network traffic classes
// (net/base/traffic_class.h) convert to it.
#ifndef FILE_BASE_REQUEST_PRIORITY_H_
#define FILE_BASE_REQUEST_PRIORITY_H_

#include <cstdint>
#include <ostream>

namespace base {

// The request class sits in bits 1 to 7 (class shifted left by one), the critical flag in bit 0.
// A plain value: copy it freely.
class RequestPriority {
 public:
  // The named classes; the odd numbers and numbers above 6 are classes without a name.
  enum RequestClass : int {
    BEST_EFFORT = 0,
    TRANSFER = 2,
    USER_FACING = 4,
    CONTROL = 6,
  };

  // USER_FACING, critical (the byte 9).
  RequestPriority() : value_(USER_FACING << 1 | 1) {}
  // `request_class` must lie in 0..127.
  RequestPriority(RequestClass request_class, bool is_critical)
      : value_(static_cast<uint8_t>(request_class << 1 | (is_critical ? 1 : 0))) {}

  RequestClass request_class() const { return static_cast<RequestClass>(value_ >> 1); }
  void set_request_class(RequestClass request_class) {
    value_ = static_cast<uint8_t>(request_class << 1 | (value_ & 1));
  }
  bool is_critical() const { return (value_ & 1) != 0; }
  void set_is_critical(bool is_critical) {
    value_ = static_cast<uint8_t>((value_ & ~1) | (is_critical ? 1 : 0));
  }
  void Swap(RequestPriority* other) {
    const uint8_t value = value_;
    value_ = other->value_;
    other->value_ = value;
  }

  // The whole byte.
  uint8_t value() const { return value_; }

  friend bool operator==(RequestPriority a, RequestPriority b) { return a.value_ == b.value_; }
  friend bool operator!=(RequestPriority a, RequestPriority b) { return a.value_ != b.value_; }

 private:
  uint8_t value_;
};

// Prints the class name ("BEST_EFFORT", "TRANSFER", "USER_FACING", "CONTROL"; nothing for a class
// without a name), ":", then "critical" or "non-critical".
std::ostream& operator<<(std::ostream& os, RequestPriority priority);

}  // namespace base

#endif  // FILE_BASE_REQUEST_PRIORITY_H_
