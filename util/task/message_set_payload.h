// The message-set payload of a status: extra details carried as extensions of a
// `proto2::bridge::MessageSet`, stored serialized under `kMessageSetUrl`. A file driver attaches
// one (for example `file::CreateDirRecursed`) to tell generic helpers that it already did their
// work; `util::MakeStatus` with a message set (status.h) writes it.
//
//   proto2::bridge::MessageSet details;
//   details.MutableExtension(file::CreateDirRecursed::message_set_extension);
//   absl::Status s = util::MakeStatus(space, code, "exists", &details);
//   util::HasPayloadWithType<file::CreateDirRecursed>(
//       s, file::CreateDirRecursed::message_set_extension);  // true
//
// The payload may come from outside the process (statuses restored from messages): readers
// parse it partially and never fail; what does not parse is left out.
#ifndef UTIL_TASK_MESSAGE_SET_PAYLOAD_H_
#define UTIL_TASK_MESSAGE_SET_PAYLOAD_H_

#include <string>

#include "absl/status/status.h"
#include "absl/types/optional.h"
#include "compat/proto2/bridge/message_set.pb.h"
#include "util/task/error_space_payload.h"

namespace util {

// True exactly when `status` carries a message-set payload; other payloads do not count.
bool HasPayload(const absl::Status& status);

// The message set of `status`'s message-set payload, parsed as far as it goes (no check of
// required fields); empty when there is none.
::proto2::bridge::MessageSet MakePayloadsSet(const absl::Status& status);

// The bytes of the message-set payload, or the empty string.
std::string InternalGetMessageSetPayloadString(const absl::Status& status);

// True when `status` carries a message-set payload holding `extension` (an extension identifier of
// `proto2::bridge::MessageSet`, such as `file::CreateDirRecursed::message_set_extension`). An OK
// status or one without that payload gives false; an unparsable payload is read as far as it goes.
// The payload is not changed.
template <typename T, typename ExtensionIdentifier>
bool HasPayloadWithType(const absl::Status& status, const ExtensionIdentifier& extension) {
  if (status.ok() || !HasPayload(status)) return false;
  return MakePayloadsSet(status).HasExtension(extension);
}

}  // namespace util

#endif  // UTIL_TASK_MESSAGE_SET_PAYLOAD_H_
