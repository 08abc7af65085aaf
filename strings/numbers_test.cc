/*
 * Unit tests for the number conversions declared in strings/numbers.h. Most tests are tables in
 * which each row pairs an input with the expected result, and often also the expected errno or the
 * value left in an output parameter, so failure paths are pinned down as closely as success paths.
 * Death tests cover the fatal argument checks. A randomized test passes texts without a NUL
 * terminator to the parsers, so a read past the view's end lands outside the heap block.
 */
#include "strings/numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/random_texts.h"

namespace NUVIOx_strings {
namespace {

using ::testing_util::RandomTexts;

// want_int is the base-0 "Int" result and want_dec the base-10 "Dec" result. "0x1F rest" is 31 in
// base 0, but base 10 reads only the "0" and stops at 'x'. "010" is octal 8 in base 0. "+" has a
// sign but no digit, so both return the default 7.
TEST(ParseLeadingInt32Test, Table) {
  struct Case {
    std::string in;
    int32_t deflt, want_int, want_dec;
  };
  for (const Case& c : std::vector<Case>{{"0x1F rest", 7, 31, 0},
                                         {"99999999999", 7, 2147483647, 2147483647},
                                         {"-99999999999", 7, -2147483647 - 1, -2147483647 - 1},
                                         {"abc", 7, 7, 7},
                                         {"", 7, 7, 7},
                                         {"  -12x", 7, -12, -12},
                                         {"010", 7, 8, 10},
                                         {"+", 7, 7, 7},
                                         // Longer than the inline buffer: parsed from a heap copy.
                                         {std::string(60, ' ') + "42", 7, 42, 42}}) {
    EXPECT_EQ(ParseLeadingInt32Value(c.in, c.deflt), c.want_int) << c.in;
    EXPECT_EQ(ParseLeadingDec32Value(c.in, c.deflt), c.want_dec) << c.in;
  }
}

// The view covers only "12" of "12345", so a parser that read up to the string's NUL would return
// 12345. The empty view must give the default 9.
TEST(ParseLeadingInt32Test, NeverReadsPastTheView) {
  const std::string text = "12345";
  EXPECT_EQ(ParseLeadingInt32Value(absl::string_view(text.data(), 2), 0), 12);
  EXPECT_EQ(ParseLeadingUDec64Value(absl::string_view(text.data(), 0), 9), 9u);
}

// strtoul wraps a negative input. "-4294967295" becomes 2^32 - 4294967295 = 1. "-4294967296" is
// beyond the wrap range and saturates to 4294967295. The "Dec" form reads "0x10" as 0, stopping at
// 'x'. The default is 5.
TEST(ParseLeadingUInt32Test, Table) {
  struct Case {
    std::string in;
    uint32_t want_int, want_dec;
  };
  for (const Case& c : std::vector<Case>{{"-1", 4294967295u, 4294967295u},
                                         {"4294967296", 4294967295u, 4294967295u},
                                         {"4294967295", 4294967295u, 4294967295u},
                                         {"-4294967295", 1u, 1u},
                                         {"-4294967296", 4294967295u, 4294967295u},
                                         {"0x10", 16u, 0u},
                                         {"12abc", 12u, 12u},
                                         {"x", 5u, 5u}}) {
    EXPECT_EQ(ParseLeadingUInt32Value(c.in, 5), c.want_int) << c.in;
    EXPECT_EQ(ParseLeadingUDec32Value(c.in, 5), c.want_dec) << c.in;
  }
}

// "-077" is -77 in base 10 but octal -63 in base 0. "-1" in unsigned decimal wraps to the largest
// uint64.
TEST(ParseLeading64Test, Table) {
  EXPECT_EQ(ParseLeadingInt64Value("0x7fffffffffffffff", 0), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(ParseLeadingInt64Value("99999999999999999999", 0),
            std::numeric_limits<int64_t>::max());
  EXPECT_EQ(ParseLeadingDec64Value("-077", 0), -77);
  EXPECT_EQ(ParseLeadingInt64Value("-077", 0), -63);
  EXPECT_EQ(ParseLeadingInt64Value("z", -3), -3);
  EXPECT_EQ(ParseLeadingUInt64Value("0xffffffffffffffff", 0), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(ParseLeadingUDec64Value("18446744073709551616", 0),
            std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(ParseLeadingUDec64Value("-1", 0), std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(ParseLeadingHex64Value("ff;", 0), 255u);
  EXPECT_EQ(ParseLeadingHex64Value("0xff", 0), 255u);
  EXPECT_EQ(ParseLeadingHex64Value("g", 1), 1u);
}

TEST(ParseLeadingDoubleTest, Table) {
  EXPECT_EQ(ParseLeadingDoubleValue("2.5e3 rest", 0), 2500.0);
  EXPECT_EQ(ParseLeadingDoubleValue("x", 1.5), 1.5);
  EXPECT_EQ(ParseLeadingDoubleValue("1e999", 1.5), 1.5);  // out of range
  EXPECT_EQ(ParseLeadingDoubleValue("", 1.5), 1.5);
}

// Only the listed words count. "on" and "truest" return whichever default is given, and "10" is
// the word "10", not "1", so it also gives the default. "\t\n" has no word after the whitespace.
TEST(ParseLeadingBoolTest, Table) {
  struct Case {
    absl::string_view in;
    bool deflt, want;
  };
  for (const Case& c : std::vector<Case>{{"  Yes!", false, true},
                                         {"on", false, false},
                                         {"on", true, true},
                                         {"TRUE", false, true},
                                         {"truest", false, false},
                                         {"truest", true, true},
                                         {"1", false, true},
                                         {"y", false, true},
                                         {"N", true, false},
                                         {"0", true, false},
                                         {"no way", true, false},
                                         {"False", true, false},
                                         {"10", false, false},
                                         {"", true, true},
                                         {"\t\n", false, false}}) {
    EXPECT_EQ(ParseLeadingBoolValue(c.in, c.deflt), c.want) << "'" << c.in << "'";
  }
}

// consumed is not reset between calls, so each call must overwrite it, including with 0 for "abc".
// " 42abc" gives 3 because the leading space counts. "-9999999999;" gives 11, the sign plus ten
// digits. "9999999999" clamps to INT32_MAX, and a null consumed is allowed.
TEST(ParsePrefixTest, ReportsConsumedBytes) {
  size_t consumed = 99;
  EXPECT_EQ(ParseInt32Prefix(" 42abc", &consumed, 10), 42);
  EXPECT_EQ(consumed, 3u);
  EXPECT_EQ(ParseInt32Prefix("ff", &consumed, 16), 255);
  EXPECT_EQ(consumed, 2u);
  EXPECT_EQ(ParseInt32Prefix("abc", &consumed, 10), 0);
  EXPECT_EQ(consumed, 0u);
  EXPECT_EQ(ParseInt32Prefix("9999999999", nullptr, 10), 2147483647);
  EXPECT_EQ(ParseInt64Prefix("-9999999999;", &consumed, 0), -9999999999LL);
  EXPECT_EQ(consumed, 11u);
}

// *end == '\0' shows that every digit is consumed even when the value overflows, so end marks the
// whole number, not where the range was exceeded. "z" in base 36 is 35.
TEST(Strto32AdapterTest, Table) {
  struct Case {
    const char* in;
    int base;
    int32_t want;
    bool range_error;
  };
  for (const Case& c : std::vector<Case>{{"3000000000", 10, 2147483647, true},
                                         {"-3000000000", 10, -2147483647 - 1, true},
                                         {"99999999999999999999", 10, 2147483647, true},
                                         {"-99999999999999999999", 10, -2147483647 - 1, true},
                                         {"2147483647", 10, 2147483647, false},
                                         {"-2147483648", 10, -2147483647 - 1, false},
                                         {"0x7f", 0, 127, false},
                                         {"z", 36, 35, false}}) {
    errno = EINTR;  // an earlier error that a successful call must leave alone
    char* end = nullptr;
    EXPECT_EQ(strto32_adapter(c.in, &end, c.base), c.want) << c.in;
    EXPECT_EQ(errno, c.range_error ? ERANGE : EINTR) << c.in;
    EXPECT_EQ(*end, '\0') << c.in;
  }
}

// "-5" wraps under strtoul to at least 2^32, so it is a range error. "-0" wraps to 0 and is not an
// error.
TEST(Strtou32AdapterTest, Table) {
  struct Case {
    const char* in;
    int base;
    uint32_t want;
    bool range_error;
  };
  for (const Case& c : std::vector<Case>{{"-5", 10, 4294967295u, true},
                                         {"4294967296", 10, 4294967295u, true},
                                         {"99999999999999999999", 10, 4294967295u, true},
                                         {"4294967295", 10, 4294967295u, false},
                                         {"ffffffff", 16, 4294967295u, false},
                                         {"017", 0, 15u, false},
                                         {"-0", 10, 0u, false}}) {
    errno = 0;
    char* end = nullptr;
    EXPECT_EQ(strtou32_adapter(c.in, &end, c.base), c.want) << c.in;
    EXPECT_EQ(errno, c.range_error ? ERANGE : 0) << c.in;
  }
}

// Rows give the return value and what is left in *value.
TEST(SafeStrtosizeTTest, Table) {
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  struct Case {
    absl::string_view in;
    int base;
    bool ok;
    size_t want;
  };
  // "019" in base 0 is octal because of the leading '0', and '9' is a bad digit, so the value read
  // so far, 1, is kept. "0x" with no digits fails with 0. "zz" in base 36 is 35*36+35 = 1295.
  // Bases 1 and 37 fail with 0.
  for (const Case& c : std::vector<Case>{{" 0x1f ", 0, true, 31},
                                         {"019", 0, false, 1},
                                         {"017", 0, true, 15},
                                         {"0", 0, true, 0},
                                         {"-0", 0, false, 0},
                                         {"-0", 10, false, 0},
                                         {"+12", 10, true, 12},
                                         {"+", 10, false, 0},
                                         {"", 10, false, 0},
                                         {" \t ", 10, false, 0},
                                         {"0x", 0, false, 0},
                                         {"0x", 16, false, 0},
                                         {"0XfF", 16, true, 255},
                                         {"ff", 16, true, 255},
                                         {"12a4", 10, false, 12},
                                         {"1 2", 10, false, 1},
                                         {"zz", 36, true, 36 * 36 - 1},
                                         {"101", 2, true, 5},
                                         {"5", 1, false, 0},
                                         {"5", 37, false, 0},
                                         {"18446744073709551615", 10, true, kMax},
                                         {"18446744073709551616", 10, false, kMax},
                                         {"99999999999999999999", 10, false, kMax},
                                         {"0x10000000000000000", 0, false, kMax}}) {
    // Presetting 12345 means every failure row also checks that the failure path writes *value.
    size_t value = 12345;
    EXPECT_EQ(safe_strtosize_t_base(c.in, &value, c.base), c.ok) << "'" << c.in << "' base "
                                                                 << c.base;
    EXPECT_EQ(value, c.want) << "'" << c.in << "' base " << c.base;
  }
  // A default-constructed string_view, with no data, must fail like an empty text and still set
  // *value to 0.
  size_t value = 1;
  EXPECT_FALSE(safe_strtosize_t_base(absl::string_view(), &value, 10));
  EXPECT_EQ(value, 0u);
}

// "5Kbytes" is 5 * 1024 = 5120, since bytes after the suffix are ignored. "3G" is 3 * 2^30 =
// 3221225472.
TEST(AtoiKmgtTest, Table) {
  struct Case {
    const char* in;
    int64_t want;
  };
  for (const Case& c : std::vector<Case>{{"4k", 4096},
                                         {"4K", 4096},
                                         {"3G", 3221225472LL},
                                         {"12", 12},
                                         {"2m", 2097152},
                                         {"1T", 1099511627776LL},
                                         {"5Kbytes", 5120},
                                         {"0", 0}}) {
    EXPECT_EQ(atoi_kmgt(c.in), c.want) << c.in;
  }
}

// The space in "1 K" is neither a suffix nor the end of the text, so it is an invalid mnemonic
// giving 0.
TEST(AtoiKmgtTest, BadSuffixIsAnErrorNotACrash) {
  EXPECT_EQ(atoi_kmgt("12x"), 0);
  EXPECT_EQ(atoi_kmgt("abc"), 0);
  EXPECT_EQ(atoi_kmgt("1 K"), 0);
}

// Truncation: 2097151 = 2^21 - 1, and 2097151 / 1024 = 2047, so "2047K". INT64_MIN is -2^63 =
// -2^23 * 2^40, giving "-8388608T" without overflow in the negation.
TEST(ItoaKmgtTest, Table) {
  struct Case {
    int64_t in;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{{0, "0"},
                                         {2047, "2047"},
                                         {2048, "2K"},
                                         {2097151, "2047K"},
                                         {2097152, "2M"},
                                         {-3145728, "-3M"},
                                         {int64_t{1} << 31, "2G"},
                                         {(int64_t{1} << 41) - 1, "2047G"},
                                         {int64_t{5} << 40, "5T"},
                                         {-2047, "-2047"},
                                         {std::numeric_limits<int64_t>::min(), "-8388608T"}}) {
    EXPECT_EQ(ItoaKMGT(c.in), c.want) << c.in;
  }
}

// buf_size counts the NUL. 36 fits in 3 bytes ("10" plus NUL) but not in 2, which returns 0. 0
// needs 2 bytes, so 1 byte fails. The largest uint64 takes 13 base-36 digits, so 14 bytes.
TEST(U64ToStrBase36Test, Table) {
  struct Case {
    uint64_t v;
    size_t buf_size;
    size_t want_len;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{{35, 16, 1, "z"},
                                         {36, 16, 2, "10"},
                                         {0, 16, 1, "0"},
                                         {0, 2, 1, "0"},
                                         {36, 3, 2, "10"},
                                         {36, 2, 0, ""},
                                         {0, 1, 0, ""},
                                         {std::numeric_limits<uint64_t>::max(), 14, 13,
                                          "3w5e11264sgsf"}}) {
    char buffer[32];
    const size_t len = u64tostr_base36(c.v, c.buf_size, buffer);
    EXPECT_EQ(len, c.want_len) << c.v << " in " << c.buf_size;
    // The buffer is checked only when a length was returned.
    if (len > 0) {
      EXPECT_EQ(std::string(buffer), c.want);
    }
  }
}

TEST(U64ToStrBase36DeathTest, BadBuffer) {
  char buffer[4];
  // The second argument of EXPECT_DEATH is matched against the fatal check's message.
  EXPECT_DEATH(u64tostr_base36(1, 0, buffer), "Buffer size must be positive");
  EXPECT_DEATH(u64tostr_base36(1, 4, nullptr), "Output buffer must not be nullptr");
}

TEST(HexTest, HexDigitsPrefix) {
  // Length 4 covers "0aF9", while 5 reaches the first 'z'. Lengths 0 and -1 check no byte and are
  // true.
  EXPECT_TRUE(HexDigitsPrefix("0aF9zz", 4));
  EXPECT_FALSE(HexDigitsPrefix("0aF9zz", 5));
  EXPECT_TRUE(HexDigitsPrefix("zz", 0));
  EXPECT_TRUE(HexDigitsPrefix("zz", -1));
}

TEST(HexTest, Uint128RoundTrip) {
  struct Case {
    std::string in;
    bool ok;
    absl::uint128 want;
  };
  // "1123456789abcdef0" has 17 digits, so the top digit becomes the high word 1. 33 zeros fail
  // even though the value is 0, because the limit is on bytes. "0x12" fails because no prefix is
  // accepted.
  for (const Case& c : std::vector<Case>{
           {"1", true, 1},
           {"DEADbeef", true, 0xdeadbeef},
           {"123456789abcdef0", true, 0x123456789abcdef0},
           {"1123456789abcdef0", true, absl::MakeUint128(1, 0x123456789abcdef0)},
           {std::string(32, 'f'), true, absl::Uint128Max()},
           {std::string(33, '0'), false, 0},
           {"", false, 0},
           {"12g4", false, 0},
           {"0x12", false, 0}}) {
    // Presetting 77 checks that a failed parse leaves 0 in out.
    absl::uint128 out = 77;
    EXPECT_EQ(HexStringToUint128(c.in, &out), c.ok) << c.in;
    EXPECT_EQ(out, c.want) << c.in;
  }
  // The high word 1 and the low word 0xabc are each padded to 16 digits.
  EXPECT_EQ(Uint128ToHexString(absl::MakeUint128(1, 0xabc)),
            "00000000000000010000000000000abc");
  absl::uint128 back;
  ASSERT_TRUE(HexStringToUint128(Uint128ToHexString(absl::Uint128Max()), &back));
  EXPECT_EQ(back, absl::Uint128Max());
}

TEST(HexTest, Fingerprints) {
  EXPECT_EQ(FpToString(0xabc), "0000000000000abc");
  uint64_t fp = 0;
  EXPECT_TRUE(StringToFp("0000000000000ABC", &fp));
  EXPECT_EQ(fp, 0xabcu);
  EXPECT_TRUE(StringToFp(FpToString(0xfedcba9876543210), &fp));
  EXPECT_EQ(fp, 0xfedcba9876543210u);
  // Exactly 16 hex digits are required. "abc" is too short, and "0x00000000000abc" has the right
  // length but 'x' is not a hex digit.
  EXPECT_FALSE(StringToFp("abc", &fp));
  EXPECT_FALSE(StringToFp("0x00000000000abc", &fp));
  EXPECT_FALSE(StringToFp("000000000000000g", &fp));
}

TEST(RoundTripTest, ReadsBackExactly) {
  // The doubles include the smallest subnormal, 5e-324, and a value near the smallest normal. -0.0
  // compares equal to 0.0, so its sign is not checked here. The buffer form must equal the string
  // form byte for byte.
  for (double v : {0.1, 1.0 / 3, -2.2250738585072014e-308, 1e300, 5e-324, 123456789.0, -0.0}) {
    const std::string text = RoundTripDtoa(v);
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), v) << text;
    char buffer[kFastToBufferSize];
    EXPECT_EQ(std::string(DoubleToBuffer(v, buffer)), text);
  }
  for (float v : {0.1f, 1.0f / 3, 3.4028235e38f, 1e-45f}) {
    const std::string text = RoundTripFtoa(v);
    EXPECT_EQ(std::strtof(text.c_str(), nullptr), v) << text;
    char buffer[kFastToBufferSize];
    EXPECT_EQ(std::string(FloatToBuffer(v, buffer)), text);
  }
  // The text is the shortest that reads back, "0.1", not a full-precision expansion of the float.
  EXPECT_EQ(RoundTripFtoa(0.1f), "0.1");
}

TEST(SimpleBtoaTest, Texts) {
  EXPECT_EQ(SimpleBtoa(true), "true");
  EXPECT_EQ(SimpleBtoa(false), "false");
}

TEST(ConsumeStrayLeadingZeroesTest, Table) {
  struct Case {
    std::string in, want;
  };
  // "0" and "" are unchanged because the rule needs two or more bytes. "10" does not begin with
  // '0'.
  for (const Case& c : std::vector<Case>{{"000", "0"},
                                         {"0012", "12"},
                                         {"0.5", ".5"},
                                         {"0", "0"},
                                         {"00", "0"},
                                         {"10", "10"},
                                         {"", ""}}) {
    std::string s = c.in;
    ConsumeStrayLeadingZeroes(&s);
    EXPECT_EQ(s, c.want) << c.in;
  }
}

TEST(AutoDigitStrCmpTest, Table) {
  struct Case {
    const char* a;
    const char* b;
    int want, want_strict;
  };
  // When not strict, "07" and "7" are equal, so the next byte decides: "a07b" < "a7c" and "a07c" >
  // "a7b". When strict, the extra leading zero makes both rows -1, so zeros decide before the
  // bytes that follow. "\xC3" > "a" shows that bytes compare as unsigned.
  for (const Case& c : std::vector<Case>{{"file9", "file10", -1, -1},
                                         {"a2b", "a10b", -1, -1},
                                         {"007", "7", 0, -1},
                                         {"7", "007", 0, 1},
                                         {"a07b", "a7c", -1, -1},
                                         {"a07c", "a7b", 1, -1},
                                         {"abc", "abd", -1, -1},
                                         {"ab", "abc", -1, -1},
                                         {"", "", 0, 0},
                                         {"12", "12", 0, 0},
                                         {"123", "124", -1, -1},
                                         {"x100", "x99", 1, 1},
                                         {"0", "00", 0, 1},
                                         {"\xC3", "a", 1, 1}}) {
    EXPECT_EQ(AutoDigitStrCmp(c.a, c.b, false), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(AutoDigitStrCmp(c.a, c.b, true), c.want_strict) << c.a << " vs " << c.b;
    EXPECT_EQ(AutoDigitStrCmpZ(c.a, c.b, true), c.want_strict) << c.a << " vs " << c.b;
  }
}

TEST(FastTimeToBufferTest, Table) {
  struct Case {
    time_t t;
    std::string want;
  };
  // 951782400 is the leap day of 2000, and -1 is before the epoch. 253402300799 is the last second
  // of year 9999. One second later the year has five digits, so the output becomes "Invalid:". The
  // minimum time_t cannot be broken down at all.
  for (const Case& c : std::vector<Case>{{1, "Thu, 01 Jan 1970 00:00:01 GMT"},
                                         {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
                                         {1700000000, "Tue, 14 Nov 2023 22:13:20 GMT"},
                                         {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
                                         {253402300799, "Fri, 31 Dec 9999 23:59:59 GMT"},
                                         {253402300800, "Invalid:253402300800"},
                                         {std::numeric_limits<time_t>::min(),
                                          "Invalid:-9223372036854775808"}}) {
    char buffer[kFastTimeToBufferSize];
    EXPECT_EQ(std::string(FastTimeToBuffer(c.t, buffer)), c.want) << c.t;
  }
  char buffer[kFastTimeToBufferSize];
  // Any time with a four-digit year gives 29 bytes, so the length can be checked without knowing
  // the current time.
  EXPECT_EQ(std::string(FastTimeToBuffer(0, buffer)).size(), 29u);  // now
}

TEST(NumbersRandomInputTest, NeverCrashesOrReadsPastTheText) {
  // The alphabet holds the bytes the parsers treat specially: digits, hex letters, 'x', signs,
  // whitespace, size suffixes and float characters.
  for (const std::string& text : RandomTexts("0123456789abcdefxX+- \tkKmMgGtT.eE", 3000)) {
    // The block is exactly the text's size, with no NUL after it, so any read past the view leaves
    // the allocation. For an empty text, new char[0] is valid and the memcpy is skipped.
    std::unique_ptr<char[]> buffer(new char[text.size()]);
    if (!text.empty()) std::memcpy(buffer.get(), text.data(), text.size());
    const absl::string_view view(buffer.get(), text.size());  // not NUL-terminated
    ParseLeadingInt32Value(view, 0);
    ParseLeadingUInt32Value(view, 0);
    ParseLeadingHex64Value(view, 0);
    ParseLeadingBoolValue(view, false);
    size_t size = 0;
    safe_strtosize_t_base(view, &size, 0);
    ParseInt32Prefix(view, &size, 0);
    absl::uint128 v128;
    HexStringToUint128(view, &v128);
    uint64_t fp;
    StringToFp(view, &fp);
    AutoDigitStrCmp(view, view.substr(view.size() / 2), true);
    // Only the reflexive result is asserted. The other calls must just return without crashing.
    EXPECT_EQ(AutoDigitStrCmp(view, view, true), 0);
  }
}

}  // namespace
}  // namespace NUVIOx_strings
