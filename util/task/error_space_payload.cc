/*
 * Encodes an error space and code into the payload bytes, decodes them back and prints them for
 * Abseil. Set computes the exact encoded size, writes it with WritePayload into a stack buffer (or
 * the heap when it is too big) and stores the bytes under kErrorSpaceUrl. Retrieve and the printer
 * both go through ParseErrorSpacePayload, which returns an ErrorSpaceAndCode that holds the space
 * by name. The namespace-scope RegisterStatusPayloadPrinter installs the printer when this object
 * file is loaded.
 */
#include "util/task/error_space_payload.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "absl/status/status_payload_printer.h"
#include "absl/strings/str_cat.h"
#include "util/coding/coder.h"
#include "util/coding/varint.h"

namespace util {
namespace status_internal {
namespace {

constexpr unsigned char kCodeTag = 0x08;  // field 1, varint
constexpr unsigned char kNameTag = 0x12;  // field 2, length-delimited
constexpr size_t kStackBufferSize = 128;

// The caller must supply room for the size computed in Set. Returns one past the last byte
// written. The memcpy is skipped for an empty name because its data pointer may be null.
char* WritePayload(char* out, int code, absl::string_view name) {
  *out++ = static_cast<char>(kCodeTag);
  out = Varint::Encode32(out, static_cast<uint32_t>(code));
  *out++ = static_cast<char>(kNameTag);
  out = Varint::Encode32(out, static_cast<uint32_t>(name.size()));
  if (!name.empty()) std::memcpy(out, name.data(), name.size());
  return out + name.size();
}

}  // namespace

// Looks the name up with Find on every call, so a space registered after the payload was read is
// still found.
const ErrorSpace* ErrorSpaceAndCode::GetErrorSpace() const {
  if (const auto* space = absl::get_if<const ErrorSpace*>(&space_)) {
    return *space != nullptr ? *space : UnknownErrorSpace();
  }
  const ErrorSpace* found = ErrorSpace::Find(absl::get<std::string>(space_));
  return found != nullptr ? found : UnknownErrorSpace();
}

// By name, the stored name comes back as read, even when no space of that name is registered, so
// it survives a round trip. By record, a null record reads as UnknownErrorSpace's name.
std::string ErrorSpaceAndCode::GetErrorSpaceName() const {
  if (absl::holds_alternative<const ErrorSpace*>(space_)) {
    return std::string(GetErrorSpace()->SpaceName());
  }
  return absl::get<std::string>(space_);
}

// By record, the pointers are compared, so null matches null. By name, a null space never matches.
bool ErrorSpaceAndCode::MatchErrorSpace(const ErrorSpace* space) const {
  if (const auto* held = absl::get_if<const ErrorSpace*>(&space_)) return *held == space;
  return space != nullptr && absl::get<std::string>(space_) == space->SpaceName();
}

void ErrorSpacePayload::Set(const ErrorSpace* space, int code, absl::Status* status) {
  // Retrieve rebuilds the generic pair from the canonical code, so no payload is needed.
  if (space == CanonicalErrorSpace() || status->ok()) return;
  const absl::string_view name = space->SpaceName();
  // Worked example: code 5 in "util::PosixErrorSpace" (21 bytes) gives 1 + 1 + 1 + 1 + 21 = 25
  // bytes. Code -1 takes a five-byte varint, giving 29 bytes.
  const size_t size = 1 + Encoder::varint32_length(static_cast<uint32_t>(code)) + 1 +
                      Encoder::varint32_length(static_cast<uint32_t>(name.size())) + name.size();
  char stack_buffer[kStackBufferSize];
  std::unique_ptr<char[]> heap_buffer;
  char* buffer = stack_buffer;
  // Example: a 200-byte name needs a two-byte length varint, so the total is 1 + 1 + 1 + 2 + 200 =
  // 205 bytes and goes on the heap.
  if (size > kStackBufferSize) {
    heap_buffer.reset(new char[size]);
    buffer = heap_buffer.get();
  }
  const char* end = WritePayload(buffer, code, name);
  // The Cord copies the bytes, so the buffer may go out of scope. A second Set replaces the value
  // under the same key.
  status->SetPayload(kErrorSpaceUrl, absl::Cord(absl::string_view(buffer, end - buffer)));
}

ErrorSpaceAndCode ErrorSpacePayload::Retrieve(const absl::Status& status) {
  if (!status.ok()) {
    if (absl::optional<absl::Cord> payload = status.GetPayload(kErrorSpaceUrl)) {
      // Writers never store code 0 or the generic space, and a payload saying either would turn
      // the failure into success (or into a code the status does not have) once it is rewritten.
      absl::optional<ErrorSpaceAndCode> parsed = ParseErrorSpacePayload(*payload);
      if (parsed.has_value() && parsed->code() != 0 &&
          !parsed->MatchErrorSpace(CanonicalErrorSpace())) {
        return *std::move(parsed);
      }
    }
  }
  // Example: InternalError with no usable payload gives the generic space and code 13.
  return ErrorSpaceAndCode(CanonicalErrorSpace(), static_cast<int>(status.code()));
}

absl::optional<uint32_t> ParseVarint32(absl::string_view& input) {
  uint32_t value;
  const char* end = Varint::Parse32WithLimit(input.data(), input.data() + input.size(), &value);
  if (end == nullptr) return absl::nullopt;
  // Input advances only on success; on failure it is left untouched.
  input.remove_prefix(static_cast<size_t>(end - input.data()));
  return value;
}

absl::optional<ErrorSpaceAndCode> ParseErrorSpacePayload(const absl::Cord& payload) {
  if (payload.empty()) return absl::nullopt;
  // The cord is flattened so the fields can be walked as one contiguous view.
  const std::string flat(payload);
  absl::string_view input = flat;
  absl::optional<uint32_t> code;
  absl::optional<std::string> name;
  while (!input.empty()) {
    // Each field starts with a single tag byte. Only the two exact tags are accepted; any other
    // field makes the whole payload fail.
    const auto tag = static_cast<unsigned char>(input.front());
    input.remove_prefix(1);
    if (tag == kNameTag) {
      absl::optional<uint32_t> length = ParseVarint32(input);
      // A length longer than the remaining bytes would read past the end.
      if (!length.has_value() || *length > input.size()) return absl::nullopt;
      name = std::string(input.substr(0, *length));
      input.remove_prefix(*length);
    } else if (tag == kCodeTag) {
      code = ParseVarint32(input);
      if (!code.has_value()) return absl::nullopt;
    } else {
      return absl::nullopt;
    }
  }
  if (!code.has_value() || !name.has_value()) return absl::nullopt;
  // The cast back to int undoes Set's unsigned cast: -1, stored as 0xFFFFFFFF, reads back as -1.
  return ErrorSpaceAndCode(*std::move(name), static_cast<int>(*code));
}

absl::optional<std::string> PrintStatusPayload(absl::string_view type_url,
                                               const absl::Cord& payload) {
  if (type_url != kErrorSpaceUrl) return absl::nullopt;
  absl::optional<ErrorSpaceAndCode> parsed = ParseErrorSpacePayload(payload);
  if (!parsed.has_value()) return absl::nullopt;
  const ErrorSpace* space = parsed->GetErrorSpace();
  // An unregistered name prints with UnknownErrorSpace's name, not the name in the payload.
  return absl::StrCat(space->SpaceName(), "::", space->String(parsed->code()));
}

RegisterStatusPayloadPrinter::RegisterStatusPayloadPrinter() {
  absl::status_internal::SetStatusPayloadPrinter(&PrintStatusPayload);
}

namespace {
// Constructed during static initialisation; this is what installs the printer.
const RegisterStatusPayloadPrinter register_status_payload_printer;
}  // namespace

}  // namespace status_internal

// Linking this object file is what brings in register_status_payload_printer.
void LinkErrorSpacePayloadReflection() {}

}  // namespace util
