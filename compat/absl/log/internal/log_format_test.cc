/*
 * Checks FormatLogPrefix against expected strings field by field, and checks where Basename cuts.
 * The Prefix helper formats into a '#'-filled string of a chosen size. It verifies that the span
 * advanced by exactly the returned count, then returns only the written part, so cut prefixes and
 * an empty buffer can be tested too.
 */
#include "absl/log/internal/log_format.h"

#include <string>
#include <vector>

#include "absl/log/internal/globals.h"
#include "absl/time/civil_time.h"
#include "absl/time/time.h"
#include "gtest/gtest.h"

namespace absl {
ABSL_NAMESPACE_BEGIN
namespace log_internal {
namespace {

std::string Prefix(absl::LogSeverity severity, absl::Time time, Tid tid, absl::string_view file,
                   int line, PrefixFormat format, size_t room = 256) {
  std::string buffer(room, '#');
  absl::Span<char> span(&buffer[0], buffer.size());
  const size_t written = FormatLogPrefix(severity, time, tid, file, line, format, span);
  EXPECT_EQ(span.size(), room - written);
  return buffer.substr(0, written);
}

TEST(FormatLogPrefixTest, Table) {
  // Sets UTC explicitly so that the expected date and hour do not depend on a zone installed
  // earlier in the process.
  SetTimeZone(absl::UTCTimeZone());
  const absl::Time t = absl::FromCivil(absl::CivilSecond(2024, 1, 2, 3, 4, 5), absl::UTCTimeZone());
  struct Case {
    absl::LogSeverity severity;
    absl::Time time;
    Tid tid;
    const char* file;
    int line;
    PrefixFormat format;
    const char* want;
  };
  // The cases cover zero-padded microseconds, thread ids and line numbers wider than their
  // columns, truncated nanoseconds, the RAW suffix and an out-of-range severity.
  const std::vector<Case> cases = {
      {absl::LogSeverity::kInfo, t, 1, "a.cc", 1, PrefixFormat::kNotRaw,
       "I0102 03:04:05.000000       1 a.cc:1] "},
      {absl::LogSeverity::kWarning, t + absl::Microseconds(7), 1234567, "b.h", 12345,
       PrefixFormat::kNotRaw, "W0102 03:04:05.000007 1234567 b.h:12345] "},
      {absl::LogSeverity::kError, t + absl::Nanoseconds(999999999), 123456789, "c.cc", 3,
       PrefixFormat::kNotRaw, "E0102 03:04:05.999999 123456789 c.cc:3] "},
      {absl::LogSeverity::kFatal, t, 42, "d.cc", 4, PrefixFormat::kRaw,
       "F0102 03:04:05.000000      42 d.cc:4] RAW: "},
      {static_cast<absl::LogSeverity>(9), t, 42, "e.cc", 5, PrefixFormat::kNotRaw,
       "E0102 03:04:05.000000      42 e.cc:5] "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Prefix(c.severity, c.time, c.tid, c.file, c.line, c.format), c.want);
  }
}

TEST(FormatLogPrefixTest, CutsAtTheEndOfTheBuffer) {
  SetTimeZone(absl::UTCTimeZone());
  const absl::Time t = absl::UnixEpoch();
  // Ten bytes of room cut the prefix in the middle of the minutes; the returned count is 10, not
  // the full prefix length.
  EXPECT_EQ(Prefix(absl::LogSeverity::kInfo, t, 1, "a.cc", 1, PrefixFormat::kRaw, 10),
            "I0101 00:0");
  EXPECT_EQ(Prefix(absl::LogSeverity::kInfo, t, 1, "a.cc", 1, PrefixFormat::kRaw, 0), "");
}

TEST(BasenameTest, CutsAtLastSlashOrBackslash) {
  EXPECT_EQ(Basename("a/b\\c.cc"), "c.cc");
  EXPECT_EQ(Basename("/x/y.cc"), "y.cc");
  EXPECT_EQ(Basename("plain.cc"), "plain.cc");
  // A trailing slash leaves an empty base name.
  EXPECT_EQ(Basename("dir/"), "");
}

}  // namespace
}  // namespace log_internal
ABSL_NAMESPACE_END
}  // namespace absl
