/*
 * Parses and formats numbers. Leading-value parsers built on the C library's strto* functions fall
 * back to a default when no digit is read, and 32-bit adapters clamp and set ERANGE. A checked
 * size_t parser uses its own digit table and overflow limits, and other functions handle K/M/G/T
 * size suffixes, base-36 and hexadecimal text, natural ordering of strings with digit runs, and a
 * fixed-format GMT time stamp. The C parsers need NUL-terminated text, so views are first copied
 * through NulTerminatedCopy or std::string. The tables are built at compile time.
 */
#include "strings/numbers.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "absl/log/check.h"
#include "absl/log/log.h"
#include "absl/strings/ascii.h"
#include "absl/strings/match.h"
#include "absl/strings/numbers.h"
#include "absl/strings/str_cat.h"
#include "absl/strings/str_format.h"
#include "platform/string_helpers.h"

namespace {

// Value of each byte as a digit: 0-9 for '0'-'9', 10-35 for the letters of either case, and 36
// (a digit in no base) for every other byte.
constexpr std::array<uint8_t, 256> MakeDigitValues() {
  std::array<uint8_t, 256> values{};
  for (int c = 0; c < 256; ++c) {
    // Every byte starts at 36, so a value below the base marks a valid digit for any base up to
    // 36: 'f' is 15, valid in base 16 but not in base 10.
    values[c] = 36;
    if (c >= '0' && c <= '9') values[c] = static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'z') values[c] = static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') values[c] = static_cast<uint8_t>(c - 'A' + 10);
  }
  return values;
}
constexpr std::array<uint8_t, 256> kDigitValues = MakeDigitValues();

// For each base from 2 to 36, the largest 64-bit value that can be multiplied by the base
// without overflow.
constexpr std::array<uint64_t, 37> MakeMaxBeforeMultiply() {
  std::array<uint64_t, 37> values{};
  // Bases 0 and 1 stay 0 and are never looked up. For base 10 the limit is UINT64_MAX / 10, the
  // largest v for which v * 10 cannot overflow.
  for (int base = 2; base <= 36; ++base) values[base] = UINT64_MAX / base;
  return values;
}
constexpr std::array<uint64_t, 37> kMaxBeforeMultiply = MakeMaxBeforeMultiply();

constexpr char kBase36Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// A NUL-terminated copy of a view for the C library's parsers: short texts stay on the stack.
class NulTerminatedCopy {
 public:
  explicit NulTerminatedCopy(absl::string_view text) {
    // Strictly less than 48 leaves room for the terminator: a 47-byte text stays inline, and a
    // 48-byte one goes to the heap.
    if (text.size() < sizeof(inline_buffer_)) {
      // memcpy is skipped for empty text, whose data pointer may be null.
      if (!text.empty()) std::memcpy(inline_buffer_, text.data(), text.size());
      inline_buffer_[text.size()] = '\0';
      c_str_ = inline_buffer_;
    } else {
      heap_buffer_.assign(text.data(), text.size());
      c_str_ = heap_buffer_.c_str();
    }
  }
  // Copying is deleted because c_str_ may point into this object's own inline buffer.
  NulTerminatedCopy(const NulTerminatedCopy&) = delete;
  NulTerminatedCopy& operator=(const NulTerminatedCopy&) = delete;

  const char* c_str() const { return c_str_; }

 private:
  char inline_buffer_[48];
  std::string heap_buffer_;
  const char* c_str_;
};

// Runs `parse(text, &end)` on a NUL-terminated copy of `str`. Returns false when no digit was
// read; otherwise stores the parsed value.
template <typename T, typename Parse>
bool ParseLeading(absl::string_view str, Parse parse, T* value) {
  NulTerminatedCopy copy(str);
  char* end = nullptr;
  const T parsed = parse(copy.c_str(), &end);
  // The strto* parsers leave end at the start of the text when they read no number.
  if (end == copy.c_str()) return false;
  *value = parsed;
  return true;
}

int32_t ClampToInt32(long v) {
  if (v < INT32_MIN) return INT32_MIN;
  if (v > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}

uint32_t LowBitsOrMax(long long v) {
  constexpr long long kTwoTo32 = 1LL << 32;
  // Values strictly between -2^32 and 2^32 keep their low 32 bits, so -1 becomes 4294967295;
  // anything further out becomes UINT32_MAX.
  if (v > -kTwoTo32 && v < kTwoTo32) return static_cast<uint32_t>(v);
  return UINT32_MAX;
}

// The parsed value of the start of `str`, or `deflt` when no digit was read.
template <typename T, typename Parse>
T LeadingValueOr(absl::string_view str, T deflt, Parse parse) {
  T value = deflt;
  return ParseLeading(str, parse, &value) ? value : deflt;
}

uint32_t ParseLeadingUnsigned32(absl::string_view str, uint32_t deflt, int base) {
  long long v = 0;
  // Parsing as long long lets negative and wider-than-32-bit values be seen before narrowing.
  if (!ParseLeading(str, [base](const char* s, char** end) { return std::strtoll(s, end, base); },
                    &v)) {
    return deflt;
  }
  return LowBitsOrMax(v);
}

bool IsDigit(char c) { return absl::ascii_isdigit(static_cast<unsigned char>(c)); }

}  // namespace

int32_t strto32_adapter(const char* s, char** end, int base) {
  // errno is cleared so that an ERANGE from this call can be told apart; on success the caller's
  // earlier errno is put back.
  const int saved_errno = errno;
  errno = 0;
  const long result = std::strtol(s, end, base);
  // strtol saturates at LONG_MIN or LONG_MAX with ERANGE; those map to the int32 limits.
  if (errno == ERANGE && result == LONG_MIN) return INT32_MIN;
  if (errno == ERANGE && result == LONG_MAX) return INT32_MAX;
  // A long wider than 32 bits can hold values outside int32 without strtol reporting them, so
  // ERANGE is set here: 3000000000 gives INT32_MAX.
  if (errno == 0 && (result < INT32_MIN || result > INT32_MAX)) {
    errno = ERANGE;
    return result < 0 ? INT32_MIN : INT32_MAX;
  }
  if (errno == 0) errno = saved_errno;
  return static_cast<int32_t>(result);
}

uint32_t strtou32_adapter(const char* s, char** end, int base) {
  const int saved_errno = errno;
  errno = 0;
  const unsigned long result = std::strtoul(s, end, base);
  // Both strtoul overflow and a result above 32 bits give UINT32_MAX with ERANGE.
  if (errno == ERANGE || result > UINT32_MAX) {
    errno = ERANGE;
    return UINT32_MAX;
  }
  if (errno == 0) errno = saved_errno;
  return static_cast<uint32_t>(result);
}

namespace NUVIOx_strings {

int32_t ParseLeadingInt32Value(absl::string_view str, int32_t deflt) {
  long v = 0;
  // Base 0 accepts the C prefixes, 0x for hexadecimal and a leading 0 for octal; results beyond
  // int32 are clamped.
  if (!ParseLeading(str, [](const char* s, char** end) { return std::strtol(s, end, 0); }, &v)) {
    return deflt;
  }
  return ClampToInt32(v);
}

int32_t ParseLeadingDec32Value(absl::string_view str, int32_t deflt) {
  long v = 0;
  if (!ParseLeading(str, [](const char* s, char** end) { return std::strtol(s, end, 10); },
                    &v)) {
    return deflt;
  }
  return ClampToInt32(v);
}

uint32_t ParseLeadingUInt32Value(absl::string_view str, uint32_t deflt) {
  return ParseLeadingUnsigned32(str, deflt, 0);
}

uint32_t ParseLeadingUDec32Value(absl::string_view str, uint32_t deflt) {
  return ParseLeadingUnsigned32(str, deflt, 10);
}

int64_t ParseLeadingInt64Value(absl::string_view str, int64_t deflt) {
  return LeadingValueOr<long long>(
      str, deflt, [](const char* s, char** end) { return std::strtoll(s, end, 0); });
}

int64_t ParseLeadingDec64Value(absl::string_view str, int64_t deflt) {
  return LeadingValueOr<long long>(
      str, deflt, [](const char* s, char** end) { return std::strtoll(s, end, 10); });
}

uint64_t ParseLeadingUInt64Value(absl::string_view str, uint64_t deflt) {
  return LeadingValueOr<unsigned long long>(
      str, deflt, [](const char* s, char** end) { return std::strtoull(s, end, 0); });
}

uint64_t ParseLeadingUDec64Value(absl::string_view str, uint64_t deflt) {
  return LeadingValueOr<unsigned long long>(
      str, deflt, [](const char* s, char** end) { return std::strtoull(s, end, 10); });
}

uint64_t ParseLeadingHex64Value(absl::string_view str, uint64_t deflt) {
  return LeadingValueOr<unsigned long long>(
      str, deflt, [](const char* s, char** end) { return std::strtoull(s, end, 16); });
}

double ParseLeadingDoubleValue(const char* str, double deflt) {
  // errno is cleared so a range error from strtod, overflow or underflow, is detected; either
  // gives deflt.
  errno = 0;
  char* end = nullptr;
  const double value = std::strtod(str, &end);
  if (end == str || errno != 0) return deflt;
  return value;
}

bool ParseLeadingBoolValue(absl::string_view str, bool deflt) {
  RemoveLeadingWhitespace(&str);
  size_t length = 0;
  // The word is the run of letters and digits after leading whitespace: 'yes,' reads as 'yes', but
  // 'yesterday' stays whole and gives deflt.
  while (length < str.size() && absl::ascii_isalnum(static_cast<unsigned char>(str[length]))) {
    ++length;
  }
  const absl::string_view word = str.substr(0, length);
  // One-character words accept only 1, y, Y, 0, n and N; any other single character gives deflt.
  if (word.size() == 1) {
    switch (word[0]) {
      case '1':
      case 'y':
      case 'Y':
        return true;
      case '0':
      case 'n':
      case 'N':
        return false;
      default:
        return deflt;
    }
  }
  if (absl::EqualsIgnoreCase(word, "yes") || absl::EqualsIgnoreCase(word, "true")) return true;
  if (absl::EqualsIgnoreCase(word, "no") || absl::EqualsIgnoreCase(word, "false")) return false;
  return deflt;
}

int32_t ParseInt32Prefix(absl::string_view str, size_t* consumed, int base) {
  // The copy supplies the NUL terminator, so an embedded NUL in str ends parsing there.
  const std::string copy(str);
  char* end = nullptr;
  const int32_t value = strto32_adapter(copy.c_str(), &end, base);
  // consumed counts the bytes read from the copy, including leading whitespace and sign, and is 0
  // when no number was read.
  if (consumed != nullptr) *consumed = static_cast<size_t>(end - copy.c_str());
  return value;
}

int64_t ParseInt64Prefix(absl::string_view str, size_t* consumed, int base) {
  const std::string copy(str);
  char* end = nullptr;
  // Overflow follows strtoll, which saturates at the int64 limits.
  const int64_t value = std::strtoll(copy.c_str(), &end, base);
  if (consumed != nullptr) *consumed = static_cast<size_t>(end - copy.c_str());
  return value;
}

bool safe_strtosize_t_base(absl::string_view text, size_t* value, int base) {
  *value = 0;
  if (text.data() == nullptr) return false;
  text = absl::StripAsciiWhitespace(text);
  if (text.empty()) return false;

  // The sign is noted before the prefix is examined; a negative value is refused only once the
  // base is settled.
  const bool negative = text[0] == '-';
  if (text[0] == '+' || text[0] == '-') {
    text.remove_prefix(1);
    if (text.empty()) return false;
  }
  const bool hex_prefix = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  // Base 16 takes an optional 0x, and base 0 with 0x switches to 16; '0x' with nothing after it
  // fails.
  if (base == 16 || (base == 0 && hex_prefix)) {
    if (hex_prefix) {
      text.remove_prefix(2);
      if (text.empty()) return false;
    }
    base = 16;
  } else if (base == 0 && text[0] == '0') {
    text.remove_prefix(1);
    base = 8;
  } else if (base == 0) {
    base = 10;
  } else if (base < 2 || base > 36) {
    return false;
  }
  // Any '-' fails here, even '-0'.
  if (negative) return false;

  uint64_t v = 0;
  for (char c : text) {
    const uint64_t digit = kDigitValues[static_cast<unsigned char>(c)];
    // A digit value at or above the base, including the 36 of non-alphanumeric bytes, stops the
    // parse with the digits read so far: '12x' in base 10 leaves 12 and returns false.
    if (digit >= static_cast<uint64_t>(base)) {
      *value = v;
      return false;
    }
    // The first test keeps v * base from overflowing and the second keeps the added digit from
    // overflowing; overflow reports SIZE_MAX and false.
    if (v > kMaxBeforeMultiply[base] || v * base > UINT64_MAX - digit) {
      *value = SIZE_MAX;
      return false;
    }
    v = v * base + digit;
  }
  static_assert(sizeof(size_t) == sizeof(uint64_t), "size_t is taken to be 64 bits wide");
  *value = v;
  return true;
}

int64_t atoi_kmgt(const char* s) {
  char* end = nullptr;
  // Only the byte right after the digits is examined, so '4KB' reads as 4K.
  const uint64_t n = std::strtoull(s, &end, 10);
  int shift = 0;
  switch (*end) {
    case '\0':
      break;
    case 'K':
    case 'k':
      // Each suffix is a power of 1024: '4K' gives 4 << 10 = 4096, and '3m' gives 3 << 20.
      shift = 10;
      break;
    case 'M':
    case 'm':
      shift = 20;
      break;
    case 'G':
    case 'g':
      shift = 30;
      break;
    case 'T':
    case 't':
      shift = 40;
      break;
    default:
      // Sizes come from flags and files: a bad suffix is reported, never fatal.
      LOG(ERROR) << absl::StrFormat(
          "Invalid mnemonic: '%c'; should be one of 'K', 'M', 'G', and 'T'.",
          absl::ascii_toupper(static_cast<unsigned char>(*end)));
      // An unknown suffix gives 0 after the logged error.
      return 0;
  }
  return static_cast<int64_t>(n << shift);
}

std::string ItoaKMGT(int64_t v) {
  std::string result;
  uint64_t magnitude = static_cast<uint64_t>(v);
  if (v < 0) {
    result = "-";
    // Negating in unsigned arithmetic gives 2^63 for INT64_MIN, which has no positive int64.
    magnitude = 0 - magnitude;
  }
  // A unit is used from two of it upward and the count is truncated: 2047 stays '2047', 2048 is
  // '2K', and 3000 is also '2K'.
  if (magnitude >= (uint64_t{1} << 41)) {
    absl::StrAppend(&result, magnitude >> 40, "T");
  } else if (magnitude >= (uint64_t{1} << 31)) {
    absl::StrAppend(&result, magnitude >> 30, "G");
  } else if (magnitude >= (uint64_t{1} << 21)) {
    absl::StrAppend(&result, magnitude >> 20, "M");
  } else if (magnitude >= 2048) {
    absl::StrAppend(&result, magnitude >> 10, "K");
  } else {
    absl::StrAppend(&result, magnitude);
  }
  return result;
}

size_t u64tostr_base36(uint64_t v, size_t buf_size, char* buffer) {
  CHECK(buf_size > 0) << "Buffer size must be positive.";
  CHECK(buffer != nullptr) << "Output buffer must not be nullptr.";
  // Digits are written backwards from the end of the buffer, then moved to its start.
  char* const end = buffer + buf_size;
  // The terminator goes in the last slot, and digits are written leftward from it.
  char* p = end - 1;
  *p = '\0';
  do {
    // Running out of room before the last digit returns 0. The value 36 needs 3 bytes, '10' plus
    // NUL, so a 2-byte buffer gives 0, and a 1-byte buffer holds only the terminator.
    if (p == buffer) return 0;
    *--p = kBase36Digits[v % 36];
    v /= 36;
  } while (v != 0);
  // end - p counts the digits and the terminator: 36 in a 3-byte buffer gives 2.
  const size_t digits = static_cast<size_t>(end - p) - 1;
  // memmove because the digits may already overlap the start of the buffer.
  std::memmove(buffer, p, digits + 1);
  return digits;
}

bool HexDigitsPrefix(const char* s, int len) {
  // Exactly len bytes are checked; no terminator is looked for.
  for (int i = 0; i < len; ++i) {
    if (!absl::ascii_isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

bool HexStringToUint128(absl::string_view hex, absl::uint128* out) {
  *out = 0;
  // At most 32 hex digits fit the two 64-bit words, and empty text fails.
  if (hex.empty() || hex.size() > 32) return false;
  uint64_t words[2] = {0, 0};  // high, low
  // The last 16 digits feed the low word and any before them the high word: a 20-digit text puts
  // its first 4 into the high word.
  const size_t low_start = hex.size() > 16 ? hex.size() - 16 : 0;
  for (size_t i = 0; i < hex.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(hex[i]);
    // An invalid byte fails with out already set to 0.
    if (!absl::ascii_isxdigit(c)) return false;
    uint64_t& word = words[i < low_start ? 0 : 1];
    // Shifts in 4 bits per digit; kDigitValues gives 0 to 15 for any hex digit.
    word = (word << 4) | kDigitValues[c];
  }
  *out = absl::MakeUint128(words[0], words[1]);
  return true;
}

std::string Uint128ToHexString(absl::uint128 v) {
  // The result is 32 lowercase digits, high word first, zero-padded.
  return absl::StrFormat("%016x%016x", absl::Uint128High64(v), absl::Uint128Low64(v));
}

std::string FpToString(uint64_t fp) { return absl::StrFormat("%016x", fp); }

bool StringToFp(absl::string_view hex, uint64_t* out) {
  // Exactly 16 hex digits are required, so signs, spaces and 0x prefixes are refused before the
  // library parse.
  if (hex.size() != 16 || hex.find_first_not_of("0123456789abcdefABCDEF") != hex.npos) {
    return false;
  }
  return absl::numbers_internal::safe_strtou64_base(hex, out, 16);
}

// Both round-trip writers below fill an array of kFastToBufferSize bytes.
static_assert(kFastToBufferSize >= kRoundTripDoubleBufferSize &&
                  kFastToBufferSize >= kRoundTripFloatBufferSize,
              "kFastToBufferSize must hold every round-trip text");

std::string RoundTripDtoa(double value) {
  char buffer[kFastToBufferSize];
  // The writer's returned length sizes the string.
  return std::string(buffer, RoundTripDoubleToBuffer(value, buffer));
}

std::string RoundTripFtoa(float value) {
  char buffer[kFastToBufferSize];
  return std::string(buffer, RoundTripFloatToBuffer(value, buffer));
}

char* DoubleToBuffer(double value, char* buffer) {
  RoundTripDoubleToBuffer(value, buffer);
  return buffer;
}

char* FloatToBuffer(float value, char* buffer) {
  RoundTripFloatToBuffer(value, buffer);
  return buffer;
}

std::string SimpleBtoa(bool value) { return value ? "true" : "false"; }

void ConsumeStrayLeadingZeroes(std::string* s) {
  // Strings shorter than 2 bytes, or not starting with '0', are left as they are.
  if (s->size() < 2 || (*s)[0] != '0') return;
  size_t zeros = s->find_first_not_of('0');
  // All zeros keep one: '000' becomes '0', while '007' becomes '7'.
  if (zeros == std::string::npos) zeros = s->size() - 1;
  s->erase(0, zeros);
}

int AutoDigitStrCmp(absl::string_view a, absl::string_view b, bool strict) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    // Digit runs compare by numeric value, so 'a9' sorts before 'a10'.
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      const size_t a_run = i;
      const size_t b_run = j;
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      const size_t a_digits = i;
      const size_t b_digits = j;
      while (i < a.size() && IsDigit(a[i])) ++i;
      while (j < b.size() && IsDigit(b[j])) ++j;
      // Without leading zeros, the longer number is the larger one.
      if (i - a_digits != j - b_digits) return i - a_digits < j - b_digits ? -1 : 1;
      // Runs of equal length compare digit by digit, which for digits matches numeric order.
      const int cmp = a.substr(a_digits, i - a_digits).compare(b.substr(b_digits, j - b_digits));
      if (cmp != 0) return cmp < 0 ? -1 : 1;
      // With strict, equal numbers are ordered by leading zeros, more zeros first: 'a01' before
      // 'a1'. Without it they count as equal and the scan goes on.
      if (strict && a_digits - a_run != b_digits - b_run) {
        return a_digits - a_run > b_digits - b_run ? -1 : 1;
      }
      continue;
    }
    // Other bytes compare as unsigned values.
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[j]);
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  // When the scan ends with bytes left in one string, that string sorts after the other.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

int AutoDigitStrCmpZ(const char* a, const char* b, bool strict) {
  // The C strings become views ending at their terminators.
  return AutoDigitStrCmp(a, b, strict);
}

char* FastTimeToBuffer(time_t t, char* buffer) {
  static constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // A zero time means the current time.
  if (t == 0) t = std::time(nullptr);
  struct tm tm;
  const bool broken_down = gmtime_r(&t, &tm) != nullptr;
  // tm_year counts from 1900.
  const long long year = broken_down ? tm.tm_year + 1900LL : 0;
  // Only four-digit years fit the 29 bytes of the stamp.
  if (!broken_down || year < 0 || year >= 10000) {
    // A time that cannot be broken down, or whose year is out of range, gives 'Invalid:' and the
    // raw seconds.
    std::snprintf(buffer, kFastTimeToBufferSize, "Invalid:%lld", static_cast<long long>(t));
    return buffer;
  }
  // Names are looked up only for fields in range; anything else prints 'Xxx'.
  const char* weekday = tm.tm_wday >= 0 && tm.tm_wday < 7 ? kWeekdays[tm.tm_wday] : "Xxx";
  const char* month = tm.tm_mon >= 0 && tm.tm_mon < 12 ? kMonths[tm.tm_mon] : "Xxx";
  // gmtime_r keeps every field within two digits, so the stamp is exactly 29 bytes; formatting
  // into a roomier buffer first keeps the caller's buffer safe regardless.
  char stamp[64];
  std::snprintf(stamp, sizeof(stamp), "%s, %02d %s %04lld %02d:%02d:%02d GMT", weekday, tm.tm_mday,
                month, year, tm.tm_hour, tm.tm_min, tm.tm_sec);
  // At most kFastTimeToBufferSize - 1 bytes are copied, so the terminator always fits the caller's
  // buffer.
  const size_t length = strnlen(stamp, kFastTimeToBufferSize - 1);
  std::memcpy(buffer, stamp, length);
  buffer[length] = '\0';
  return buffer;
}

}  // namespace NUVIOx_strings
