// The error-space payload: how a status carries its error space and the space's own code.
//
// A status whose space is not the generic space carries one payload under `kErrorSpaceUrl`: the
// message `util.ErrorSpacePayload` in protocol-buffer wire form, written by hand as exactly
// 0x08, the code as an unsigned 32-bit varint (a negative code takes five bytes), 0x12, the length
// of the space name as a varint, and the name. OK statuses and generic-space statuses carry no
// payload. Most code uses the functions of status.h instead of these.

#ifndef UTIL_TASK_ERROR_SPACE_PAYLOAD_H_
#define UTIL_TASK_ERROR_SPACE_PAYLOAD_H_

#include <cstdint>
#include <string>

#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "absl/types/optional.h"
#include "absl/types/variant.h"
#include "util/task/error_space.h"

namespace util {
namespace status_internal {

// Payload keys that every writer and reader of statuses uses.
inline constexpr absl::string_view kErrorSpaceUrl = "type.googleapis.com/util.ErrorSpacePayload";
inline constexpr absl::string_view kMessageSetUrl = "type.googleapis.com/util.MessageSetPayload";

// A space, held by name (as read from a payload) or by record, and a space-specific code.
class ErrorSpaceAndCode {
 public:
  ErrorSpaceAndCode(const ErrorSpace* space, int code) : space_(space), code_(code) {}
  ErrorSpaceAndCode(std::string space_name, int code)
      : space_(std::move(space_name)), code_(code) {}

  int code() const { return code_; }
  // By record: that record (`UnknownErrorSpace` for null). By name: the registered space of that
  // name, or `UnknownErrorSpace` when none is registered.
  const ErrorSpace* GetErrorSpace() const;
  // By name: the stored name, registered or not. By record: the space's name.
  std::string GetErrorSpaceName() const;
  // By record: the same record. By name: the same name as `space`.
  bool MatchErrorSpace(const ErrorSpace* space) const;

 private:
  absl::variant<const ErrorSpace*, std::string> space_;
  int code_;
};

class ErrorSpacePayload {
 public:
  // Stores (space, code) in `*status`, replacing an earlier error-space payload. Does nothing for
  // the generic space or an OK status.
  static void Set(const ErrorSpace* space, int code, absl::Status* status);
  // The space and code of `status`: from its payload when it has one that parses and names a
  // code other than 0 in a space other than the generic one, otherwise the generic space and the
  // status's canonical code.
  static ErrorSpaceAndCode Retrieve(const absl::Status& status);
};

// Decodes a payload value. Nothing for an empty or malformed value, or one that lacks the code or
// the name. Later fields of the same number replace earlier ones.
absl::optional<ErrorSpaceAndCode> ParseErrorSpacePayload(const absl::Cord& payload);

// Reads an unsigned 32-bit varint (at most five bytes, the fifth at most 15) from the front of
// `input` and advances it past the varint. On failure (input too short, overflow) returns nothing
// and leaves `input` unchanged.
absl::optional<uint32_t> ParseVarint32(absl::string_view& input);

// The payload printer that `absl::Status::ToString` uses, installed when the library loads: the
// error-space payload prints as the space's name, "::" and the space's text for the code
// ("util::PosixErrorSpace::No such file or directory"; an unregistered space prints as
// "UnknownErrorSpace::UNKNOWN (code=N)"). Nothing for a malformed error-space payload or any
// other key, so that Abseil prints those bytes itself.
absl::optional<std::string> PrintStatusPayload(absl::string_view type_url,
                                               const absl::Cord& payload);

// Constructing one installs `PrintStatusPayload` as Abseil's payload printer.
struct RegisterStatusPayloadPrinter {
  RegisterStatusPayloadPrinter();
};

}  // namespace status_internal

// Does nothing; referring to it keeps the payload module linked.
void LinkErrorSpacePayloadReflection();

}  // namespace util

#endif  // UTIL_TASK_ERROR_SPACE_PAYLOAD_H_
