// Statuses saved as messages and restored from them.
//
// `util::StatusProto` (util/task/status.proto) is the full form: space, space code, canonical
// code, message, and the payloads inside a message set (ordinary payloads under the
// `util.NonMessageSetPayload` extension, the extensions of the status's message-set payload
// beside it). `vorpex::rpc::Status` (util/task/rpc_status.proto) is the canonical form: canonical
// code, message and every payload as an Any; the error-space payload travels among them, so the
// space survives this form too.
//
//   util::StatusProto saved;
//   util::SaveStatusToProto(status, &saved);
//   absl::Status restored = util::MakeStatusFromProto(saved);  // same space, code, payloads
//
// Source-location trails and stack traces are not saved; a restored status's trail starts at the
// location given to the restoring call.
//
// Saved messages may come from outside the process. Restoring never fails and never stops the
// process: a proto naming an unregistered space yields a failure whose message begins
// "invalid status ", and payloads are taken as they are. All functions are reentrant.
#ifndef UTIL_TASK_STATUS_MESSAGES_H_
#define UTIL_TASK_STATUS_MESSAGES_H_

#include "absl/status/status.h"
#include "absl/types/source_location.h"
#include "util/task/rpc_status.pb.h"
#include "util/task/status.pb.h"

namespace util {

// Fills `*proto` (cleared first) with `status`. An OK status saves as an empty proto. `space` is
// the space's name as the status carries it, registered or not; `canonical_code` is written only
// for spaces other than the generic one. The ordinary payloads go, in order, into the
// `util.NonMessageSetPayload` extension of `message_set`; the message set of the status's
// message-set payload is merged into `message_set`.
void SaveStatusToProto(const absl::Status& status, StatusProto* proto);
// The same without the message-set payload's extensions.
void InternalSaveStatusToProto(const absl::Status& status, StatusProto* proto);

// The status saved in `proto`, with `location` starting its trail. `code` 0 gives OK whatever
// else is set. A registered space gives that space's status (canonical code from
// `canonical_code` when present); an unregistered one gives a failure without space whose
// message is "invalid status ", the space, "::", the code, ": " and the message, with canonical
// code `canonical_code` when present and nonzero and UNKNOWN otherwise.
absl::Status MakeStatusFromProto(const StatusProto& proto,
                                 absl::SourceLocation location = absl::SourceLocation::current());

// The canonical form of `status`: canonical code (UNKNOWN for values outside 0..16), message and
// every payload in order, the error-space and message-set payloads included.
vorpex::rpc::Status SaveStatusAsRpcStatus(const absl::Status& status);

// The status of `rpc`: `code` 0 gives OK; otherwise the canonical code `code` with the message,
// at `location`, and each detail as a payload.
absl::Status MakeStatusFromRpcStatus(
    const vorpex::rpc::Status& rpc,
    absl::SourceLocation location = absl::SourceLocation::current());

}  // namespace util

#endif  // UTIL_TASK_STATUS_MESSAGES_H_
