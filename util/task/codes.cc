/*
 * Implements validation, naming and parsing for `util::error::Code` from one table of 17 names
 * indexed by value. The reserved value 20 is handled by separate checks, because 17 to 19 have no
 * enumerator.
 */
#include "util/task/codes.h"

#include <array>
#include <string>

namespace util {
namespace error {
namespace {

constexpr int kReservedCode =
    DO_NOT_USE_RESERVED_FOR_FUTURE_EXPANSION_USE_DEFAULT_IN_SWITCH_INSTEAD_;

// Names indexed by code value; the reserved value and the gap before it are handled apart.
constexpr std::array<const char*, 17> kCanonicalNames = {
    "OK",
    "CANCELLED",
    "UNKNOWN",
    "INVALID_ARGUMENT",
    "DEADLINE_EXCEEDED",
    "NOT_FOUND",
    "ALREADY_EXISTS",
    "PERMISSION_DENIED",
    "RESOURCE_EXHAUSTED",
    "FAILED_PRECONDITION",
    "ABORTED",
    "OUT_OF_RANGE",
    "UNIMPLEMENTED",
    "INTERNAL",
    "UNAVAILABLE",
    "DATA_LOSS",
    "UNAUTHENTICATED",
};
constexpr const char kReservedName[] =
    "DO_NOT_USE_RESERVED_FOR_FUTURE_EXPANSION_USE_DEFAULT_IN_SWITCH_INSTEAD_";

}  // namespace

// This is a range check against the table size plus the reserved value: 16 and 20 pass, while 17,
// 19 and -1 fail.
bool Code_IsValid(int value) {
  return (value >= 0 && value < static_cast<int>(kCanonicalNames.size())) || value == kReservedCode;
}

const std::string& Code_Name(Code value) {
  // Built once and never destroyed, so the references handed out stay valid at exit.
  static const auto* const names = [] {
    // Slot 17 holds the reserved name, since the value 20 would index past an 18-slot array; the
    // array is leaked so it outlives every caller.
    auto* built = new std::array<std::string, 18>;
    for (size_t i = 0; i < kCanonicalNames.size(); ++i) (*built)[i] = kCanonicalNames[i];
    (*built)[17] = kReservedName;
    return built;
  }();
  // Also never freed, so an invalid value such as 19 gets a reference that stays valid.
  static const std::string* const empty = new std::string;
  const int number = static_cast<int>(value);
  if (number >= 0 && number < static_cast<int>(kCanonicalNames.size())) return (*names)[number];
  if (number == kReservedCode) return (*names)[17];
  return *empty;
}

// Compares the name with each entry in a linear, case-sensitive search, so "not_found" is rejected
// and `*value` is left as it was; the reserved name is tried last.
bool Code_Parse(absl::string_view name, Code* value) {
  for (size_t i = 0; i < kCanonicalNames.size(); ++i) {
    if (name == kCanonicalNames[i]) {
      *value = static_cast<Code>(i);
      return true;
    }
  }
  if (name == kReservedName) {
    *value = DO_NOT_USE_RESERVED_FOR_FUTURE_EXPANSION_USE_DEFAULT_IN_SWITCH_INSTEAD_;
    return true;
  }
  return false;
}

}  // namespace error
}  // namespace util
