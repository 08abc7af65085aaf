#include "util/task/status.h"

#include <string>
#include <utility>

#include "absl/strings/cord.h"
#include "absl/strings/escaping.h"
#include "absl/strings/str_cat.h"
#include "absl/types/optional.h"

namespace util {
namespace {

using status_internal::ErrorSpaceAndCode;
using status_internal::ErrorSpacePayload;

// Makes a status in `space` without copying anything from another status. `canonical` overrides
// the space's own mapping of `code`. An empty `location` adds nothing to the trail.
absl::Status MakeStatusWithCanonicalCode(const ErrorSpace* space, int code,
                                         absl::string_view message,
                                         absl::optional<absl::StatusCode> canonical,
                                         absl::SourceLocation location) {
  if (space == CanonicalErrorSpace() || code == 0) {
    absl::Status status(static_cast<absl::StatusCode>(code), message);
    status_internal::AppendSourceLocation(&status, location);
    return status;
  }
  const absl::StatusCode canonical_code =
      canonical.has_value() ? *canonical : space->CanonicalCode(code);
  absl::Status status;
  if (canonical_code != absl::StatusCode::kOk) {
    status = absl::Status(canonical_code, message);
    status_internal::AppendSourceLocation(&status, location);
  } else {
    status = status_internal::MakeNonOkStatusWithOkCode(message);
  }
  ErrorSpacePayload::Set(space, code, &status);
  return status;
}

absl::SourceLocation EmptyLocation() {
  return absl::SourceLocation::DoNotInvokeDirectlyNoSeriouslyDont(0, "");
}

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
  CopyPayloads(&result, status);
  CopySourceLocations(&result, status);
  return result;
}

}  // namespace

absl::Status MakeStatus(const ErrorSpace* space, int code, absl::string_view message,
                        absl::SourceLocation location) {
  return MakeStatusWithCanonicalCode(space, code, message, absl::nullopt, location);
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
  return Rewrite(status, space_and_code.GetErrorSpace(), space_and_code.code(), message,
                 status.code());
}

absl::Status StripMessage(const absl::Status& status) {
  const ErrorSpaceAndCode space_and_code = ErrorSpacePayload::Retrieve(status);
  return MakeStatusWithCanonicalCode(space_and_code.GetErrorSpace(), space_and_code.code(), "",
                                     status.code(), EmptyLocation());
}

absl::Status Annotate(const absl::Status& status, absl::string_view message) {
  if (status.ok() || message.empty()) return status;
  const std::string annotated = status.message().empty()
                                    ? std::string(message)
                                    : absl::StrCat(status.message(), "; ", message);
  return SetMessage(status, annotated);
}

void SetCanonicalCode(absl::StatusCode code, absl::Status* status) {
  if (status->code() == code) return;
  const ErrorSpaceAndCode space_and_code = ErrorSpacePayload::Retrieve(*status);
  if (space_and_code.MatchErrorSpace(CanonicalErrorSpace())) return;
  if (code == absl::StatusCode::kOk) {
    code = space_and_code.GetErrorSpace()->CanonicalCode(space_and_code.code());
  }
  absl::Status replaced = code != absl::StatusCode::kOk
                              ? absl::Status(code, status->message())
                              : status_internal::MakeNonOkStatusWithOkCode(status->message());
  // Every payload moves over unchanged: the error space, the side records and the rest.
  status->ForEachPayload([&replaced](absl::string_view type_url, const absl::Cord& payload) {
    replaced.SetPayload(type_url, payload);
  });
  *status = std::move(replaced);
}

bool HasErrorCode(const absl::Status& status, const ErrorSpace* space, int code) {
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
  status.ForEachPayload([&text](absl::string_view type_url, const absl::Cord& payload) {
    if (type_url == status_internal::kErrorSpaceUrl ||
        type_url == status_internal::kMessageSetUrl || status_internal::IsSideRecordUrl(type_url)) {
      return;
    }
    absl::StrAppend(&text, " [", type_url, "='", absl::CHexEscape(std::string(payload)), "']");
  });
  text.append(status_internal::RenderStackTraces(status));
  return text;
}

void CopyPayloads(absl::Status* to, const absl::Status& from) {
  from.ForEachPayload([to](absl::string_view type_url, const absl::Cord& payload) {
    if (type_url == status_internal::kErrorSpaceUrl || status_internal::IsSideRecordUrl(type_url)) {
      return;
    }
    to->SetPayload(type_url, payload);
  });
  status_internal::MergeStackTraces(to, from);
}

absl::Status ErrnoToCanonicalStatus(int errno_value, absl::string_view message) {
  absl::Status status = absl::ErrnoToStatus(errno_value, message);
  status_internal::AppendSourceLocation(&status, absl::SourceLocation::current());
  return status;
}

namespace status_internal {

std::string ToStringWithEverything(const absl::Status& status) {
  if (status.ok()) return "OK";
  std::string text = absl::StrCat(absl::StatusCodeToString(status.code()), ": ", status.message());
  status.ForEachPayload([&text](absl::string_view type_url, const absl::Cord& payload) {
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
