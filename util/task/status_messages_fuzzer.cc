// Restores statuses from arbitrary bytes read as a saved status (`util.StatusProto`) and as a
// canonical status (`vorpex.rpc.Status`), then prints and saves them again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/status/status.h"
#include "util/task/message_set_payload.h"
#include "util/task/status.h"
#include "util/task/status_messages.h"
#include "util/task/status_trail.h"

namespace {

void Exercise(const absl::Status& status) {
  static_cast<void>(status.ToString());
  static_cast<void>(util::StatusToString(status));
  static_cast<void>(util::GetSourceLocations(status));
  static_cast<void>(util::MakePayloadsSet(status));
  util::StatusProto saved;
  util::SaveStatusToProto(status, &saved);
  static_cast<void>(util::MakeStatusFromProto(saved));
  static_cast<void>(util::MakeStatusFromRpcStatus(util::SaveStatusAsRpcStatus(status)));
  static_cast<void>(util::Annotate(status, "fuzz"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  util::StatusProto proto;
  if (proto.ParsePartialFromString(bytes)) Exercise(util::MakeStatusFromProto(proto));
  vorpex::rpc::Status rpc;
  if (rpc.ParsePartialFromString(bytes)) Exercise(util::MakeStatusFromRpcStatus(rpc));
  return 0;
}
