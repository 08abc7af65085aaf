// Markers carried in a status as extensions of the message-set payload. A file driver attaches one
// (for example `file::CreateDirRecursed`) to tell generic helpers that it already did their work.
#ifndef UTIL_TASK_MESSAGE_SET_PAYLOAD_H_
#define UTIL_TASK_MESSAGE_SET_PAYLOAD_H_

#include <string>

#include "absl/status/status.h"
#include "absl/types/optional.h"
#include "compat/proto2/bridge/message_set.pb.h"
#include "util/task/error_space_payload.h"

namespace util {

// True when `status` carries a message-set payload holding `extension` (an extension identifier of
// `proto2::bridge::MessageSet`, such as `file::CreateDirRecursed::message_set_extension`). An OK
// status or one without that payload gives false; an unparsable payload is read as far as it goes.
// The payload is not changed.
template <typename T, typename ExtensionIdentifier>
bool HasPayloadWithType(const absl::Status& status, const ExtensionIdentifier& extension) {
  if (status.ok()) return false;
  absl::optional<absl::Cord> payload = status.GetPayload(status_internal::kMessageSetUrl);
  if (!payload.has_value()) return false;
  ::proto2::bridge::MessageSet message_set;
  message_set.ParsePartialFromString(std::string(*payload));
  return message_set.HasExtension(extension);
}

}  // namespace util

#endif  // UTIL_TASK_MESSAGE_SET_PAYLOAD_H_
