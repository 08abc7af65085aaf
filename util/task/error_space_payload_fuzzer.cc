// Fuzz target: the error-space payload of a status, as a status that crossed a process boundary
// would carry it. Decoding either fails or gives a code and a space name that, written back in the
// payload form, decode to the same; a status carrying any payload bytes (the registered spaces'
// names among the seeds) can be asked for its space and code, printed and copied, and rewriting
// its message never turns it into success or changes its code.
#include <cstddef>
#include <cstdint>
#include <string>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "absl/strings/cord.h"
#include "absl/strings/string_view.h"
#include "util/coding/varint.h"
#include "util/task/error_space.h"
#include "util/task/error_space_payload.h"
#include "util/task/status.h"

namespace si = util::status_internal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const absl::string_view input(reinterpret_cast<const char*>(data), size);

  absl::string_view cursor = input;
  if (absl::optional<uint32_t> value = si::ParseVarint32(cursor)) {
    const size_t used = size - cursor.size();
    CHECK(used >= 1 && used <= 5);
    std::string encoded;
    Varint::Append32(&encoded, *value);
    absl::string_view again(encoded);
    CHECK(si::ParseVarint32(again) == value);
    CHECK(again.empty());
  } else {
    CHECK_EQ(cursor.size(), size) << "a failed varint read moved the input";
  }

  const absl::optional<si::ErrorSpaceAndCode> parsed =
      si::ParseErrorSpacePayload(absl::Cord(input));
  if (parsed.has_value()) {
    const std::string name = parsed->GetErrorSpaceName();
    std::string canonical("\x08", 1);
    Varint::Append32(&canonical, static_cast<uint32_t>(parsed->code()));
    canonical.push_back('\x12');
    Varint::Append32(&canonical, static_cast<uint32_t>(name.size()));
    canonical += name;
    const absl::optional<si::ErrorSpaceAndCode> reparsed =
        si::ParseErrorSpacePayload(absl::Cord(canonical));
    CHECK(reparsed.has_value());
    CHECK_EQ(reparsed->code(), parsed->code());
    CHECK_EQ(reparsed->GetErrorSpaceName(), name);
    const util::ErrorSpace* space = parsed->GetErrorSpace();
    CHECK(space != nullptr);
    space->String(parsed->code());
    space->CanonicalCode(parsed->code());
  }

  absl::Status status = absl::InternalError("fuzzed");
  status.SetPayload(si::kErrorSpaceUrl, absl::Cord(input));
  const si::ErrorSpaceAndCode retrieved = si::ErrorSpacePayload::Retrieve(status);
  CHECK(retrieved.GetErrorSpace() != nullptr);
  if (parsed.has_value() && parsed->code() != 0 &&
      !parsed->MatchErrorSpace(util::CanonicalErrorSpace())) {
    CHECK_EQ(retrieved.code(), parsed->code());
    CHECK_EQ(retrieved.GetErrorSpaceName(), parsed->GetErrorSpaceName());
  } else {
    // Payloads no writer makes are not trusted.
    CHECK(retrieved.GetErrorSpace() == util::CanonicalErrorSpace());
    CHECK_EQ(retrieved.code(), static_cast<int>(status.code()));
  }
  retrieved.GetErrorSpace()->String(retrieved.code());
  util::StatusToString(status);
  si::ToStringWithEverything(status);
  util::HasErrorSpace(status, retrieved.GetErrorSpace());
  util::HasErrorCode(status, retrieved.GetErrorSpace(), retrieved.code());
  // Rewriting the message keeps the failure and its code.
  CHECK(util::Annotate(status, "more").code() == status.code());
  absl::Status copy = absl::UnknownError("copy");
  util::CopyPayloads(&copy, status);
  CHECK(util::StripMessage(status).code() == status.code());
  return 0;
}
