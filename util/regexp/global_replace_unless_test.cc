/*
 * Checks counts and results over a table of replacement cases. Also checks that a pattern matching
 * empty, or a rewrite naming an absent or malformed group, returns 0 and leaves the text as it
 * was. ERROR log lines are counted through a temporary log sink.
 */
#include "util/regexp/global_replace_unless.h"

#include <string>

#include "absl/log/log_sink.h"
#include "absl/log/log_sink_registry.h"
#include "gtest/gtest.h"

namespace re2 {
namespace {

// Counts ERROR lines.
class ErrorCounter : public absl::LogSink {
 public:
  void Send(const absl::LogEntry& entry) override {
    // Only ERROR entries count, so the empty-match test can expect exactly one.
    if (entry.log_severity() == absl::LogSeverity::kError) ++errors;
  }
  int errors = 0;
};

TEST(GlobalReplaceUnlessTest, Replaces) {
  struct Case {
    std::string text, pattern, unless, rewrite, want;
    int count;
  };
  // In the third case the two groups swap, so "a1" becomes "1a" and "c3" becomes "3c". "b2" is
  // kept because "b" matches at its start, which gives a count of 2.
  const Case cases[] = {
      {"abc def ab", "[a-z]+", "ab", "X", "abc X ab", 1},
      {"abc def ab", "[a-z]+", "zz", "X", "X X X", 3},
      {"a1 b2 c3", "([a-z])(\\d)", "b", "\\2\\1", "1a b2 3c", 2},
      {"no digits", "\\d+", "x", "#", "no digits", 0},
      // The exception must match at the match's start and stays inside the match.
      {"abcd", "abc", "bc", "X", "Xd", 1},
      {"abcd", "abc", "abcd", "X", "Xd", 1},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(GlobalReplaceUnless(&text, RE2(c.pattern), RE2(c.unless), c.rewrite), c.count)
        << c.text;
    EXPECT_EQ(text, c.want) << c.text;
  }
}

TEST(GlobalReplaceUnlessTest, EmptyMatchesAreRefused) {
  ErrorCounter counter;
  absl::AddLogSink(&counter);
  std::string text = "abc";
  EXPECT_EQ(GlobalReplaceUnless(&text, RE2("x*"), RE2("q"), "Y"), 0);
  // The sink is removed while counter is still alive, so the log never holds a pointer to a
  // destroyed object.
  absl::RemoveLogSink(&counter);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(counter.errors, 1);
}

TEST(GlobalReplaceUnlessTest, RewriteBeyondTheGroupsIsRefused) {
  std::string text = "ab ab";
  EXPECT_EQ(GlobalReplaceUnless(&text, RE2("(a)b"), RE2("q"), "\\2"), 0);
  EXPECT_EQ(text, "ab ab");
  EXPECT_EQ(GlobalReplaceUnless(&text, RE2("(a)b"), RE2("q"), "\\x"), 0);  // malformed
  EXPECT_EQ(text, "ab ab");
}

}  // namespace
}  // namespace re2
