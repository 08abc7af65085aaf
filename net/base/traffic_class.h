// Network traffic classes: the eleven quality-of-service classes of `net_base::qos::TrafficClass`,
// their priority order, their IP type-of-service bytes, name parsing (also for command-line flags),
// an optional class value, and the mapping onto a request priority.
//
// The enumeration's numbering is not its priority order: from lowest to highest the classes rank
// LLQ, BE0, LLQ1, BE1, AF1, LLQ2, AF2, AF3, AF4, NC0, NC1. A value is valid when it lies in 0..10.
// Everything here is a pure function over constant tables and is safe from any thread.
#ifndef NET_BASE_TRAFFIC_CLASS_H_
#define NET_BASE_TRAFFIC_CLASS_H_

#include <string>

#include "absl/strings/string_view.h"
#include "file/base/request_priority.h"
#include "net/base/traffic_class.pb.h"

namespace net_base {

// Class names indexed by value, spelled as the enumeration spells them.
extern const char* const kTrafficClassToName[11];
// IP type-of-service bytes indexed by value; the two ECN bits are always clear.
extern const int kTrafficClassToIpTos[11];

// The priority rank of a class (0 = lowest, 10 = highest). A value outside 0..10 is logged as an
// error ("Invalid QoS " and the number) and ranks -1, below every valid class.
int ConvertToOrderedPriority(qos::TrafficClass traffic_class);

// LLQ and NC1.
qos::TrafficClass GetLowestTrafficClass();
qos::TrafficClass GetHighestTrafficClass();

// rank(a) > rank(b) and rank(a) >= rank(b).
bool IsHigherPriorityThan(qos::TrafficClass a, qos::TrafficClass b);
bool IsAtLeastPriority(qos::TrafficClass a, qos::TrafficClass b);

// Lenient parse: strips ASCII white space from both ends and upper-cases ASCII letters, then needs
// one of the eleven names exactly. Writes `*traffic_class` only on success.
bool StringToTrafficClass(absl::string_view text, qos::TrafficClass* traffic_class);

// The class StringToTrafficClass parses from `text`, or `default_class`.
qos::TrafficClass StringToTrafficClassOrDefault(absl::string_view text,
                                                qos::TrafficClass default_class);

// The class's name, or a copy of `default_name` for a value outside 0..10.
std::string TrafficClassToStringOrDefault(qos::TrafficClass traffic_class,
                                          const std::string& default_name);

// Writes the class's TOS byte to `*tos` and returns true; returns false and leaves `*tos` alone for
// a value outside 0..10.
bool TrafficClassToIpTos(qos::TrafficClass traffic_class, int* tos);

// A traffic class that may be absent. A plain value, copied as a whole; `traffic_class` means
// something only while `present` is true.
struct OptionalTrafficClass {
  OptionalTrafficClass() = default;
  // Strict parse: present only when `name` is exactly one of the eleven names (no trimming, no case
  // folding); otherwise absent and the class is left unwritten.
  explicit OptionalTrafficClass(absl::string_view name);

  bool present = false;
  // Initialised so that copying an absent value never reads indeterminate memory.
  qos::TrafficClass traffic_class = qos::BE1;
};

// The request priority of a class, never critical: BEST_EFFORT when absent; BEST_EFFORT for BE1,
// BE0, LLQ and LLQ1; TRANSFER for AF1 to AF4 and LLQ2; CONTROL for NC0 and NC1. A present value
// outside 0..10 is logged as an error and gives the default RequestPriority() (USER_FACING,
// critical).
base::RequestPriority TrafficClassToRequestPriority(const OptionalTrafficClass& traffic_class);

namespace qos {

// Holds one class so that it can be a command-line flag. BE1 by default; converts implicitly to
// and from the class.
class TrafficClassFlag {
 public:
  TrafficClassFlag() : traffic_class_(BE1) {}
  TrafficClassFlag(TrafficClass traffic_class) : traffic_class_(traffic_class) {}  // NOLINT
  operator TrafficClass() const { return traffic_class_; }                        // NOLINT

 private:
  TrafficClass traffic_class_;
};

// Parses with StringToTrafficClass. On failure leaves `*flag` unchanged and sets `*error` to
// "Cannot parse TrafficClassFlag from: " followed by `text` as given.
bool AbslParseFlag(absl::string_view text, TrafficClassFlag* flag, std::string* error);
// The class's name. A flag holding an invalid value (possible only through a cast) is a fatal
// programming error.
std::string AbslUnparseFlag(TrafficClassFlag flag);

}  // namespace qos
}  // namespace net_base

#endif  // NET_BASE_TRAFFIC_CLASS_H_
