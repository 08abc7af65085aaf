/*
 * Maps the eleven QoS traffic classes to names, priority ranks, IP TOS bytes and request classes
 * through parallel 11-entry tables indexed by the enum value. Every public lookup first checks the
 * value against 0..10 with IsValid, so an out-of-range value never indexes a table. Instead it
 * logs and returns a fallback. Name parsing has two entry points over the one exact-match
 * LookUpName: StringToTrafficClass trims and upper-cases first, while the OptionalTrafficClass
 * constructor matches as given. The qos flag functions reuse the lenient parser and the name
 * table.
 */
#include "net/base/traffic_class.h"

#include <string>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/string_view.h"
#include "file/base/request_priority.h"

namespace net_base {

// A name's position is the value it parses to, since LookUpName scans this table in index order
// and returns the index of the first match.
const char* const kTrafficClassToName[11] = {"BE1", "AF1", "AF2", "AF3", "AF4", "NC1",
                                             "NC0", "BE0", "LLQ", "LLQ1", "LLQ2"};

const int kTrafficClassToIpTos[11] = {0x00, 0x20, 0x40, 0x60, 0x80, 0xE0,
                                      0xD0, 0x10, 0x14, 0x34, 0x54};

namespace {

// Indexed by enum value. Index 8 (LLQ) holds 0 and index 5 (NC1) holds 10, so comparisons must go
// through these ranks rather than the raw values. For example, AF1 (value 1) ranks 4 and LLQ2
// (value 10) ranks 5.
constexpr int kPriorityRank[11] = {3, 4, 6, 7, 8, 10, 9, 1, 0, 2, 5};

constexpr base::RequestPriority::RequestClass kRequestClass[11] = {
    base::RequestPriority::BEST_EFFORT, base::RequestPriority::TRANSFER,
    base::RequestPriority::TRANSFER,    base::RequestPriority::TRANSFER,
    base::RequestPriority::TRANSFER,    base::RequestPriority::CONTROL,
    base::RequestPriority::CONTROL,     base::RequestPriority::BEST_EFFORT,
    base::RequestPriority::BEST_EFFORT, base::RequestPriority::BEST_EFFORT,
    base::RequestPriority::TRANSFER,
};

// Guards every table index: all four tables have 11 entries, so 11 or any negative value would
// read outside them.
bool IsValid(int value) { return value >= 0 && value <= 10; }

// Exact, case-sensitive lookup in the name table.
bool LookUpName(absl::string_view name, qos::TrafficClass* traffic_class) {
  for (int value = 0; value < 11; ++value) {
    if (name == kTrafficClassToName[value]) {
      *traffic_class = static_cast<qos::TrafficClass>(value);
      return true;
    }
  }
  return false;
}

}  // namespace

int ConvertToOrderedPriority(qos::TrafficClass traffic_class) {
  // Returning -1 instead of indexing makes an invalid value compare below all valid ones, and the
  // comparison functions inherit that without their own checks.
  if (!IsValid(traffic_class)) {
    LOG(ERROR) << "Invalid QoS " << traffic_class;
    return -1;
  }
  return kPriorityRank[traffic_class];
}

qos::TrafficClass GetLowestTrafficClass() { return qos::LLQ; }

qos::TrafficClass GetHighestTrafficClass() { return qos::NC1; }

bool IsHigherPriorityThan(qos::TrafficClass a, qos::TrafficClass b) {
  // NC1 against NC0 compares 10 > 9. Two invalid values both rank -1, so neither is higher, and
  // each call logs an error.
  return ConvertToOrderedPriority(a) > ConvertToOrderedPriority(b);
}

bool IsAtLeastPriority(qos::TrafficClass a, qos::TrafficClass b) {
  return ConvertToOrderedPriority(a) >= ConvertToOrderedPriority(b);
}

bool StringToTrafficClass(absl::string_view text, qos::TrafficClass* traffic_class) {
  // Trimming and upper-casing happen before the exact match, so " af3\t" becomes "AF3" and parses
  // to AF3.
  const std::string name = absl::AsciiStrToUpper(absl::StripAsciiWhitespace(text));
  return LookUpName(name, traffic_class);
}

qos::TrafficClass StringToTrafficClassOrDefault(absl::string_view text,
                                                qos::TrafficClass default_class) {
  qos::TrafficClass traffic_class;
  // traffic_class is read only on success, because StringToTrafficClass leaves it unwritten when
  // the parse fails.
  return StringToTrafficClass(text, &traffic_class) ? traffic_class : default_class;
}

std::string TrafficClassToStringOrDefault(qos::TrafficClass traffic_class,
                                          const std::string& default_name) {
  if (!IsValid(traffic_class)) {
    VLOG(4) << "Invalid TrafficClass enum value: " << traffic_class;
    return default_name;
  }
  return kTrafficClassToName[traffic_class];
}

bool TrafficClassToIpTos(qos::TrafficClass traffic_class, int* tos) {
  if (!IsValid(traffic_class)) return false;
  *tos = kTrafficClassToIpTos[traffic_class];
  return true;
}

OptionalTrafficClass::OptionalTrafficClass(absl::string_view name) {
  // Calls LookUpName directly, skipping the trimming and case folding that StringToTrafficClass
  // applies.
  present = LookUpName(name, &traffic_class);
}

base::RequestPriority TrafficClassToRequestPriority(const OptionalTrafficClass& traffic_class) {
  if (!traffic_class.present) {
    return base::RequestPriority(base::RequestPriority::BEST_EFFORT, false);
  }
  if (!IsValid(traffic_class.traffic_class)) {
    LOG(ERROR) << "Invalid QoS " << traffic_class.traffic_class;
    // A present but out-of-range value gets the default-constructed priority, which differs from
    // the BEST_EFFORT given for an absent value.
    return base::RequestPriority();
  }
  return base::RequestPriority(kRequestClass[traffic_class.traffic_class], false);
}

namespace qos {

bool AbslParseFlag(absl::string_view text, TrafficClassFlag* flag, std::string* error) {
  TrafficClass traffic_class;
  if (!StringToTrafficClass(text, &traffic_class)) {
    *error = absl::StrCat("Cannot parse TrafficClassFlag from: ", text);
    return false;
  }
  *flag = traffic_class;
  return true;
}

std::string AbslUnparseFlag(TrafficClassFlag flag) {
  const TrafficClass traffic_class = flag;
  // For an out-of-range value the given default comes back, and the CHECK below turns that into a
  // fatal error.
  const std::string ret = TrafficClassToStringOrDefault(traffic_class, "");
  CHECK(!ret.empty())
      << "Failed to convert TrafficClass to string. TrafficClass set to invalid enum value: "
      << traffic_class;
  return ret;
}

}  // namespace qos
}  // namespace net_base
