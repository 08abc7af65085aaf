/*
 * Tests the variable formatters: text, HTML, one-line print, key/value protobuf and list protobuf.
 * Each test builds registered ExportedVariable objects or bare VariableProto messages, hands them
 * to a formatter through Add or AddNotFound, and compares the buffer or protobuf with exact
 * expected output. Add's boolean result is checked next to the output: it is false when nothing
 * was emitted, such as a message without a value, a docstring request for a variable without one,
 * or a hidden variable. Finalize's return is checked against the Add calls that the formatter
 * counts.
 */
#include "stats/io/internal/expvar_formatter.h"

#include <string>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iobuffer/iobuffer.h"
#include "stats/io/internal/exported_variable.h"
#include "stats/io/internal/exporter.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Short aliases for the three emit choices, which pick values, docstrings or both.
constexpr auto kValues = ExportedVariableList::kEmitValues;
constexpr auto kDocstrings = ExportedVariableList::kEmitDocstrings;
constexpr auto kBoth = ExportedVariableList::kEmitValuesAndDocstrings;

// A registered variable that prints `text` as it stands.
class RawVariable : public ExportedVariableList {
 public:
  // The null second argument means no mutex guards the text.
  RawVariable(absl::string_view name, std::string text, const char* docstring = nullptr)
      : ExportedVariableList(name, nullptr, docstring), text_(std::move(text)) {
    // Initialize runs in the body, after text_ is built, so a sweep that reaches this variable
    // through PrintMe always finds its text.
    Initialize();
  }
  // Destroy is called here, in the derived destructor, so the variable leaves the registry while
  // the PrintMe override and text_ still exist.
  ~RawVariable() override { Destroy(); }
  // Writes the text with no quoting or escaping, so the list-proto test can feed exact strings to
  // the parser that reads printed text back.
  void PrintMe(NUVIOx_strings::ByteSink* out) override { out->Append(text_.data(), text_.size()); }

 private:
  std::string text_;
};

// The message has a name but no value field set; every formatter below treats such a message as
// having nothing to emit.
expvar::VariableProto Message(absl::string_view name) {
  expvar::VariableProto message;
  message.set_name(std::string(name));
  return message;
}

// A text line is the name, then the value, then the docstring, in the parts the emit choice
// selects.
TEST(ExpVarTextFormatTest, LinesPerChoice) {
  const int value = 42;
  ExportedVariable<int> uptime("uptime", nullptr, &value, EV_DOC("two words"));
  // No docstring: with kBoth the line ends in "(null)" where the docstring would go.
  ExportedVariable<int> bare("fmt_bare", nullptr, &value);
  struct Case {
    ExportedVariableList::EmitChoice choice;
    ExportedVariableList* variable;
    std::string want;
  };
  const Case cases[] = {
      {kValues, &uptime, "uptime 42\n"},
      {kBoth, &uptime, "uptime 42 \"two words\"\n"},
      {kDocstrings, &uptime, "uptime \"two words\"\n"},
      {kBoth, &bare, "fmt_bare 42 (null)\n"},
  };
  // Each case gets a fresh buffer, so the expected text covers exactly one Add.
  for (const Case& c : cases) {
    IOBuffer out;
    ExpVarTextFormat formatter(c.choice, &out);
    EXPECT_TRUE(formatter.Add(c.variable));
    EXPECT_EQ(out.ToString(), c.want) << "choice " << c.choice;
  }
  IOBuffer out;
  ExpVarTextFormat docstrings(kDocstrings, &out);
  // With docstrings only, a variable without a docstring writes nothing and Add returns false.
  EXPECT_FALSE(docstrings.Add(&bare)) << "docstrings alone skip variables without one";
  EXPECT_EQ(out.ToString(), "");
}

TEST(ExpVarTextFormatTest, MessagesAndNotFound) {
  IOBuffer out;
  ExpVarTextFormat formatter(kBoth, &out);
  expvar::VariableProto with_value = Message("m");
  with_value.set_int_value(7);
  EXPECT_TRUE(formatter.Add(&with_value));
  const expvar::VariableProto without_value = Message("empty");
  // A message without a value writes nothing and returns false.
  EXPECT_FALSE(formatter.Add(&without_value));
  formatter.AddNotFound("x");
  // A name containing a space is not echoed; only "(Variable not found)" is written for it, as the
  // expected text shows.
  formatter.AddNotFound("a b");
  EXPECT_EQ(out.ToString(), "m 7 \nx (Variable not found)\n(Variable not found)\n");
  // Only the message with a value counts: one successful Add, while the failed Add and the two
  // not-found lines add nothing.
  EXPECT_EQ(formatter.Finalize(), 1);
}

TEST(ExpVarTextFormatTest, HiddenVariablesNeedShowHidden) {
  const int value = 1;
  ExportedVariable<int> hidden("hiddenfmt", nullptr, &value, EV_DOC("doc"));
  IOBuffer out;
  ExpVarTextFormat formatter(kValues, &out);
  // Without set_show_hidden the hidden variable is skipped under kValues.
  EXPECT_FALSE(formatter.Add(&hidden));
  formatter.set_show_hidden(true);
  EXPECT_TRUE(formatter.Add(&hidden));
  // This second formatter writes into the same buffer, so the expected text holds both lines. Its
  // docstring "doc" has no space and appears unquoted, unlike "two words" above.
  ExpVarTextFormat docstrings(kDocstrings, &out);
  EXPECT_TRUE(docstrings.Add(&hidden)) << "docstrings alone show hidden variables";
  EXPECT_EQ(out.ToString(), "hiddenfmt 1\nhiddenfmt doc\n");
}

TEST(ExpVarHtmlFormatTest, FragmentAndStyle) {
  const int value = 42;
  ExportedVariable<int> uptime("uptime", nullptr, &value);
  IOBuffer out;
  // The constructor writes "<tt>\n", Add writes one line and Finalize writes the closing
  // "</tt>\n".
  ExpVarHtmlFormat values(&out, kValues);
  EXPECT_TRUE(values.Add(&uptime));
  EXPECT_EQ(values.Finalize(), 1);
  EXPECT_EQ(out.ToString(), "<tt>\n<b>uptime</b> 42<br>\n</tt>\n");

  IOBuffer styled;
  ExpVarHtmlFormat both(&styled, kBoth);
  // Read before any Add, so the text is only what the kBoth constructor wrote: a style block
  // followed by "<tt>\n".
  const std::string text = styled.ToString();
  ASSERT_EQ(text.size(), 447u + 5u);
  EXPECT_THAT(text, StartsWith("<style>\nspan {\n  position: relative;"));
  EXPECT_THAT(text, EndsWith("padding-bottom: 100px;\n}\n</style>\n<tt>\n"));
}

TEST(ExpVarHtmlFormatTest, TooltipsAndEscaping) {
  const std::string value = "<v>";
  ExportedVariable<std::string> hits("hits", nullptr, &value, EV_DOC("f.cc:12: hits"));
  IOBuffer out;
  ExpVarHtmlFormat formatter(&out, kBoth);
  // Clearing drops the constructor's header, so the comparison covers Add alone.
  out.Clear();
  EXPECT_TRUE(formatter.Add(&hits));
  // With kBoth the docstring becomes a tooltip: "f.cc:12: hits" is split after the location into
  // "f.cc:12:<br>hits", and the value "<v>" is HTML-escaped.
  EXPECT_EQ(out.ToString(),
            "<span><b>hits</b><div>f.cc:12:<br>hits</div></span> &lt;v&gt;<br>\n");

  out.Clear();
  expvar::VariableProto named = Message("<i>x&y");
  named.set_string_value("1");
  // Names are escaped too, both in Add and in AddNotFound.
  EXPECT_TRUE(formatter.Add(&named));
  formatter.AddNotFound("<script>");
  EXPECT_EQ(out.ToString(),
            "<b>&lt;i&gt;x&amp;y</b> 1<br>\n<b>&lt;script&gt;</b> (Variable not found)<br>\n");

  out.Clear();
  const expvar::VariableProto without_value = Message("none");
  EXPECT_FALSE(formatter.Add(&without_value));
  EXPECT_EQ(out.ToString(), "");

  IOBuffer docs;
  ExpVarHtmlFormat docstrings(&docs, kDocstrings);
  docs.Clear();
  EXPECT_TRUE(docstrings.Add(&hits));
  // With docstrings only there is no tooltip: the docstring follows the name as quoted plain text.
  EXPECT_EQ(docs.ToString(), "<b>hits</b> \"f.cc:12: hits\"<br>\n");
}

TEST(ExpVarPrintFormatTest, OneLine) {
  const int one = 1, two = 2;
  ExportedVariable<int> a("fmt_p1", nullptr, &one);
  ExportedVariable<int> b("fmt_p2", nullptr, &two);
  expvar::VariableProto three = Message("fmt_p3");
  three.set_int_value(3);
  const expvar::VariableProto no_value = Message("fmt_p4");
  IOBuffer out;
  ExpVarPrintFormat formatter(kValues, &out);
  // Values are joined by single spaces on one line, and Finalize ends the line.
  formatter.Add(&a);
  formatter.Add(&b);
  // A message without a value adds neither text nor a separator.
  EXPECT_FALSE(formatter.Add(&no_value));
  formatter.Add(&three);
  // Finalize returns 3, the number of values written.
  EXPECT_EQ(formatter.Finalize(), 3);
  EXPECT_EQ(out.ToString(), "1 2 3\n");

  IOBuffer empty;
  // With nothing added, Finalize writes no newline and returns 0.
  ExpVarPrintFormat nothing(kValues, &empty);
  EXPECT_EQ(nothing.Finalize(), 0);
  EXPECT_EQ(empty.ToString(), "");
}

TEST(ExpVarAccumulateToKeyValuePBTest, Pairs) {
  const int value = 5;
  ExportedVariable<int> documented("fmt_kv", nullptr, &value, EV_DOC("doc"));
  ExportedVariable<int> bare("fmt_kv_bare", nullptr, &value);
  EV_KeyValueList list;
  // Each emitted variable becomes one pair holding a key, a value text and a docstring.
  ExpVarAccumulateToKeyValuePB both(kBoth, &list);
  EXPECT_TRUE(both.Add(&documented));
  const expvar::VariableProto no_value = Message("none");
  EXPECT_FALSE(both.Add(&no_value));
  // A missing name becomes a pair whose value is "(Variable not found)".
  both.AddNotFound("gone");
  ASSERT_EQ(list.pair_size(), 2);
  EXPECT_EQ(list.pair(0).key(), "fmt_kv");
  EXPECT_EQ(list.pair(0).value(), "5");
  EXPECT_EQ(list.pair(0).docstring(), "doc");
  EXPECT_EQ(list.pair(1).value(), "(Variable not found)");
  EXPECT_EQ(both.Finalize(), 0) << "message forms never count";

  EV_KeyValueList docs;
  ExpVarAccumulateToKeyValuePB docstrings(kDocstrings, &docs);
  // With docstrings only, the variable without a docstring gets no pair.
  EXPECT_FALSE(docstrings.Add(&bare));
  EXPECT_TRUE(docstrings.Add(&documented));
  ASSERT_EQ(docs.pair_size(), 1);
  // In docstring mode the value field is still set, but to an empty string.
  EXPECT_TRUE(docs.pair(0).has_value());
  EXPECT_EQ(docs.pair(0).value(), "");
}

// The list accumulator prints each variable and parses the text back into typed fields. For
// example, "map:state running:3 idle:1 " yields label "state" with the int pairs running=3 and
// idle=1, "\"x y\"" loses its quotes, a lone quote stays as it is, and "2.5" becomes a double.
TEST(ExpVarAccumulateToListProtoTest, PrintedTextIsReadBack) {
  RawVariable map("fmt_map", "map:state running:3 idle:1 ");
  RawVariable quoted("fmt_quoted", "\"x y\"");
  RawVariable quote("fmt_quote", "\"");
  RawVariable floating("fmt_float", "2.5");
  RawVariable empty("fmt_empty", "");
  RawVariable broken_map("fmt_broken", "map:x a");
  expvar::ListProto list;
  ExpVarAccumulateToListProto formatter(kValues, &list);
  for (ExportedVariableList* variable :
       std::vector<ExportedVariableList*>{&map, &quoted, &quote, &floating, &empty}) {
    EXPECT_TRUE(formatter.Add(variable)) << variable->name();
  }
  // "map:x a" has a pair without a colon, so it is rejected and not appended; that leaves five
  // entries.
  EXPECT_FALSE(formatter.Add(&broken_map));
  ASSERT_EQ(list.variable_size(), 5);
  const expvar::MapProto& value_map = list.variable(0).value_map();
  EXPECT_EQ(value_map.label(), "state");
  ASSERT_EQ(value_map.pairs_size(), 2);
  EXPECT_EQ(value_map.pairs(0).key(), "running");
  EXPECT_EQ(value_map.pairs(0).int_value(), 3);
  EXPECT_EQ(value_map.pairs(1).key(), "idle");
  EXPECT_EQ(value_map.pairs(1).int_value(), 1);
  EXPECT_EQ(list.variable(1).string_value(), "x y");
  EXPECT_EQ(list.variable(2).string_value(), "\"");
  EXPECT_EQ(list.variable(3).double_value(), 2.5);
  // Empty printed text still yields a string value, one that is set but empty.
  EXPECT_TRUE(list.variable(4).has_string_value());
}

TEST(ExpVarAccumulateToListProtoTest, MessagesAreCopied) {
  expvar::ListProto source;
  expvar::MapProto* map = expvar::AddMap("m", "class", &source, EV_DOC("doc"));
  expvar::AddMapInt("a", 1, map);
  source.add_variable()->set_name("no_value");
  expvar::ListProto list;
  ExpVarAccumulateToListProto formatter(kBoth, &list);
  // AddListProto copies each entry that has a value byte for byte and drops the entry without one.
  formatter.AddListProto(source);
  formatter.AddNotFound("gone");
  ASSERT_EQ(list.variable_size(), 2) << "a variable without a value is appended nowhere";
  EXPECT_EQ(list.variable(0).SerializeAsString(), source.variable(0).SerializeAsString());
  EXPECT_EQ(list.variable(1).name(), "gone");
  EXPECT_EQ(list.variable(1).string_value(), "(Variable not found)");
}

}  // namespace
