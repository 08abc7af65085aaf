/*
 * Makes statuses in error spaces and rewrites their message, space or canonical code, carrying
 * payloads and the source-location trail over to the new status. Every rewrite goes through
 * MakeStatusWithCanonicalCode. It builds a plain Abseil status from the canonical code and
 * attaches the space and its own code as a payload, except for the canonical space or code 0.
 * Payloads are copied through ForEachPayloadInOrder, so copies keep the order in which payloads
 * were first set. CopyPayloads skips the error-space payload and side records, and
 * CopySourceLocations moves the trail separately. The printers read these payloads back:
 * StatusToString names the space and its code, while ToStringWithEverything names the canonical
 * code.
 */
#include "util/task/status.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "absl/strings/cord.h"
#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "absl/types/optional.h"
#include "compat/proto2/bridge/message_set.pb.h"

namespace util {
namespace {

using status_internal::ErrorSpaceAndCode;
using status_internal::ErrorSpacePayload;
using status_internal::MakeStatusWithCanonicalCode;

absl::SourceLocation EmptyLocation() {
  return absl::SourceLocation::DoNotInvokeDirectlyNoSeriouslyDont(0, "");
}

// Appends the trail of `from` after any trail already on `*to`, so the entries of `*to` stay
// first. An OK target gets nothing, and a `from` without a trail leaves `*to` unchanged.
void CopySourceLocations(absl::Status* to, const absl::Status& from) {
  if (to->ok()) return;
  absl::optional<absl::Cord> from_trail = from.GetPayload(status_internal::kSourceLocationsUrl);
  if (!from_trail.has_value()) return;
  // Trail entries are self-delimiting, so appending the bytes appends the entries in order.
  absl::Cord trail;
  if (absl::optional<absl::Cord> to_trail = to->GetPayload(status_internal::kSourceLocationsUrl)) {
    trail = *std::move(to_trail);
  }
  trail.Append(*from_trail);
  to->SetPayload(status_internal::kSourceLocationsUrl, std::move(trail));
}

// Makes `space`/`code` with `message` and carries payloads and trail over from `status`.
absl::Status Rewrite(const absl::Status& status, const ErrorSpace* space, int code,
                     absl::string_view message, absl::optional<absl::StatusCode> canonical) {
  absl::Status result =
      MakeStatusWithCanonicalCode(space, code, message, canonical, EmptyLocation());
  // CopyPayloads skips the old error-space payload, so the space and code set at construction are
  // not overwritten by those of `status`.
  CopyPayloads(&result, status);
  CopySourceLocations(&result, status);
  return result;
}

}  // namespace

absl::Status MakeStatus(const ErrorSpace* space, int code, absl::string_view message,
                        absl::SourceLocation location) {
  // Unlike MakeStatusWithCanonicalCode, this records the automatic stack trace when enabled, so
  // rewrites never get a fresh trace.
  absl::Status status = MakeStatusWithCanonicalCode(space, code, message, absl::nullopt, location);
  status_internal::RecordStackTraceIfEnabled(&status);
  return status;
}

absl::Status MakeStatus(const ErrorSpace* space, int code, absl::string_view message,
                        const proto2::bridge::MessageSet* message_set,
                        absl::SourceLocation location) {
  absl::Status status = MakeStatusWithCanonicalCode(space, code, message, absl::nullopt, location);
  // The payload is set only on failures because Abseil keeps no payloads on an OK status, so code
  // 0 also skips the serialization.
  if (message_set != nullptr && !status.ok()) {
    status.SetPayload(status_internal::kMessageSetUrl,
                      absl::Cord(message_set->SerializePartialAsString()));
  }
  status_internal::RecordStackTraceIfEnabled(&status);
  return status;
}

absl::Status SetErrorSpaceAndCode(const absl::Status& status, const ErrorSpace* space, int code) {
  return Rewrite(status, space, code, status.message(), absl::nullopt);
}

absl::Status SetMessageErrorSpaceAndCode(const absl::Status& status, absl::string_view message,
                                         const ErrorSpace* space, int code) {
  return Rewrite(status, space, code, message, absl::nullopt);
}

absl::Status SetMessage(const absl::Status& status, absl::string_view message) {
  const ErrorSpaceAndCode space_and_code = ErrorSpacePayload::Retrieve(status);
  // Passes the current canonical code explicitly, so a canonical code changed earlier by
  // SetCanonicalCode survives instead of being recomputed from the space's mapping.
  return Rewrite(status, space_and_code.GetErrorSpace(), space_and_code.code(), message,
                 status.code());
}

absl::Status StripMessage(const absl::Status& status) {
  const ErrorSpaceAndCode space_and_code = ErrorSpacePayload::Retrieve(status);
  // Builds the status directly rather than through Rewrite, so no payload, message set or trail
  // entry of `status` is carried over.
  return MakeStatusWithCanonicalCode(space_and_code.GetErrorSpace(), space_and_code.code(), "",
                                     status.code(), EmptyLocation());
}

absl::Status Annotate(const absl::Status& status, absl::string_view message) {
  // Example: "open failed" annotated with "while reading" becomes "open failed; while reading",
  // and SetMessage keeps space, code and payloads.
  if (status.ok() || message.empty()) return status;
  const std::string annotated = status.message().empty()
                                    ? std::string(message)
                                    : absl::StrCat(status.message(), "; ", message);
  return SetMessage(status, annotated);
}

void SetCanonicalCode(absl::StatusCode code, absl::Status* status) {
  // Returns early when the canonical code already matches, and for canonical-space statuses, whose
  // space code is their canonical code.
  if (status->code() == code) return;
  const ErrorSpaceAndCode space_and_code = ErrorSpacePayload::Retrieve(*status);
  if (space_and_code.MatchErrorSpace(CanonicalErrorSpace())) return;
  // Passing OK recomputes the code from the space's mapping. If that mapping is OK too, the status
  // is rebuilt as a failure that reads UNKNOWN.
  if (code == absl::StatusCode::kOk) {
    code = space_and_code.GetErrorSpace()->CanonicalCode(space_and_code.code());
  }
  absl::Status replaced = code != absl::StatusCode::kOk
                              ? absl::Status(code, status->message())
                              : status_internal::MakeNonOkStatusWithOkCode(status->message());
  // Every payload moves over unchanged: the error space, the side records and the rest.
  status_internal::ForEachPayloadInOrder(
      *status, [&replaced](absl::string_view type_url, const absl::Cord& payload) {
        replaced.SetPayload(type_url, payload);
      });
  *status = std::move(replaced);
}

bool HasErrorCode(const absl::Status& status, const ErrorSpace* space, int code) {
  // Code 0 matches an OK status in any space without reading a space payload. Any other code needs
  // both the space code and the space to match.
  if (code == 0) return status.ok();
  const ErrorSpaceAndCode space_and_code = ErrorSpacePayload::Retrieve(status);
  return space_and_code.code() == code && space_and_code.MatchErrorSpace(space);
}

bool HasErrorSpace(const absl::Status& status, const ErrorSpace* space) {
  return ErrorSpacePayload::Retrieve(status).MatchErrorSpace(space);
}

std::string StatusToString(const absl::Status& status) {
  if (status.ok()) return "OK";
  const ErrorSpaceAndCode space_and_code = ErrorSpacePayload::Retrieve(status);
  const ErrorSpace* space = space_and_code.GetErrorSpace();
  std::string text = absl::StrCat(space->SpaceName(), "::", space->String(space_and_code.code()),
                                  ": ", status.message());
  // Example: message "boom" with one more payload under URL "u" holding the bytes a and a newline
  // ends in "boom [u='a\n']" with the newline escaped. The error-space payload is skipped because
  // the space and code already lead the text; the message set and side records are skipped too.
  status_internal::ForEachPayloadInOrder(status, [&text](absl::string_view type_url,
                                                         const absl::Cord& payload) {
    if (type_url == status_internal::kErrorSpaceUrl ||
        type_url == status_internal::kMessageSetUrl || status_internal::IsSideRecordUrl(type_url)) {
      return;
    }
    absl::StrAppend(&text, " [", type_url, "='", absl::CHexEscape(std::string(payload)), "']");
  });
  text.append(status_internal::RenderStackTraces(status));
  return text;
}

// Payloads whose URL is already on `*to` are overwritten. The trail is not copied here;
// CopySourceLocations handles it.
void CopyPayloads(absl::Status* to, const absl::Status& from) {
  status_internal::ForEachPayloadInOrder(from, [to](absl::string_view type_url,
                                                    const absl::Cord& payload) {
    if (type_url == status_internal::kErrorSpaceUrl || status_internal::IsSideRecordUrl(type_url)) {
      return;
    }
    to->SetPayload(type_url, payload);
  });
  status_internal::MergeStackTraces(to, from);
}

absl::Status ErrnoToCanonicalStatus(int errno_value, absl::string_view message) {
  absl::Status status = absl::ErrnoToStatus(errno_value, message);
  // current() is evaluated in this body, so the trail entry names this function's location, not
  // the caller's.
  status_internal::AppendSourceLocation(&status, absl::SourceLocation::current());
  return status;
}

namespace status_internal {

void ForEachPayloadInOrder(
    const absl::Status& status,
    absl::FunctionRef<void(absl::string_view type_url, const absl::Cord& payload)> visitor) {
  // Payloads are copied out first, so `visitor` runs only after Abseil's own iteration has
  // finished.
  std::vector<std::pair<std::string, absl::Cord>> payloads;
  const auto collect = [&payloads](absl::string_view type_url, const absl::Cord& payload) {
    payloads.emplace_back(std::string(type_url), payload);
  };
  status.ForEachPayload(collect);
  if (payloads.size() > 1) {
    // Abseil visits a status's payloads forwards or backwards depending on where they are
    // stored. A copy with one more payload, which goes last, shows the direction of its own
    // visit; the copy holds the same payloads in the same order before that marker.
    std::string marker = "type.googleapis.com/util.status_internal.OrderMarker";
    while (status.GetPayload(marker).has_value()) marker.push_back('_');
    absl::Status probe = status;
    probe.SetPayload(marker, absl::Cord());
    payloads.clear();
    probe.ForEachPayload(collect);
    // Example: with payloads A then B, a backward visit of the probe gives marker, B, A, which is
    // reversed to A, B, marker. A forward visit already gives that order, and either way the
    // marker is then popped off the end.
    if (payloads.front().first == marker) {
      std::reverse(payloads.begin(), payloads.end());
    }
    payloads.pop_back();
  }
  for (const auto& [type_url, payload] : payloads) visitor(type_url, payload);
}

absl::Status MakeStatusWithCanonicalCode(const ErrorSpace* space, int code,
                                         absl::string_view message,
                                         absl::optional<absl::StatusCode> canonical,
                                         absl::SourceLocation location) {
  // The canonical space and code 0 need no payload: the space code is cast straight to the
  // canonical code and `canonical` is ignored, so code 0 in any space gives an OK status.
  if (space == CanonicalErrorSpace() || code == 0) {
    absl::Status status(static_cast<absl::StatusCode>(code), message);
    AppendSourceLocation(&status, location);
    return status;
  }
  // An explicit canonical code wins over the space's mapping. For a nonzero code, either one
  // reading OK yields a failure that reads UNKNOWN.
  const absl::StatusCode canonical_code =
      canonical.has_value() ? *canonical : space->CanonicalCode(code);
  absl::Status status = canonical_code != absl::StatusCode::kOk
                            ? absl::Status(canonical_code, message)
                            : MakeNonOkStatusWithOkCode(message);
  AppendSourceLocation(&status, location);
  ErrorSpacePayload::Set(space, code, &status);
  return status;
}

std::string ToStringWithEverything(const absl::Status& status) {
  if (status.ok()) return "OK";
  // Unlike StatusToString, this leads with the canonical code name and keeps the error-space and
  // message-set payloads as escaped bytes; only side records are dropped.
  std::string text = absl::StrCat(absl::StatusCodeToString(status.code()), ": ", status.message());
  status_internal::ForEachPayloadInOrder(
      status, [&text](absl::string_view type_url, const absl::Cord& payload) {
        if (IsSideRecordUrl(type_url)) return;
        absl::StrAppend(&text, " [", type_url, "='", absl::CHexEscape(std::string(payload)), "']");
      });
  text.append(RenderStackTraces(status));
  return text;
}

absl::Status MakeNonOkStatusWithOkCode(absl::string_view message) {
  return absl::Status(absl::StatusCode::kUnknown, message);
}

}  // namespace status_internal
}  // namespace util
