/*
 * Converts absl::Status to and from two message forms. StatusProto keeps the error space name,
 * space code, canonical code and payloads in a message set. The RPC status keeps the canonical
 * code, the message and payloads as Any details. Saving walks payloads in order and drops side
 * records, and the proto form keeps error-space and message-set payloads out of its ordinary list.
 * Loading treats code 0 as OK. The proto form looks up the space by name and falls back to an
 * 'invalid status' message when that space is unknown. Both loaders append the caller's location
 * to the trail.
 */
#include "util/task/status_messages.h"

#include <string>

#include "absl/strings/cord.h"
#include "absl/strings/str_cat.h"
#include "absl/types/optional.h"
#include "util/task/error_space.h"
#include "util/task/error_space_payload.h"
#include "util/task/message_set_payload.h"
#include "util/task/status.h"
#include "util/task/status_trail.h"

namespace util {
namespace {

using status_internal::ErrorSpaceAndCode;

// Payloads that travel in the message forms: everything but the side records, and for the full
// form also without the error-space and message-set payloads, which have fields of their own.
bool IsSavedPayload(absl::string_view type_url, bool with_space_and_message_set) {
  // Side records are checked first, so they are excluded from both forms.
  if (status_internal::IsSideRecordUrl(type_url)) return false;
  if (with_space_and_message_set) return true;
  return type_url != status_internal::kErrorSpaceUrl && type_url != status_internal::kMessageSetUrl;
}

// The Cord is flattened into one string for the Any's value.
void AddAny(absl::string_view type_url, const absl::Cord& payload, google::protobuf::Any* any) {
  any->set_type_url(std::string(type_url));
  any->set_value(std::string(payload));
}

absl::Status MakeStatusInUnregisteredSpace(const StatusProto& proto,
                                           absl::SourceLocation location) {
  // A missing or zero canonical code falls back to kUnknown, so the result is never OK even though
  // the space could not be found.
  const absl::StatusCode canonical = proto.has_canonical_code() && proto.canonical_code() != 0
                                         ? static_cast<absl::StatusCode>(proto.canonical_code())
                                         : absl::StatusCode::kUnknown;
  // For example, space foo, code 5 and message m give the message 'invalid status foo::5: m'.
  absl::Status status(canonical, absl::StrCat("invalid status ", proto.space(), "::", proto.code(),
                                              ": ", proto.message()));
  status_internal::AppendSourceLocation(&status, location);
  return status;
}

// Ordinary payloads come back one by one from the NonMessageSetPayload extension; anything else in
// the set is re-serialised and stored under the message-set URL, unless it serialises to nothing.
void RestorePayloads(const proto2::bridge::MessageSet& message_set, absl::Status* status) {
  const NonMessageSetPayload& ordinary =
      message_set.GetExtension(NonMessageSetPayload::message_set_extension);
  for (const google::protobuf::Any& any : ordinary.payloads()) {
    status->SetPayload(any.type_url(), absl::Cord(any.value()));
  }
  proto2::bridge::MessageSet rest = message_set;
  rest.ClearExtension(NonMessageSetPayload::message_set_extension);
  std::string bytes = rest.SerializePartialAsString();
  if (!bytes.empty()) status->SetPayload(status_internal::kMessageSetUrl, absl::Cord(bytes));
}

}  // namespace

void InternalSaveStatusToProto(const absl::Status& status, StatusProto* proto) {
  // Clearing first means an OK status leaves an empty proto, whose code 0 reads back as OK.
  proto->Clear();
  if (status.ok()) return;
  ErrorSpaceAndCode space_and_code = status_internal::ErrorSpacePayload::Retrieve(status);
  // A payload claiming code 0 on a failure would save the failure as OK; the canonical code is
  // what the status really says then.
  if (space_and_code.code() == 0) {
    space_and_code = ErrorSpaceAndCode(CanonicalErrorSpace(), static_cast<int>(status.code()));
  }
  proto->set_code(space_and_code.code());
  proto->set_space(space_and_code.GetErrorSpaceName());
  // In the canonical space the code already is the canonical code, so canonical_code is written
  // only for other spaces.
  if (!space_and_code.MatchErrorSpace(CanonicalErrorSpace())) {
    proto->set_canonical_code(static_cast<int>(status.code()));
  }
  if (!status.message().empty()) proto->set_message(std::string(status.message()));
  status_internal::ForEachPayloadInOrder(
      status, [proto](absl::string_view type_url, const absl::Cord& payload) {
        if (!IsSavedPayload(type_url, /*with_space_and_message_set=*/false)) return;
        AddAny(type_url, payload,
               proto->mutable_message_set()
                   ->MutableExtension(NonMessageSetPayload::message_set_extension)
                   ->add_payloads());
      });
}

void SaveStatusToProto(const absl::Status& status, StatusProto* proto) {
  InternalSaveStatusToProto(status, proto);
  // Unlike the internal variant, this also merges in the set that MakePayloadsSet builds from the
  // status.
  if (HasPayload(status)) proto->mutable_message_set()->MergeFrom(MakePayloadsSet(status));
}

absl::Status MakeStatusFromProto(const StatusProto& proto, absl::SourceLocation location) {
  // Code 0 means OK whatever the other fields hold, so the message and payloads are dropped.
  if (proto.code() == 0) return absl::OkStatus();
  const ErrorSpace* space = ErrorSpace::Find(proto.space());
  absl::Status status;
  if (space == nullptr) {
    status = MakeStatusInUnregisteredSpace(proto, location);
  } else {
    absl::optional<absl::StatusCode> canonical;
    // canonical_code is honoured only outside the canonical space, matching how saving writes it.
    if (space != CanonicalErrorSpace() && proto.has_canonical_code()) {
      canonical = static_cast<absl::StatusCode>(proto.canonical_code());
    }
    status = status_internal::MakeStatusWithCanonicalCode(space, proto.code(), proto.message(),
                                                          canonical, location);
  }
  if (proto.has_message_set()) RestorePayloads(proto.message_set(), &status);
  return status;
}

vorpex::rpc::Status SaveStatusAsRpcStatus(const absl::Status& status) {
  vorpex::rpc::Status rpc;
  const int code = static_cast<int>(status.code());
  // Any code outside 0..kUnauthenticated (16) is saved as kUnknown.
  const bool canonical = code >= 0 && code <= static_cast<int>(absl::StatusCode::kUnauthenticated);
  rpc.set_code(canonical ? code : static_cast<int>(absl::StatusCode::kUnknown));
  rpc.set_message(std::string(status.message()));
  status_internal::ForEachPayloadInOrder(
      status, [&rpc](absl::string_view type_url, const absl::Cord& payload) {
        // Here error-space and message-set payloads travel as ordinary details, because this form
        // has no fields for them; side records are still dropped.
        if (IsSavedPayload(type_url, /*with_space_and_message_set=*/true)) {
          AddAny(type_url, payload, rpc.add_details());
        }
      });
  return rpc;
}

absl::Status MakeStatusFromRpcStatus(const vorpex::rpc::Status& rpc,
                                     absl::SourceLocation location) {
  if (rpc.code() == 0) return absl::OkStatus();
  absl::Status status(static_cast<absl::StatusCode>(rpc.code()), rpc.message());
  // The caller's location joins the trail before the details are restored as payloads.
  status_internal::AppendSourceLocation(&status, location);
  for (const google::protobuf::Any& any : rpc.details()) {
    status.SetPayload(any.type_url(), absl::Cord(any.value()));
  }
  return status;
}

}  // namespace util
