/*
 * Exercises each splitter in split.h with tables of inputs and expected outputs, mostly through
 * copies held in writable buffers, because the in-place forms overwrite delimiters with NULs.
 * Outputs are often prefilled with stale entries to show which functions append and which clear
 * first. Death tests cover the fatal preconditions. A randomized test runs many splitters over
 * texts dense in delimiters, quotes, brackets and backslashes, with the only aim of running
 * without crashes or reads past the text.
 */
#include "strings/split.h"

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/random_texts.h"
#include "strings/util.h"

namespace NUVIOx_strings {
namespace {

using ::testing_util::RandomTexts;

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using Strings = std::vector<std::string>;

// Runs the in-place CSV splitter on a copy of `line` and returns the columns as strings.
Strings SplitCSV(const std::string& line, char delimiter = ',') {
  // The splitter writes into this copy, and the copy lives until the columns have been turned into
  // strings.
  std::vector<char> buffer(line.begin(), line.end());
  buffer.push_back('\0');
  std::vector<char*> cols;
  SplitCSVLineWithDelimiter(buffer.data(), delimiter, &cols);
  // Each column is copied out before `buffer` is destroyed at return, because returning the raw
  // pointers would leave them dangling.
  return Strings(cols.begin(), cols.end());
}

TEST(SplitCSVLineTest, Table) {
  struct Case {
    std::string line;
    char delimiter;
    Strings want;
  };
  // The quoted cases show that "" becomes one quote and that bytes between the closing quote and
  // the next ',' are dropped. An all-blank line still gives one empty column, and only the empty
  // line gives none.
  for (const Case& c : std::vector<Case>{
           {"a, b ,c", ',', {"a", "b", "c"}},
           {"a,", ',', {"a", ""}},
           {"", ',', {}},
           {",", ',', {"", ""}},
           {"a,,b", ',', {"a", "", "b"}},
           {"  ", ',', {""}},
           {"\"x,\"\"y\"\"\" ,z", ',', {"x,\"y\"", "z"}},
           {" \"a b\" junk,c", ',', {"a b", "c"}},
           {"\"unterminated, x", ',', {"unterminated, x"}},
           {"\"\"", ',', {""}},
           {"\"a\",", ',', {"a", ""}},
           {"a;\"b;c\"", ';', {"a", "\"b", "c\""}},  // quotes are ordinary with ';'
           {"a\t\tb\t", '\t', {"a", "", "b", ""}},    // a whitespace delimiter is not trimmed
           {" a \t", '\t', {"a", ""}}}) {
    EXPECT_EQ(SplitCSV(c.line, c.delimiter), c.want) << c.line;
  }
}

TEST(SplitCSVLineTest, ColumnsPointIntoTheLine) {
  char line[] = "ab,cd";
  std::vector<char*> cols;
  SplitCSVLine(line, &cols);
  ASSERT_EQ(cols.size(), 2u);
  // The comma at offset 2 became a NUL, so the second column begins at offset 3 of the same array.
  EXPECT_EQ(cols[0], line);
  EXPECT_EQ(cols[1], line + 3);
}

TEST(SplitCSVLineTest, StringsFormAppends) {
  Strings cols = {"kept"};
  // With '|' the quotes stay as ordinary bytes and the leading space is trimmed; "kept" shows that
  // the columns are appended.
  SplitCSVLineWithDelimiterForStrings("x|\"y\"| z", '|', &cols);
  EXPECT_EQ(cols, (Strings{"kept", "x", "\"y\"", "z"}));
}

TEST(SplitStringWithEscapingTest, ByteDelimiter) {
  struct Case {
    std::string in;
    Strings dropping, allow_empty;
  };
  // In "a\\\\,b" the two backslashes stand for one, so the comma after them still splits. A lone
  // trailing backslash is kept as it is.
  for (const Case& c : std::vector<Case>{{"a\\,b,,c", {"a,b", "c"}, {"a,b", "", "c"}},
                                         {"x\\y", {"x\\y"}, {"x\\y"}},
                                         {",", {}, {"", ""}},
                                         {"", {}, {""}},
                                         {"a\\\\,b", {"a\\", "b"}, {"a\\", "b"}},
                                         {"a\\", {"a\\"}, {"a\\"}},
                                         {"a,b,", {"a", "b"}, {"a", "b", ""}}}) {
    // The "old" entry shows that the dropping form appends; it is erased before the comparison.
    Strings dropping = {"old"};
    SplitStringWithEscaping(c.in, ',', &dropping);
    dropping.erase(dropping.begin());
    EXPECT_EQ(dropping, c.dropping) << c.in;
    Strings allow_empty;
    SplitStringWithEscapingAllowEmpty(c.in, ',', &allow_empty);
    EXPECT_EQ(allow_empty, c.allow_empty) << c.in;
    std::set<std::string> set;
    SplitStringWithEscapingToSet(c.in, ',', &set);
    // The set form must hold exactly the values of the dropping form.
    EXPECT_EQ(set, std::set<std::string>(c.dropping.begin(), c.dropping.end())) << c.in;
  }
}

TEST(SplitStringWithEscapingTest, SetDelimiter) {
  const absl::CharSet delimiters(",;");
  Strings out;
  // Either byte of the set splits the text, and an escaped ';' survives as a literal.
  SplitStringWithEscaping("a\\;b;c,,d", delimiters, &out);
  EXPECT_EQ(out, (Strings{"a;b", "c", "d"}));
  out.clear();
  SplitStringWithEscapingAllowEmpty("a;;b", delimiters, &out);
  EXPECT_EQ(out, (Strings{"a", "", "b"}));
  std::set<std::string> set;
  SplitStringWithEscapingToSet("b;a,b", delimiters, &set);
  EXPECT_EQ(set, (std::set<std::string>{"a", "b"}));
}

TEST(SplitStringWithEscapingTest, UndoesBackslashEscape) {
  // Fields escaped with the escaping helpers come back whole.
  const std::string line = "one\\,two,three\\\\,four";
  Strings out;
  SplitStringWithEscaping(line, ',', &out);
  EXPECT_EQ(out, (Strings{"one,two", "three\\", "four"}));
}

TEST(SplitStringWithEscapingDeathTest, BackslashDelimiter) {
  Strings out;
  EXPECT_DEATH(SplitStringWithEscaping("a", '\\', &out), "is not allowed as a delimiter");
  // A set that contains a backslash is fatal too, not only a single backslash delimiter.
  EXPECT_DEATH(SplitStringWithEscaping("a", absl::CharSet(",\\"), &out),
               "delimiter_check");
}

TEST(SplitStringIntoKeyValuesTest, Table) {
  struct Case {
    std::string line, kv_delims, vv_delims;
    bool ok;
    std::string key;
    Strings values;
  };
  // "key=" keeps its key but has no value. "k=,," has only empty value pieces, so it fails. In
  // "k==v=w" the whole run "==" is consumed, and the later '=' stays in the value because no value
  // delimiters are given.
  for (const Case& c : std::vector<Case>{
           {"key = one two", " =", " ", true, "key", {"one", "two"}},
           {"=value", "=", "", true, "", {"value"}},
           {"key=", "=", "", false, "key", {}},
           {"key", "=", "", false, "", {}},
           {"k=a,,b", "=", ",", true, "k", {"a", "b"}},
           {"k=,,", "=", ",", false, "k", {}},
           {"k==v=w", "=", "", true, "k", {"v=w"}}}) {
    // Stale contents show that both outputs are cleared even when the call fails.
    std::string key = "stale";
    Strings values = {"stale"};
    EXPECT_EQ(SplitStringIntoKeyValues(c.line, c.kv_delims, c.vv_delims, &key, &values), c.ok)
        << c.line;
    EXPECT_EQ(key, c.key) << c.line;
    EXPECT_EQ(values, c.values) << c.line;
  }
}

TEST(SplitStringIntoKeyValuePairsTest, Table) {
  std::vector<std::pair<std::string, std::string>> pairs = {{"stale", "x"}};
  // "b" has no '=', so it contributes ("", "") and makes the result false, while the other pieces
  // are still read.
  EXPECT_FALSE(SplitStringIntoKeyValuePairs("a=1,b,c=3", "=", ",", &pairs));
  EXPECT_THAT(pairs, ElementsAre(Pair("a", "1"), Pair("", ""), Pair("c", "3")));

  // The empty pieces between ";;" and after the trailing ';' are dropped without failing.
  EXPECT_TRUE(SplitStringIntoKeyValuePairs("a=1;;b=2;", "=", ";", &pairs));
  EXPECT_THAT(pairs, ElementsAre(Pair("a", "1"), Pair("b", "2")));

  // With no pair delimiters the whole line is one piece, so everything after the first '=' is the
  // value.
  EXPECT_TRUE(SplitStringIntoKeyValuePairs("a=1,b=2", "=", "", &pairs));
  EXPECT_THAT(pairs, ElementsAre(Pair("a", "1,b=2")));

  EXPECT_FALSE(SplitStringIntoKeyValuePairs("a=", "=", ",", &pairs));
  EXPECT_THAT(pairs, ElementsAre(Pair("a", "")));

  // An empty line gives no pieces and therefore succeeds with an empty result.
  EXPECT_TRUE(SplitStringIntoKeyValuePairs("", "=", ",", &pairs));
  EXPECT_THAT(pairs, IsEmpty());
}

TEST(DictionaryParseTest, Table) {
  struct Case {
    absl::string_view text;
    bool ok;
    std::vector<std::pair<std::string, std::string>> items;
  };
  // Empty text is a single item without ':' and fails, while a default view is an empty
  // dictionary. The trailing empty item in "a:1," fails only after "a" was delivered. Empty keys
  // and values are allowed.
  for (const Case& c : std::vector<Case>{
           {"lang:en,size:10", true, {{"lang", "en"}, {"size", "10"}}},
           {"lang:en:x", false, {}},
           {"", false, {}},
           {absl::string_view(), true, {}},
           {"a:1,b", false, {{"a", "1"}}},
           {"a:,:b", true, {{"a", ""}, {"", "b"}}},
           {"a:1,", false, {{"a", "1"}}}}) {
    std::vector<std::pair<std::string, std::string>> items;
    EXPECT_EQ(DictionaryParse(c.text, &items), c.ok) << c.text;
    EXPECT_EQ(items, c.items) << c.text;
  }
}

TEST(SplitOneStringTokenTest, WalksTheText) {
  const char* source = "a,b;c";
  EXPECT_EQ(SplitOneStringToken(&source, ","), "a");
  EXPECT_STREQ(source, "b;c");
  EXPECT_EQ(SplitOneStringToken(&source, ",;"), "b");
  EXPECT_EQ(SplitOneStringToken(&source, ",;"), "c");
  EXPECT_EQ(source, nullptr);
  // Once the cursor is null, further calls return "" and leave it null.
  EXPECT_EQ(SplitOneStringToken(&source, ","), "");
  const char* empty_delims = "abc";
  // With no delimiters the whole rest is one token, and the cursor becomes null.
  EXPECT_EQ(SplitOneStringToken(&empty_delims, ""), "abc");
  EXPECT_EQ(empty_delims, nullptr);
}

TEST(SplitOneNumberTokenTest, Int32) {
  const char* source = "12,34";
  int32_t value = 0;
  EXPECT_TRUE(SplitOneIntToken(&source, ",", &value));
  EXPECT_EQ(value, 12);
  EXPECT_STREQ(source, "34");
  EXPECT_TRUE(SplitOneIntToken(&source, ",", &value));
  EXPECT_EQ(value, 34);
  EXPECT_EQ(source, nullptr);
  EXPECT_FALSE(SplitOneIntToken(&source, ",", &value));

  source = "12;34";
  // ';' is not a delimiter here, so the call fails. The value read is still stored, and the cursor
  // stays at the start.
  EXPECT_FALSE(SplitOneIntToken(&source, ",", &value));
  EXPECT_EQ(value, 12);  // stored even though the call failed
  EXPECT_STREQ(source, "12;34");

  source = "x,1";
  EXPECT_FALSE(SplitOneInt32Token(&source, ",", &value));
}

TEST(SplitOneNumberTokenTest, BasesAndTypes) {
  struct Case {
    const char* text;
    bool (*split)(const char**, const char*, uint64_t*);
    bool ok;
    uint64_t want;
  };
  // With base 0 "017" is octal (15), while the decimal form reads 17. "ff " fails because the
  // space is not in ",", yet 255 is still stored.
  for (const Case& c : std::vector<Case>{
           {"0x1f,", SplitOneUint64Token, true, 31},
           {"017,", SplitOneUint64Token, true, 15},
           {"017,", SplitOneDecimalUint64Token, true, 17},
           {"ff ", SplitOneHexUint64Token, false, 255},
           {"ff", SplitOneHexUint64Token, true, 255},
           {"18446744073709551615", SplitOneDecimalUint64Token, true, UINT64_MAX}}) {
    const char* source = c.text;
    uint64_t value = 0;
    EXPECT_EQ(c.split(&source, ",", &value), c.ok) << c.text;
    EXPECT_EQ(value, c.want) << c.text;
  }

  const char* source = "0x10 4294967296";
  uint32_t u = 0;
  EXPECT_TRUE(SplitOneUint32Token(&source, " ", &u));
  EXPECT_EQ(u, 16u);
  // 4294967296 exceeds the uint32 range, yet the read succeeds with the value clamped to
  // UINT32_MAX.
  EXPECT_TRUE(SplitOneDecimalUint32Token(&source, " ", &u));  // out of range, still read
  EXPECT_EQ(u, UINT32_MAX);
  source = "ffffffff";
  EXPECT_TRUE(SplitOneHexUint32Token(&source, " ", &u));
  EXPECT_EQ(u, 0xffffffffu);

  source = "-5:010";
  int64_t i64 = 0;
  EXPECT_TRUE(SplitOneInt64Token(&source, ":", &i64));
  EXPECT_EQ(i64, -5);
  // The decimal form reads "010" as 10 rather than as octal.
  EXPECT_TRUE(SplitOneDecimalInt64Token(&source, ":", &i64));
  EXPECT_EQ(i64, 10);

  source = "010|99999999999";
  int32_t i32 = 0;
  EXPECT_TRUE(SplitOneDecimalIntToken(&source, "|", &i32));
  EXPECT_EQ(i32, 10);
  EXPECT_TRUE(SplitOneDecimalInt32Token(&source, "|", &i32));
  // 99999999999 exceeds int32 and is clamped to INT32_MAX without failing.
  EXPECT_EQ(i32, INT32_MAX);

  source = "2.5 1e3";
  double d = 0;
  EXPECT_TRUE(SplitOneDoubleToken(&source, " ", &d));
  EXPECT_EQ(d, 2.5);
  float f = 0;
  EXPECT_TRUE(SplitOneFloatToken(&source, " ", &f));
  EXPECT_EQ(f, 1000.0f);
  // The float ended the text, so the cursor became null.
  EXPECT_EQ(source, nullptr);
}

TEST(SplitRangeTest, Table) {
  struct Case {
    absl::string_view text;
    bool ok;
    int from, to;  // -1: left alone
  };
  // A leading space ends the text at once, so nothing is set. In "3-y" `from` is stored before
  // `to` fails to parse. A number beyond int32 fails and leaves `from` alone.
  for (const Case& c : std::vector<Case>{{"3-7", true, 3, 7},
                                         {"5-", true, 5, -1},
                                         {"-7", true, -1, 7},
                                         {" 3-7", true, -1, -1},
                                         {"4", true, 4, -1},
                                         {"", true, -1, -1},
                                         {"3-7 junk", true, 3, 7},
                                         {"x-7", false, -1, -1},
                                         {"3-y", false, 3, -1},
                                         {"99999999999", false, -1, -1}}) {
    int from = -1;
    int to = -1;
    EXPECT_EQ(SplitRange(c.text, &from, &to), c.ok) << c.text;
    EXPECT_EQ(from, c.from) << c.text;
    EXPECT_EQ(to, c.to) << c.text;
  }
}

TEST(SplitLeadingValuesTest, StopsAtTheFirstNonWhitespace) {
  std::vector<int32_t> values32;
  const char* text = "1 -2 99999999999\t4x 5";
  const char* rest = SplitLeadingDec32Values(text, &values32);
  // 99999999999 is clamped to INT32_MAX, and 4 is still appended although 'x' follows it; reading
  // stops at that 'x'.
  EXPECT_EQ(values32, (std::vector<int32_t>{1, -2, INT32_MAX, 4}));
  EXPECT_STREQ(rest, "x 5");

  std::vector<int64_t> values64;
  text = "99999999999 7 ";
  rest = SplitLeadingDec64Values(text, &values64);
  EXPECT_EQ(values64, (std::vector<int64_t>{99999999999LL, 7}));
  // After the last number the returned pointer rests on the trailing space.
  EXPECT_STREQ(rest, " ");

  values64.clear();
  // Without a leading number the input pointer comes back unchanged and nothing is appended.
  EXPECT_STREQ(SplitLeadingDec64Values("abc", &values64), "abc");
  EXPECT_TRUE(values64.empty());
}

TEST(SplitStringToLinesTest, Table) {
  struct Case {
    const char* text;
    int max_len, num_lines;
    Strings want;
  };
  // A following line begins with the space it was cut at, as in " foo bar". In " worl..." the
  // ellipsis fits within the 8 bytes. A width of 3 is too short for "...", so "def" is cut
  // plainly, and empty text gives one empty line.
  for (const Case& c : std::vector<Case>{
           {"hello world foo", 20, 0, {"hello world foo"}},
           {"hello world foo bar", 11, 0, {"hello world", " foo bar"}},
           {"hello world foo bar", 8, 0, {"hello", " world", " foo bar"}},
           {"hello world foo bar", 8, 2, {"hello", " worl..."}},
           {"abcdefghij", 4, 0, {"abcd", "efgh", "ij"}},
           {"abcdefghij", 3, 2, {"abc", "def"}},
           {"hello", 0, 0, {}},
           {"", 5, 0, {""}}}) {
    Strings lines;
    SplitStringToLines(c.text, c.max_len, c.num_lines, &lines);
    EXPECT_EQ(lines, c.want) << c.text << " max_len " << c.max_len << " lines " << c.num_lines;
  }
}

TEST(SplitStringToLinesTest, EllipsisGoesOnTheLastNewLine) {
  Strings lines = {"earlier"};
  SplitStringToLines("one two three four", 8, 2, &lines);
  // "earlier" is kept and does not count toward the two new lines, so the second new line carries
  // the ellipsis.
  EXPECT_EQ(lines, (Strings{"earlier", "one two", " thre..."}));
}

TEST(SplitStructuredLineTest, Table) {
  struct Case {
    std::string line;
    const char* pairs;
    bool escapes;
    int error;  // -1 for success, else the offset of the offending byte
    Strings want;
  };
  // Offsets: the '}' in "a}b" is at 1, ']' while '(' is open in "[(])" is at 2, and a pair left
  // open reports the terminating NUL (3 for "a{b", 6 for "a\\{b,c" without escapes). A quote pairs
  // with itself, so "\"a\"\"b\"" closes and reopens without an error.
  for (const Case& c : std::vector<Case>{
           {"a,{b,c},d", "{}", false, -1, {"a", "{b,c}", "d"}},
           {"a}b", "{}", false, 1, {}},
           {"a{b", "{}", false, 3, {}},
           {"", "{}", false, -1, {""}},
           {"a,", "{}", false, -1, {"a", ""}},
           {"x,\"a,b\",[1,(2,3)]", "{}[]()\"", false, -1, {"x", "\"a,b\"", "[1,(2,3)]"}},
           {"[(]),x", "[]()", false, 2, {}},
           {"a\\,b,c", "{}", true, -1, {"a\\,b", "c"}},
           {"a\\{b,c", "{}", true, -1, {"a\\{b", "c"}},
           {"a\\{b,c", "{}", false, 6, {}},
           {"\"a\"\"b\",c", "\"\"", false, -1, {"\"a\"\"b\"", "c"}}}) {
    // In place.
    std::vector<char> buffer(c.line.begin(), c.line.end());
    buffer.push_back('\0');
    std::vector<char*> cols;
    char* error = c.escapes ? SplitStructuredLineWithEscapes(buffer.data(), ',', c.pairs, &cols)
                            : SplitStructuredLine(buffer.data(), ',', c.pairs, &cols);
    EXPECT_EQ(error == nullptr ? -1 : static_cast<int>(error - buffer.data()), c.error) << c.line;
    // On error no columns are appended, which matches the empty `want`.
    EXPECT_EQ(Strings(cols.begin(), cols.end()), c.want) << c.line;
    // On views of the unchanged text.
    std::vector<absl::string_view> views;
    const bool ok = c.escapes ? SplitStructuredLineWithEscapes(c.line, ',', c.pairs, &views)
                              : SplitStructuredLine(c.line, ',', c.pairs, &views);
    // The view form must succeed exactly when the in-place form returns null.
    EXPECT_EQ(ok, c.error == -1) << c.line;
    EXPECT_EQ(Strings(views.begin(), views.end()), c.want) << c.line;
  }
}

TEST(SplitStructuredLineDeathTest, NullColumns) {
  char line[] = "a,b";
  EXPECT_DEATH(SplitStructuredLine(line, ',', "{}", nullptr), "cols != nullptr");
}

TEST(SplitRandomInputTest, NeverCrashesOrReadsPastTheText) {
  // The alphabet is dense in delimiters, quotes, brackets, backslashes and hex digits, over 3000
  // random texts.
  for (const std::string& text : RandomTexts(",;\\\"{}[]()= :-0x1f\t\r\nab", 3000)) {
    std::unique_ptr<char[]> line(strndup_with_new(text.c_str(), text.size()));
    std::vector<char*> cols;
    SplitCSVLine(line.get(), &cols);
    // The structured split needs a fresh copy, because the CSV split already wrote NULs into the
    // first one.
    line.reset(strndup_with_new(text.c_str(), text.size()));
    cols.clear();
    SplitStructuredLineWithEscapes(line.get(), ',', "{}[]()\"", &cols);
    // When the structured split succeeded it turned the first unbracketed ',' into a NUL, so this
    // view may cover only the first column.
    const absl::string_view view(line.get(), std::strlen(line.get()));
    std::vector<absl::string_view> views;
    SplitStructuredLine(view, ',', "{}[]()\"", &views);
    Strings fields;
    SplitStringWithEscapingAllowEmpty(view, ',', &fields);
    std::vector<std::pair<std::string, std::string>> pairs;
    SplitStringIntoKeyValuePairs(text, "=:", ",;", &pairs);
    // The parsed pairs are appended after those left by the previous call.
    DictionaryParse(view, &pairs);
    int from = 0, to = 0;
    SplitRange(view, &from, &to);
    const char* cursor = line.get();
    int64_t value = 0;
    // The loop ends on the first failed read, which includes the read after the cursor has become
    // null.
    while (SplitOneInt64Token(&cursor, ",; ", &value)) {
    }
    std::vector<int64_t> values;
    SplitLeadingDec64Values(line.get(), &values);
    // The wrapped lines are appended after the fields already in `fields`.
    SplitStringToLines(line.get(), 5, 3, &fields);
  }
}

}  // namespace
}  // namespace NUVIOx_strings
