/*
 * Tests how values and docstrings are printed for the status pages: the quoting rules of
 * PrintQuotedString, PrintMe on exported variables of several value types, and ConvertValue on
 * variable messages. StringSink gathers every appended byte into a string, and Quoted and Printed
 * wrap the two printing calls so each case can compare a plain string.
 */
#include "stats/io/internal/exported_variable.h"

#include <cstdint>
#include <string>

#include "absl/flags/flag.h"
#include "absl/flags/reflection.h"
#include "gtest/gtest.h"
#include "stats/io/internal/exported_variable_list.h"

namespace {

// Byte sink that appends each chunk to `text`, so a test can read back everything printed.
class StringSink : public NUVIOx_strings::ByteSink {
 public:
  void Append(const char* data, size_t n) override { text.append(data, n); }
  std::string text;
};

std::string Quoted(absl::string_view text) {
  StringSink sink;
  ExportedVariableList::PrintQuotedString(text, &sink);
  return sink.text;
}

template <typename T>
std::string Printed(ExportedVariable<T>& variable) {
  StringSink sink;
  variable.PrintMe(&sink);
  return sink.text;
}

// Expected rules: an empty text prints nothing, a single word prints bare, and a blank or tab
// forces enclosing quotes. Double quotes are dropped, and a run of newlines and quotes becomes one
// blank ("one\n\"\n\ntwo" gives "\"one two\""). A trailing newline is dropped.
TEST(PrintQuotedStringTest, Table) {
  struct Case {
    absl::string_view in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"bare", "bare"},
      {"two words", "\"two words\""},
      {"a\"b", "ab"},
      {"one\ntwo", "\"one two\""},
      {"one\n\"\n\ntwo", "\"one two\""},
      {"ends\n", "\"ends\""},
      {"tab\there", "\"tab\there\""},
      {"\"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Quoted(c.in), c.want) << c.in;
  StringSink sink;
  // The const char* overload prints "(null)" for a null pointer instead of reading it.
  ExportedVariableList::PrintQuotedString(static_cast<const char*>(nullptr), &sink);
  EXPECT_EQ(sink.text, "(null)");
}

TEST(PrintQuotedStringTest, RetainingNewlinesDropsOnlyQuotes) {
  // FlagSaver restores every flag when the test ends, so turning newline retention on here does
  // not leak into other tests.
  absl::FlagSaver saver;
  absl::SetFlag(&FLAGS_expvar_retain_newlines_in_varz_output, true);
  EXPECT_EQ(Quoted("one\n\"two\""), "\"one\ntwo\"");
}

TEST(ExportedVariableTest, TypedValues) {
  std::string text;
  ExportedVariable<std::string> string_variable("test_string", nullptr, &text);
  EXPECT_EQ(Printed(string_variable), "");
  // The value holds an embedded NUL, and only the bytes before it are printed.
  text = std::string("ab\0cd", 5);
  EXPECT_EQ(Printed(string_variable), "ab");

  int number = -5;
  absl::Mutex mu;
  // The docstring is given through EV_DOC, and docstring() returns just its text.
  ExportedVariable<int> int_variable("test_int", &mu, &number, EV_DOC("An int."));
  EXPECT_EQ(Printed(int_variable), "-5");
  EXPECT_STREQ(int_variable.docstring(), "An int.");

  bool flag = true;
  // A callback-backed variable is evaluated at each print, so changing `flag` changes the next
  // output; bools print as 1 and 0.
  ExportedVariable<bool> bool_variable("test_bool", nullptr, [&flag] { return flag; });
  EXPECT_EQ(Printed(bool_variable), "1");
  flag = false;
  EXPECT_EQ(Printed(bool_variable), "0");

  double value = 0.1;
  ExportedVariable<double> double_variable("test_double", nullptr, &value);
  // Doubles print in shortest form: 0.1 stays "0.1", and 1e20 becomes "1e+20".
  EXPECT_EQ(Printed(double_variable), "0.1");
  value = 1e20;
  EXPECT_EQ(Printed(double_variable), "1e+20");

  long long big = -1234567890123LL;
  ExportedVariable<long long> long_variable("test_long_long", nullptr, &big);
  EXPECT_EQ(Printed(long_variable), "-1234567890123");

  ExportedVariable<absl::string_view> view_variable("test_view", nullptr,
                                                    [] { return absl::string_view("x y"); });
  EXPECT_EQ(Printed(view_variable), "\"x y\"");
}

// A message with only a name has no value, so ConvertValue returns false and writes nothing.
TEST(ConvertValueTest, FirstPresentValueWins) {
  StringSink sink;
  expvar::VariableProto variable;
  variable.set_name("v");
  EXPECT_FALSE(ExportedVariableList::ConvertValue(variable, &sink));
  EXPECT_EQ(sink.text, "");

  // With both string and int values set, the int is the one printed.
  variable.set_string_value("s");
  variable.set_int_value(7);
  EXPECT_TRUE(ExportedVariableList::ConvertValue(variable, &sink));
  EXPECT_EQ(sink.text, "7");

  expvar::VariableProto floating;
  floating.set_double_value(2.5);
  sink.text.clear();
  EXPECT_TRUE(ExportedVariableList::ConvertValue(floating, &sink));
  EXPECT_EQ(sink.text, "2.5");
}

// Map output is "map:" plus the label, then key:value pairs. Blanks in the label and keys become
// underscores, string values are quoted, and a pair without a value prints as "key:".
TEST(ConvertValueTest, Maps) {
  expvar::VariableProto variable;
  expvar::MapProto* map = variable.mutable_value_map();
  map->set_label("run state");
  expvar::MapProto::Pairs* running = map->add_pairs();
  running->set_key("running");
  running->set_int_value(3);
  expvar::MapProto::Pairs* idle = map->add_pairs();
  idle->set_key("idle now");
  idle->set_string_value("a b");
  map->add_pairs()->set_key("empty");
  StringSink sink;
  EXPECT_TRUE(ExportedVariableList::ConvertValue(variable, &sink));
  EXPECT_EQ(sink.text, "map:run_state running:3 idle_now:\"a b\" empty:");
}

}  // namespace
