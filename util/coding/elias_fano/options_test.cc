/*
 * Tests the width choice, derived counts, index rule and sparse bound of Options, then the
 * header's round trip and its refusals. Malformed headers are built varint by varint, so that each
 * refusal can be matched to the text of the condition it fails. Death tests match the CHECK text
 * of the paths that stop the process. One test counts the log lines a refused decode emits under
 * both settings of the abort flag.
 */
#include "util/coding/elias_fano/options.h"

#include <cstdint>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "absl/status/status.h"
#include "absl/types/span.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/podvault/status_matchers.h"
#include "testing/scoped_log_collector.h"
#include "util/coding/varint.h"
#include "util/task/contrib/status_macros/ret_check.h"

namespace elias_fano {
namespace {

using ::podvault_testing::StatusIs;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A header of the five fields as varints, in their order.
std::string Header(uint32_t version, uint32_t indexes, uint32_t size, uint64_t max_value,
                   uint32_t width) {
  std::string bytes;
  Varint::Append32(&bytes, version);
  Varint::Append32(&bytes, indexes);
  Varint::Append32(&bytes, size);
  Varint::Append64(&bytes, max_value);
  Varint::Append32(&bytes, width);
  return bytes;
}

absl::StatusOr<Options> DecodeBytes(const std::string& bytes) {
  return Options::Decode(absl::MakeConstSpan(bytes.data(), bytes.size()));
}

TEST(OptionsTest, ChoosesWidthAndCounts) {
  struct Case {
    uint32_t size;
    uint64_t max_value;
    uint32_t want_width;
  };
  // {2, ~0}: the quotient 2^63 - 1 has log2 62, which is cut to 56. {0xFFFFFFFF, ~0}: the quotient
  // 2^32 + 1 gives 32 and leaves 2^32 - 1 zeros.
  for (const Case& c : std::vector<Case>{
           {0, 0, 0},
           {3, 10, 1},                                   // 10 div 3 = 3, floor log2 = 1
           {5, 4, 0},                                    // more values than the largest
           {1, 1, 0},
           {1, uint64_t{1} << 40, 40},
           {2, ~uint64_t{0}, 56},                        // capped
           {0xFFFFFFFF, ~uint64_t{0}, 32},
           {7, (uint64_t{1} << 35) + 5, 32},             // 2^35 div 7 has log2 32
       }) {
    const Options opts(c.size, c.max_value);
    EXPECT_EQ(opts.width(), c.want_width) << opts.DebugString();
    EXPECT_EQ(opts.version(), 3);
    EXPECT_EQ(opts.num_ones(), c.size);
    EXPECT_EQ(opts.num_zeros(), c.max_value >> c.want_width);
  }
}

// The high-bit stream has num_ones + num_zeros bits before its terminator; up to 64 it carries no
// index, whatever is asked.
TEST(OptionsTest, IndexesOnlyAboveSixtyFourBits) {
  // 32 / 32 = 1 gives width 0, so the stream is exactly 64 bits.
  Options at_64(32, 32);  // width 0: 32 ones and 32 zeros
  EXPECT_EQ(at_64.num_ones() + at_64.num_zeros(), 64u);
  EXPECT_EQ(at_64.indexes(), Options::NONE);
  at_64.indexes(Options::ALL);
  EXPECT_EQ(at_64.indexes(), Options::NONE);

  // 33 values exceed max_value 32, so the width is 0, with 32 zeros and a 65-bit stream.
  Options at_65(33, 32);
  EXPECT_EQ(at_65.indexes(), Options::ALL);
  at_65.indexes(Options::ONES);
  EXPECT_EQ(at_65.indexes(), Options::ONES);

  Options widened(33, 32);
  // 32 >> 5 leaves one zero, giving a 34-bit stream that drops both indexes.
  widened.override_width(5);
  EXPECT_EQ(widened.num_zeros(), 1u);
  EXPECT_EQ(widened.indexes(), Options::NONE);
}

TEST(OptionsTest, MaxSparseSize) {
  Options opts(1000, 100'000'000);
  // The chosen width would be 16. Width 0 puts all 100000000 zeros in the high stream.
  opts.override_width(0);
  // min(100001000 div 65280, 100000000 div 65280 + 1000 div 65280) blocks of 256 entries.
  EXPECT_EQ(opts.max_sparse_size(), 1531u * 256);
  // With only the zero index, ones blocks count 0, and 1000 ones fill no zero block.
  opts.indexes(Options::ZEROS);
  EXPECT_EQ(opts.max_sparse_size(), 0u);
  // The 8-bit stream carries no index, so there are no sparse blocks.
  EXPECT_EQ(Options(3, 10).max_sparse_size(), 0u);
}

TEST(OptionsTest, DebugString) {
  EXPECT_EQ(Options(3, 10).DebugString(), "V=3 N=3 M=10 #ones=3 #zeros=5 width=1 indexes=0");
  // 1000 / 100 = 10 gives width 3 and 125 zeros. The 225-bit stream takes both indexes, printed in
  // hex as 3.
  EXPECT_EQ(Options(100, 1000).DebugString(),
            "V=3 N=100 M=1000 #ones=100 #zeros=125 width=3 indexes=3");
}

TEST(OptionsDeathTest, OnlyVersionThreeCanBeSet) {
  Options opts(3, 10);
  opts.version(3);
  // Each message is the text of the CHECK that fails, so the bound that was hit is matched.
  EXPECT_DEATH(opts.version(4), "version <= 3");
  EXPECT_DEATH(opts.version(2), "version >= 3");
}

TEST(OptionsDeathTest, NoWidthFitsTheZeros) {
  // Size 0 takes width 0, which leaves 2^40 zeros.
  EXPECT_DEATH(Options(0, uint64_t{1} << 40),
               "CheckInvariants\\(width\\(\\), this->max_value\\(\\)\\) is OK");
}

TEST(OptionsTest, CheckInvariants) {
  // ~0 >> 56 leaves 255 zeros.
  EXPECT_TRUE(Options::CheckInvariants(56, ~uint64_t{0}).ok());
  EXPECT_THAT(Options::CheckInvariants(57, 0),
              StatusIs(absl::StatusCode::kInternal, HasSubstr("width <= kMaxWidth")));
  EXPECT_THAT(Options::CheckInvariants(0, uint64_t{1} << 32),
              StatusIs(absl::StatusCode::kInternal,
                       HasSubstr("max_value >> width <= std::numeric_limits<uint32_t>::max()")));
}

TEST(OptionsTest, EncodeThenDecode) {
  for (const Options& opts :
       std::vector<Options>{Options(0, 0), Options(3, 10), Options(100, 1000),
                            Options(0xFFFFFFFF, ~uint64_t{0}), Options(2, ~uint64_t{0})}) {
    char buffer[32];
    const absl::Span<char> written = Options::Encode(opts, absl::MakeSpan(buffer));
    EXPECT_EQ(written.size(), Options::EncodingLength(opts));
    size_t header_bytes = 0;
    const absl::StatusOr<Options> read = Options::Decode(written, &header_bytes);
    ASSERT_TRUE(read.ok()) << read.status();
    EXPECT_EQ(read->DebugString(), opts.DebugString());
    EXPECT_EQ(header_bytes, written.size());
  }
  const Options empty(0, 0);
  char buffer[5];
  const absl::Span<char> written = Options::Encode(empty, absl::MakeSpan(buffer));
  // Empty options encode as version 3 followed by four one-byte zero varints.
  EXPECT_EQ(std::string(written.data(), written.size()), std::string("\x03\x00\x00\x00\x00", 5));
}

TEST(OptionsDeathTest, EncodeNeedsRoom) {
  char buffer[4];
  // Empty options need five bytes, one more than the buffer holds.
  EXPECT_DEATH(Options::Encode(Options(0, 0), absl::MakeSpan(buffer)),
               "span.size\\(\\) >= EncodingLength\\(opts\\)");
}

TEST(OptionsTest, DecodeRefusesMalformedHeaders) {
  struct Case {
    std::string bytes;
    std::string want;
  };
  for (const Case& c : std::vector<Case>{
           {"", "dec.get_varint32(&version)"},
           {"\xFF\xFF\xFF\xFF\x10", "dec.get_varint32(&version)"},  // fifth byte above 15
           {Header(4, 0, 0, 0, 0), "Unsupported version: 4"},
           {Header(0, 0, 0, 0, 0), "version >= 1 && version <= 3"},
           {Header(3, 0, 0, 0, 57), "width <= kMaxWidth"},
           // Width 0 leaves 2^40 zeros.
           {Header(3, 0, 1, uint64_t{1} << 40, 0),
            "max_value >> width <= std::numeric_limits<uint32_t>::max()"},
           // No width the writer could choose fits: no values below 2^40.
           {Header(3, 0, 0, uint64_t{1} << 40, 40),
            "max_value >> width <= std::numeric_limits<uint32_t>::max()"},
       }) {
    EXPECT_THAT(DecodeBytes(c.bytes).status(),
                StatusIs(absl::StatusCode::kInternal, HasSubstr(c.want)))
        << "header of " << c.bytes.size() << " bytes";
  }
  // Every field cut by the span's end.
  const std::string whole = Header(3, 3, 300, 100000, 8);
  const char* const fields[] = {"&version",   "&indexes",   "&size",      "&size",
                                "&max_value", "&max_value", "&max_value", "&width"};
  // The byte counts are: version 1, indexes 1, size 300 two, max_value 100000 three, width 1.
  ASSERT_EQ(whole.size(), 8u);
  // A cut at n bytes fails on the first field that is missing or incomplete. At n = 2 size has no
  // byte, and at n = 3 it has only its first byte, whose continuation bit is set.
  for (size_t n = 0; n < whole.size(); ++n) {
    EXPECT_THAT(DecodeBytes(whole.substr(0, n)).status(),
                StatusIs(absl::StatusCode::kInternal, HasSubstr(fields[n])))
        << "cut after " << n << " bytes";
  }
  // Width 8 is also what ChooseWidth gives here, and the 690-bit stream keeps indexes 3.
  EXPECT_TRUE(DecodeBytes(whole).ok());
}

// A header read from a file is refused with one ERROR line that carries the status and no stack
// trace, and never stops the process, not even when failed return checks are set to.
TEST(OptionsTest, DecodeRefusalLogsOneLineWithoutATrace) {
  // Restores the abort flag after the test.
  absl::FlagSaver flag_saver;
  for (const bool abort_on_failure : {false, true}) {
    absl::SetFlag(&FLAGS_ret_check_abort_on_failure, abort_on_failure);
    // There is one failure per check: the version, the width bound, the 32-bit zero count of the
    // stored width, and the first varint.
    for (const std::string& bytes : {Header(4, 0, 0, 0, 0), Header(3, 0, 0, 0, 57),
                                     Header(3, 0, 1, uint64_t{1} << 40, 0), std::string()}) {
      testing_util::ScopedLogCollector log;
      const absl::Status status = DecodeBytes(bytes).status();
      ASSERT_EQ(status.code(), absl::StatusCode::kInternal);
      const std::vector<testing_util::ScopedLogCollector::Line> lines = log.lines();
      ASSERT_EQ(lines.size(), 1u) << status;
      EXPECT_EQ(lines[0].severity, absl::LogSeverity::kError);
      EXPECT_THAT(lines[0].text, StartsWith("INTERNAL: RET_CHECK failure ("));
      EXPECT_THAT(lines[0].text, HasSubstr(std::string(status.message())));
      EXPECT_THAT(lines[0].text, Not(HasSubstr("\n"))) << "a stack trace follows the status";
    }
  }
}

TEST(OptionsTest, DecodeKeepsStoredFields) {
  // A width the writer would not choose, and index bits above the low eight.
  absl::StatusOr<Options> read = DecodeBytes(Header(2, 0x101, 300, 100000, 4));
  ASSERT_TRUE(read.ok()) << read.status();
  EXPECT_EQ(read->version(), 2);
  EXPECT_EQ(read->width(), 4);
  EXPECT_EQ(read->num_zeros(), 100000u >> 4);
  EXPECT_EQ(read->indexes(), 1);
  // A short high stream drops the stored indexes.
  read = DecodeBytes(Header(3, 3, 3, 10, 1));
  ASSERT_TRUE(read.ok()) << read.status();
  EXPECT_EQ(read->indexes(), Options::NONE);
}

}  // namespace
}  // namespace elias_fano
