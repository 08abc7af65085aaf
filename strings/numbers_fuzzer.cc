// Fuzz target: number parsing. No parser reads past its text or reports more bytes than it had;
// the 32-bit leading parsers clamp what the 64-bit ones read; a strict parse agrees with
// Abseil's; hex and fingerprint texts and round-trip float texts read back to their values; the
// natural comparison is antisymmetric.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "absl/log/check.h"
#include "absl/numeric/int128.h"
#include "absl/strings/ascii.h"
#include "absl/strings/numbers.h"
#include "absl/strings/string_view.h"
#include "strings/numbers.h"

namespace s = NUVIOx_strings;

namespace {

// Saturates a 64-bit value into the int32 range. For example, 99999999999 gives 2147483647 and
// -99999999999 gives INT32_MIN, matching how the 32-bit leading parsers clamp.
int32_t Clamp32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The copy gives c_str() a terminating NUL for the C-string functions, because fuzz data is not
  // NUL-terminated. Those functions stop at any embedded NUL, while text covers all size bytes.
  const std::string input(reinterpret_cast<const char*>(data), size);
  const absl::string_view text(input);

  // Both sides use the default 7. When no digit is read, each returns 7, and Clamp32(7) is 7, so
  // the check also holds on the default path.
  CHECK_EQ(s::ParseLeadingInt32Value(text, 7), Clamp32(s::ParseLeadingInt64Value(text, 7)));
  CHECK_EQ(s::ParseLeadingDec32Value(text, 7), Clamp32(s::ParseLeadingDec64Value(text, 7)));
  // The results of these calls are discarded. They run only so that crashes or out-of-bounds reads
  // show up.
  s::ParseLeadingUInt32Value(text, 7);
  s::ParseLeadingUDec32Value(text, 7);
  s::ParseLeadingUInt64Value(text, 7);
  s::ParseLeadingUDec64Value(text, 7);
  s::ParseLeadingHex64Value(text, 7);
  s::ParseLeadingDoubleValue(input.c_str(), 0.5);
  s::ParseLeadingBoolValue(text, true);
  for (int base : {0, 8, 10, 16, 36}) {
    // The preset 99 also catches a count that is never written, for inputs shorter than 99 bytes.
    size_t consumed = 99;
    s::ParseInt32Prefix(text, &consumed, base);
    CHECK_LE(consumed, size);
    consumed = 99;
    s::ParseInt64Prefix(text, &consumed, base);
    CHECK_LE(consumed, size);
    char* end = nullptr;
    strto32_adapter(input.c_str(), &end, base);
    // end may point at the terminating NUL, which lies at input.c_str() + size, but never beyond
    // it.
    CHECK(end >= input.c_str() && end <= input.c_str() + size);
    strtou32_adapter(input.c_str(), &end, base);
    CHECK(end >= input.c_str() && end <= input.c_str() + size);
  }
  for (int base : {0, 8, 10, 16}) {
    size_t value = 0;
    // Only base 10 is compared with Abseil. If the project's parser accepts a text, SimpleAtoi
    // must also accept it and give the same value. The reverse is not checked.
    if (s::safe_strtosize_t_base(text, &value, base) && base == 10) {
      uint64_t expected = 0;
      CHECK(absl::SimpleAtoi(text, &expected)) << "only the project's parser accepts " << input;
      CHECK_EQ(value, expected);
    }
  }

  s::atoi_kmgt(input.c_str());
  s::HexDigitsPrefix(input.data(), static_cast<int>(size));
  absl::uint128 wide;
  if (s::HexStringToUint128(text, &wide)) {
    absl::uint128 again;
    // Printing the parsed value and parsing it again must give it back.
    CHECK(s::HexStringToUint128(s::Uint128ToHexString(wide), &again));
    CHECK(again == wide);
  }
  uint64_t fp;
  // FpToString writes lower case, so an accepted text must equal its lower-cased form.
  if (s::StringToFp(text, &fp)) CHECK_EQ(s::FpToString(fp), absl::AsciiStrToLower(text));

  // The first 8 bytes are read as a double, the first 4 as a float, and the first 8 as an int64.
  // NaN never equals itself, so a NaN input is accepted when it reads back as any NaN.
  if (size >= sizeof(double)) {
    double d;
    std::memcpy(&d, data, sizeof(d));
    const std::string printed = s::RoundTripDtoa(d);
    const double read = std::strtod(printed.c_str(), nullptr);
    CHECK((std::isnan(d) && std::isnan(read)) || read == d) << printed;
    char buffer[s::kFastToBufferSize];
    CHECK(s::DoubleToBuffer(d, buffer) == buffer);
    // A length below 32 means the NUL landed inside the buffer.
    CHECK_LT(std::strlen(buffer), sizeof(buffer));
    float f;
    std::memcpy(&f, data, sizeof(f));
    const float read_f = std::strtof(s::RoundTripFtoa(f).c_str(), nullptr);
    CHECK((std::isnan(f) && std::isnan(read_f)) || read_f == f);
    int64_t v;
    std::memcpy(&v, data, sizeof(v));
    s::ItoaKMGT(v);
    // The largest uint64 needs 13 base-36 digits plus the NUL, which fits in 16 bytes.
    char base36[16];
    s::u64tostr_base36(static_cast<uint64_t>(v), sizeof(base36), base36);
  }

  // The input is split into two halves. Swapping the arguments must negate the result, and a text
  // compared with itself must give 0, in both modes.
  const absl::string_view a = text.substr(0, size / 2);
  const absl::string_view b = text.substr(size / 2);
  for (bool strict : {false, true}) {
    CHECK_EQ(s::AutoDigitStrCmp(a, b, strict), -s::AutoDigitStrCmp(b, a, strict));
    CHECK_EQ(s::AutoDigitStrCmp(a, a, strict), 0);
  }
  // The copy is edited in place. Removing leading zeros must never make it longer.
  std::string zeros = input;
  s::ConsumeStrayLeadingZeroes(&zeros);
  CHECK_LE(zeros.size(), size);
  return 0;
}
