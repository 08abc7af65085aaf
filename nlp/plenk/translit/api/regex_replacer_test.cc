/*
 * Tests how a RegexReplacer applies a tab-separated rule file to text, and how
 * StringReplaceFunction passes those rules through a pipeline message. Each table case writes its
 * rules to a new temporary file and loads them into a new replacer, so no case sees another's
 * rules. The cases check that keys match literally, that the first listed key wins at a position,
 * that a lone column deletes its key, and that text after '#', carriage returns and extra columns
 * are dropped. Other tests check what Load leaves in place after it fails and after it is given a
 * file it cannot read.
 */
#include "nlp/plenk/translit/api/regex_replacer.h"

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/plenk/pipeline/pipeline_messages.h"
#include "testing/podvault/status_matchers.h"
#include "testing/scoped_log_collector.h"

namespace translit {
namespace api {
namespace {

using ::nlp_plenk::pipeline::FunctionInitParams;
using ::nlp_plenk::pipeline::IOMessage;
using ::podvault_testing::StatusIs;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Writes `rules` to a file of the test's own and returns its absolute path.
std::string WriteRules(const std::string& rules) {
  // The process id and a per-process counter give each call its own file name, so a later case
  // never overwrites the rules an earlier case is still loading.
  static int count = 0;
  const std::string path = ::testing::TempDir() + "regex_replacer_test_" +
                           std::to_string(getpid()) + "_" + std::to_string(count++) + ".tsv";
  // Binary mode writes "\r\n" unchanged, which the carriage-return case needs. The temporary
  // stream is flushed and closed at the end of this statement, before Load reads the file.
  std::ofstream(path, std::ios::binary) << rules;
  return path;
}

// A failed RegexReplace is recorded as a test failure and returns "<error>", so the caller's
// comparison fails as well.
std::string Replace(const RegexReplacer& replacer, const std::string& text) {
  absl::StatusOr<std::string> out = replacer.RegexReplace(text);
  EXPECT_TRUE(out.ok()) << out.status();
  return out.ok() ? *out : "<error>";
}

TEST(RegexReplacerTest, Table) {
  struct Case {
    std::string rules, text, want;
  };
  // A trailing comment applies to its row and to the rows after it until the next comment.
  const std::vector<Case> cases = {
      {"a\tb\nab\tx\n", "abc", "bbc"},             // the first listed key wins at a position
      {"ab\tx\na\tb\n", "abc", "xc"},
      {"xy\n", "axyb", "ab"},                      // one column deletes the key
      {"a\t1\na\t2\n", "aa", "11"},                // the first of equal keys counts
      {"(\t[\n.\tdot\n", "a(b.c", "a[bdotc"},      // metacharacters match literally
      {".\tdot\n", "abc", "abc"},
      {"a\\b\tX\n", "a\\bc ab", "Xc ab"},          // so does a backslash
      {"a\tab\n", "aa", "abab"},                   // replacements are not searched again
      {"ab\tc # note\n# only a comment\n", "xaby", "xc y"},
      {"q\tr\n", "abc", "abc"},                    // no key in the text
      {"", "abc", "abc"},                          // no rules
      {"# nothing\n\n", "abc", "abc"},
      {"a\tb\n", "x\nab", "x\nbb"},                // text before a line feed is kept
      {"a\tb\n", "\xff" "a\xfe", "\xff" "b\xfe"},  // and so are bytes that are not UTF-8
      {"a\tb\r\n", "a", "b"},                      // carriage returns are dropped
      {"a\tb\tc\n", "a", "b"},                     // further columns are ignored
      {" a\t_\n", "a a", "a_"},                    // spaces belong to the key
      {"\xc3\xa9\te\n", "caf\xc3\xa9!", "cafe!"},
  };
  // A fresh replacer for each case means the outcome depends only on that case's rules.
  for (const Case& c : cases) {
    RegexReplacer replacer;
    ASSERT_TRUE(replacer.Load(WriteRules(c.rules)).ok()) << c.rules;
    EXPECT_EQ(Replace(replacer, c.text), c.want) << "rules: " << c.rules << " text: " << c.text;
  }
}

// The second file has a valid line followed by one with an empty key. Load reports kInternal from
// a RET_CHECK. Afterwards "ac" still becomes "bc", so the earlier rule a→b survives and the new
// rule c→d is not applied.
TEST(RegexReplacerTest, EmptyFirstColumnFailsAndKeepsTheEarlierRules) {
  RegexReplacer replacer;
  ASSERT_TRUE(replacer.Load(WriteRules("a\tb\n")).ok());
  const absl::Status status = replacer.Load(WriteRules("c\td\n\tx\n"));
  EXPECT_THAT(status, StatusIs(absl::StatusCode::kInternal,
                               AllOf(StartsWith("RET_CHECK failure ("),
                                     HasSubstr("!parts[0].empty()"),
                                     HasSubstr("First column must be non-empty."))));
  EXPECT_EQ(Replace(replacer, "ac"), "bc");
}

// A missing absolute path still loads as OK. It logs exactly one error and leaves no rules, so
// "abc" now comes back unchanged even though a→b was loaded before.
TEST(RegexReplacerTest, UnreadableFileMeansNoRules) {
  RegexReplacer replacer;
  ASSERT_TRUE(replacer.Load(WriteRules("a\tb\n")).ok());
  const std::string missing = ::testing::TempDir() + "regex_replacer_test_no_such_file.tsv";
  testing_util::ScopedLogCollector log;
  EXPECT_TRUE(replacer.Load(missing).ok());
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre(StartsWith("Open file " + missing + " failed: ")));
  EXPECT_EQ(Replace(replacer, "abc"), "abc");

  // A relative path also loads as OK with no rules.
  EXPECT_TRUE(replacer.Load("relative/rules.tsv").ok());
  EXPECT_EQ(Replace(replacer, "abc"), "abc");
}

// With the rule sh→š, "shum" becomes "šum" and "bash" becomes "baš". Only the rewritten string and
// the score survive into the output: condition reads false and the sub-items are gone.
TEST(StringReplaceFunctionTest, RewritesEachItemKeepingItsScore) {
  FunctionInitParams params;
  params.set_top_k(10);
  params.set_string_replace_tsv_file(WriteRules("sh\tš\n"));
  StringReplaceFunction function(params);
  ASSERT_TRUE(function.Load().ok());
  IOMessage in;
  auto* first = in.add_items();
  first->set_str("shum");
  first->set_score(-2.5f);
  first->set_condition(true);
  first->add_sub_items()->set_str("sub");
  in.add_items()->set_str("bash");
  absl::StatusOr<IOMessage> out = function.Apply(in);
  ASSERT_TRUE(out.ok()) << out.status();
  ASSERT_EQ(out->items_size(), 2);
  EXPECT_EQ(out->items(0).str(), "šum");
  EXPECT_EQ(out->items(0).score(), -2.5f);
  EXPECT_FALSE(out->items(0).condition());
  EXPECT_EQ(out->items(0).sub_items_size(), 0);
  EXPECT_EQ(out->items(1).str(), "baš");
}

// An empty first column makes the function's Load fail with the same kInternal status that
// RegexReplacer::Load gives.
TEST(StringReplaceFunctionTest, LoadErrorIsPassedOn) {
  FunctionInitParams params;
  params.set_string_replace_tsv_file(WriteRules("\tx\n"));
  StringReplaceFunction function(params);
  EXPECT_THAT(function.Load(), StatusIs(absl::StatusCode::kInternal,
                                        HasSubstr("First column must be non-empty.")));
}

}  // namespace
}  // namespace api
}  // namespace translit
