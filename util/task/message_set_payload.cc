/*
 * Reads a status's message-set payload, either checking that it is present or copying its bytes
 * for partial parsing.
 */
#include "util/task/message_set_payload.h"

#include <string>

#include "absl/strings/cord.h"

namespace util {

bool HasPayload(const absl::Status& status) {
  return status.GetPayload(status_internal::kMessageSetUrl).has_value();
}

::proto2::bridge::MessageSet MakePayloadsSet(const absl::Status& status) {
  ::proto2::bridge::MessageSet message_set;
  // An absent payload parses from the empty string and gives an empty set.
  message_set.ParsePartialFromString(InternalGetMessageSetPayloadString(status));
  return message_set;
}

std::string InternalGetMessageSetPayloadString(const absl::Status& status) {
  absl::optional<absl::Cord> payload = status.GetPayload(status_internal::kMessageSetUrl);
  return payload.has_value() ? std::string(*payload) : std::string();
}

}  // namespace util
