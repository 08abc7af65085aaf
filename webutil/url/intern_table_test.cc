/*
 * Tests InternTable only through its public calls. Interning equal text twice yields one stored
 * copy, separate from the caller's buffer, and the two counters separate calls from distinct
 * strings. A lookup of text never interned returns a view with null data, while the interned empty
 * string has non-null data. Earlier views stay put while 2000 strings are added. A frozen table
 * logs an error for both intern and find yet still returns matching text.
 */
#include "webutil/url/intern_table.h"

#include <string>

#include "absl/log/scoped_mock_log.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace NUVIOx_strings {
namespace {

using ::testing::_;

TEST(InternTableTest, OneCopyPerDistinctString) {
  InternTable table;
  const std::string first = "abc";
  const std::string second = "abc";
  const absl::string_view a = table.InternStringPiece(first);
  const absl::string_view b = table.InternStringPiece(second);
  EXPECT_EQ(a, "abc");
  // Equal data pointers show the second call returned the stored copy rather than storing the text
  // again.
  EXPECT_EQ(a.data(), b.data());
  EXPECT_NE(a.data(), first.data()) << "the table keeps its own copy";
  table.InternStringPiece("abd");
  table.InternStringPiece("ab");
  // intern_calls counts every call, repeats included (4). distinct_strings counts the 3 texts
  // "abc", "abd" and "ab".
  EXPECT_EQ(table.intern_calls(), 4);
  EXPECT_EQ(table.distinct_strings(), 3);
  EXPECT_EQ(table.FindStringPiece("abc").data(), a.data());
  // A miss is a null data pointer, not merely an empty view. "abe" shares a prefix and "abcd"
  // extends a stored string, and neither may match.
  EXPECT_EQ(table.FindStringPiece("abe").data(), nullptr);
  EXPECT_EQ(table.FindStringPiece("abcd").data(), nullptr);
}

TEST(InternTableTest, EmptyString) {
  InternTable table(/*thread_safe=*/true);
  EXPECT_EQ(table.FindStringPiece("").data(), nullptr);
  const absl::string_view empty = table.InternStringPiece("");
  // Non-null data is what separates the interned empty string from a miss, which the lookup above
  // shows comes back null.
  EXPECT_NE(empty.data(), nullptr);
  EXPECT_TRUE(empty.empty());
  table.InternStringPiece("");
  EXPECT_EQ(table.distinct_strings(), 1);
  EXPECT_NE(table.FindStringPiece("").data(), nullptr);
}

TEST(InternTableTest, ManyStringsSurviveGrowth) {
  InternTable table;
  std::vector<absl::string_view> views;
  // The views are kept from the first insert on, so the second loop checks that later inserts left
  // every earlier copy where it was.
  for (int i = 0; i < 2000; ++i) views.push_back(table.InternStringPiece(std::to_string(i)));
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(table.FindStringPiece(std::to_string(i)).data(), views[i].data());
  }
  EXPECT_EQ(table.distinct_strings(), 2000);
}

TEST(InternTableTest, FrozenTableLogsAndStillAnswers) {
  InternTable table;
  table.InternStringPiece("x");
  table.Freeze();
  absl::ScopedMockLog log(absl::MockLogDefault::kIgnoreUnexpected);
  // kIgnoreUnexpected lets other log lines pass. Each expectation demands an error-severity line
  // with exactly this text.
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, _, "Cannot 'intern' in a frozen InternTable"));
  EXPECT_CALL(log, Log(absl::LogSeverity::kError, _, "Cannot 'find' in a frozen InternTable"));
  log.StartCapturingLogs();
  // Freezing does not make the calls fail: each returns a view equal to the requested text.
  EXPECT_EQ(table.InternStringPiece("y"), "y");
  EXPECT_EQ(table.FindStringPiece("x"), "x");
}

}  // namespace
}  // namespace NUVIOx_strings
