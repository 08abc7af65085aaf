#include "nlp/components/component_utilities.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "absl/base/log_severity.h"
#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/scoped_log_collector.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;
using Options = ComponentUtilities::OptionList;

// "#BINDATA#", the payload's length, ":" and the payload.
std::string Escape(const std::string& payload) {
  // The length is the payload's byte count, so Escape("a:b") gives "#BINDATA#3:a:b"; the ":" after
  // the length is part of the escape, not a separator.
  return "#BINDATA#" + std::to_string(payload.size()) + ":" + payload;
}

// Every case must parse the same in both forms, and the status form must report OK.
TEST(ParseOptionsTest, Table) {
  struct Case {
    std::string text;
    Options want;
  };
  // "k=:x" shows that the separator ends an empty value; "k=\"\":x" shows that a value of exactly
  // two quotes is empty; "--" values keep their quotes, yet those quotes still protect the ":"
  // inside; the "#BINDATA#5" payload "a:b,c" is taken whole, and the ":" after it ends the item;
  // in "k=x#BINDATA#2:..." the escape is not at the start of the value, so it stays as text, and
  // the payload's quote and colon end nothing, giving one item.
  const std::vector<Case> cases = {
      {"", {}},
      {"mode=annotate", {{"mode", "annotate"}}},
      {"mode=annotate:", {{"mode", "annotate"}}},
      {":mode=annotate", {{"mode", "annotate"}}},
      {"::a::b=1::", {{"a", ""}, {"b", "1"}}},
      {"key", {{"key", ""}}},
      {"k=:x", {{"k", ""}, {"x", ""}}},
      {"k=", {{"k", ""}}},
      {"k=\"a:b,c\":x=1", {{"k", "a:b,c"}, {"x", "1"}}},
      {"k=\"say \"\"hi\"\"\"", {{"k", "say \"hi\""}}},
      {"k=\"\":x", {{"k", ""}, {"x", ""}}},
      {"k=--\"a\"b", {{"k", "--\"a\"b"}}},
      {"k=--\"a:b\":x", {{"k", "--\"a:b\""}, {"x", ""}}},
      {"a=1:a=2", {{"a", "1"}, {"a", "2"}}},
      {"model=#BINDATA#5:a:b,c:next=1", {{"model", "a:b,c"}, {"next", "1"}}},
      {"model=#BINDATA#3:\"\"\":q", {{"model", "\"\"\""}, {"q", ""}}},
      {"k=x#BINDATA#2:\":y", {{"k", "x#BINDATA#2:\":y"}}},
      {"model=#BINDATA#0::x", {{"model", ""}, {"x", ""}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ComponentUtilities::ParseOptions(c.text, ':'), c.want) << "text: " << c.text;
    absl::StatusOr<Options> with_status = ComponentUtilities::ParseOptionsWithStatus(c.text, ':');
    ASSERT_TRUE(with_status.ok()) << c.text << ": " << with_status.status();
    EXPECT_EQ(*with_status, c.want) << "text: " << c.text;
  }
  // With "," as separator, the quoted "x,y" stays one value and loses its quotes.
  EXPECT_EQ(ComponentUtilities::ParseOptionsStringWithComma("a=1,b=\"x,y\""),
            (Options{{"a", "1"}, {"b", "x,y"}}));
}

TEST(ParseOptionsTest, FaultsAreStatusesAndThePlainFormKeepsThePrefix) {
  struct Case {
    std::string text;
    std::string message;
    Options parsed_before;
  };
  // The quoted part of each message starts at the fault: the rest of the text from an empty-keyed
  // item, the escape through the end, or only the length digits. A length too large to parse
  // counts as unparsable, and "#BINDATA#12" with no ":" after the digits is an invalid escape.
  const std::vector<Case> cases = {
      {"=x", "Found empty key in '=x'", {}},
      {"a=1:=x:b", "Found empty key in '=x:b'", {{"a", "1"}}},
      {"a=1:m=#BINDATA#9:abc", "Length encoding exceeds actual string '#BINDATA#9:abc'",
       {{"a", "1"}}},
      {"m=#BINDATA#-1:abc", "Could not parse length in '-1'", {}},
      {"m=#BINDATA#x:abc", "Could not parse length in 'x'", {}},
      {"m=#BINDATA#99999999999:abc", "Could not parse length in '99999999999'", {}},
      {"m=#BINDATA#12", "Found invalid #BINDATA# escape in '#BINDATA#12'", {}},
  };
  for (const Case& c : cases) {
    absl::StatusOr<Options> with_status = ComponentUtilities::ParseOptionsWithStatus(c.text, ':');
    EXPECT_EQ(with_status.status().code(), absl::StatusCode::kInvalidArgument) << c.text;
    EXPECT_EQ(with_status.status().message(), c.message) << c.text;

    // The plain form must log exactly one ERROR, and its text must equal the status message.
    testing_util::ScopedLogCollector log;
    EXPECT_EQ(ComponentUtilities::ParseOptions(c.text, ':'), c.parsed_before) << c.text;
    EXPECT_THAT(log.texts(absl::LogSeverity::kError), ElementsAre(c.message));
  }
}

// A 501-byte text is quoted as its first 100 bytes followed by "...".
TEST(ParseOptionsTest, LongTextsAreCutInMessages) {
  const std::string text = "=" + std::string(500, 'x');
  absl::StatusOr<Options> result = ComponentUtilities::ParseOptionsWithStatus(text, ':');
  EXPECT_EQ(result.status().message(),
            "Found empty key in '" + text.substr(0, 100) + "...'");
}

// Of the duplicate "a" items, the first one wins.
TEST(FindOptionValueTest, FirstMatchOrDefault) {
  const Options options = {{"a", "1"}, {"a", "2"}};
  const std::string fallback = "none";
  EXPECT_EQ(ComponentUtilities::FindOptionValue("a", options, fallback), "1");
  // On a miss, the returned reference is the default object itself, which the address comparison
  // shows.
  EXPECT_EQ(&ComponentUtilities::FindOptionValue("b", options, fallback), &fallback);
}

// ";" triggers quoting only when it is the separator. The value `"":"` starts and ends with a
// quote yet still needs quoting, so being "already quoted" is not judged by its two ends. An
// escape exempts a value only when the value begins with it.
TEST(NeedsEscapingTest, Table) {
  struct Case {
    std::string value;
    bool want;
  };
  for (const Case& c : std::vector<Case>{{"", false},
                                         {"annotate", false},
                                         {"a,b", true},
                                         {"a=b", true},
                                         {"a:b", true},
                                         {"a;b", false},
                                         {"\"a:b\"", false},
                                         {"\"\":\"", true},
                                         {Escape("a:b"), false},
                                         {"#BINDATA", false},
                                         {"x" + Escape(":"), true}}) {
    EXPECT_EQ(ComponentUtilities::NeedsEscaping(c.value, ':'), c.want) << c.value;
  }
  EXPECT_TRUE(ComponentUtilities::NeedsEscaping("a;b", ';'));
}

// Without "/", the type is also the short name, so "T" gives id "T/T". Only the first "/" splits,
// so "s/x" is the whole short name. An empty spec gives id "/".
TEST(SpecPartsTest, Table) {
  struct Case {
    std::string spec, name, short_name, id, options;
  };
  for (const Case& c : std::vector<Case>{
           {"PreprocUpp2Light/upp", "PreprocUpp2Light", "upp", "PreprocUpp2Light/upp", ""},
           {"T:a=1:b", "T", "T", "T/T", "a=1:b"},
           {"T/s/x:k=a/b", "T", "s/x", "T/s/x", "k=a/b"},
           {"", "", "", "/", ""},
       }) {
    EXPECT_EQ(ComponentUtilities::GetComponentName(c.spec, ':'), c.name) << c.spec;
    EXPECT_EQ(ComponentUtilities::GetComponentShortName(c.spec, ':'), c.short_name) << c.spec;
    EXPECT_EQ(ComponentUtilities::GetComponentId(c.spec, ':'), c.id) << c.spec;
    EXPECT_EQ(ComponentUtilities::GetComponentOptions(c.spec, ':'), c.options) << c.spec;
  }
}

// The status message quotes the whole spec, options included. The plain form returns an empty
// short name and logs one ERROR.
TEST(SpecPartsTest, SlashWithoutShortNameIsAFault) {
  EXPECT_EQ(ComponentUtilities::GetComponentShortNameWithStatus("T/:a=1", ':').status(),
            absl::InvalidArgumentError(
                "The separator '/' is not followed by a short name in T/:a=1"));
  testing_util::ScopedLogCollector log;
  EXPECT_EQ(ComponentUtilities::GetComponentShortName("T/", ':'), "");
  EXPECT_EQ(log.texts(absl::LogSeverity::kError).size(), 1u);
}

// The payload's "," and quote neither split the list nor open a quote. The empty piece from ",,"
// and the trailing "," are dropped. The set sorts its specs and folds the repeated B/b, while the
// list keeps both copies in text order.
TEST(SpecListTest, SplitsOutsideQuotesAndPayloads) {
  EXPECT_THAT(ComponentUtilities::GetComponentSpecs(
                  "PreprocSentencePieceModel/spm,PreprocWordPieceModel/wpm"),
              ElementsAre("PreprocSentencePieceModel/spm", "PreprocWordPieceModel/wpm"));
  const std::string with_payload = "B/b:m=" + Escape("x,\"y") + ",A/a:k=\"1,2\",,B/b:m=" +
                                   Escape("x,\"y") + ",";
  EXPECT_THAT(ComponentUtilities::GetComponentSpecs(with_payload),
              ElementsAre("A/a:k=\"1,2\"", "B/b:m=" + Escape("x,\"y")));
  std::vector<std::string> in_order;
  ComponentUtilities::GetComponentListFromString(with_payload, &in_order);
  EXPECT_THAT(in_order, ElementsAre("B/b:m=" + Escape("x,\"y"), "A/a:k=\"1,2\"",
                                    "B/b:m=" + Escape("x,\"y")));
}

// The escape claims 9 bytes but only 3 follow, so the plain form returns only "A/a", the spec
// before the broken one. Unlike ParseOptions, this message quotes the whole list.
TEST(SpecListTest, BrokenEscapeIsAFault) {
  const std::string list = "A/a,B/b:m=#BINDATA#9:abc,C/c";
  absl::StatusOr<std::set<std::string>> specs =
      ComponentUtilities::GetComponentSpecsWithStatus(list);
  EXPECT_EQ(specs.status(),
            absl::InvalidArgumentError("Length encoding exceeds actual string '" + list + "'"));
  testing_util::ScopedLogCollector log;
  EXPECT_THAT(ComponentUtilities::GetComponentSpecs(list), ElementsAre("A/a"));
  EXPECT_EQ(log.texts(absl::LogSeverity::kError).size(), 1u);
  EXPECT_EQ(ComponentUtilities::SplitArgumentsWithStatus("a:#BINDATA#", ':').status().message(),
            "Found invalid #BINDATA# escape in 'a:#BINDATA#'");
}

// The quotes keep the inner "," and ":" inside one option value and are removed by parsing, so
// that value can then be read as a spec list, which comes out sorted.
TEST(SpecListTest, QuotedSpecListInsideAnOptionComesOutUnquoted) {
  const std::string spec =
      "PreprocSubSentenceSplitter/subsplit_en_de:epp_components=\"PreprocUpp2/upp:mode=split,"
      "PreprocLowercaser/lc\":max_length=128:split_hierarchically=true:todo=\"upp:lc\"";
  EXPECT_EQ(ComponentUtilities::GetComponentName(spec, ':'), "PreprocSubSentenceSplitter");
  EXPECT_EQ(ComponentUtilities::GetComponentShortName(spec, ':'), "subsplit_en_de");
  const Options options =
      ComponentUtilities::ParseOptions(ComponentUtilities::GetComponentOptions(spec, ':'), ':');
  EXPECT_THAT(options,
              ElementsAre(Pair("epp_components", "PreprocUpp2/upp:mode=split,PreprocLowercaser/lc"),
                          Pair("max_length", "128"), Pair("split_hierarchically", "true"),
                          Pair("todo", "upp:lc")));
  EXPECT_THAT(ComponentUtilities::GetComponentSpecs(options[0].second),
              ElementsAre("PreprocLowercaser/lc", "PreprocUpp2/upp:mode=split"));
}

// With every flag false, empty pieces and quotes are kept, and a doubled quote stays doubled. With
// every flag true, the empty piece is dropped, "" becomes one quote, and the enclosing quotes go.
// Empty input gives no pieces even though skip_empty is false.
TEST(SplitEscapedStringUsingTest, Flags) {
  using Pieces = std::vector<std::string>;
  EXPECT_EQ(ComponentUtilities::SplitEscapedStringUsing("a,,\"b,c\",\"x\"\"y\"", ",",
                                                        false, false, false),
            (Pieces{"a", "", "\"b,c\"", "\"x\"\"y\""}));
  EXPECT_EQ(ComponentUtilities::SplitEscapedStringUsing("a,,\"b,c\",\"x\"\"y\"", ",", true,
                                                        true, true),
            (Pieces{"a", "b,c", "x\"y"}));
  EXPECT_THAT(ComponentUtilities::SplitEscapedStringUsing("", ",", false, false, false),
              IsEmpty());
  testing_util::ScopedLogCollector log;
  // The unclosed quote makes the last piece run to the end, keeping its opening quote.
  EXPECT_EQ(ComponentUtilities::SplitEscapedStringUsing("a;\"b;c", ";", true, false, false),
            (Pieces{"a", "\"b;c"}));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre("Unclosed quotation in 'a;\"b;c'"));
}

// Both the length and the payload are hidden, so neither the size nor the bytes of a payload reach
// a log.
TEST(BinEscapedSpecTest, HidesPayloads) {
  EXPECT_EQ(ComponentUtilities::BinEscapedSpec("T/t:a=1"), "T/t:a=1");
  EXPECT_EQ(ComponentUtilities::BinEscapedSpec("T/t:m=" + Escape("sec,ret") + ":n=" +
                                               Escape("x") + ":z"),
            "T/t:m=#BINDATA#<...>:n=#BINDATA#<...>:z");
  testing_util::ScopedLogCollector log;
  // The escape claims 99 bytes but only 6 follow, so everything after the prefix is hidden and one
  // ERROR is logged.
  EXPECT_EQ(ComponentUtilities::BinEscapedSpec("T:m=#BINDATA#99:secret"),
            "T:m=#BINDATA#<...>");
  EXPECT_EQ(log.texts(absl::LogSeverity::kError).size(), 1u);
}

TEST(GetVariablesTest, Table) {
  struct Case {
    std::string text;
    std::set<std::string> want;
  };
  // A name must start with a letter, so "1a", an empty name and "a b" are rejected. In
  // "a=${x:b=${y}" the separator ends the first value before any "}", and the search goes on in
  // the next value. In "${x${y}" the text up to the first "}" is "x${y", which is not a valid
  // name, and the inner "${y}" is not looked at on its own. Keys are never searched.
  for (const Case& c : std::vector<Case>{
           {"a=${a-1}:b=x${B_2}y${c}", {"B_2", "a-1", "c"}},
           {"a=${1a}:b=${}:c=${a b}", {}},
           {"a=${x:b=${y}", {"y"}},
           {"a=\"${x\":b=${y}${z", {"y"}},
           {"a=${x${y}", {}},
           {"${key}=1", {}},
       }) {
    EXPECT_EQ(ComponentUtilities::GetVariables(c.text), c.want) << c.text;
    EXPECT_EQ(ComponentUtilities::HasVariables(c.text), !c.want.empty()) << c.text;
  }
  // The given set is added to, not cleared, so "old" remains.
  std::set<std::string> collected = {"old"};
  ComponentUtilities::GetVariables("a=${new}", &collected);
  EXPECT_THAT(collected, ElementsAre("new", "old"));
}

// With an empty include set, only the exclude set applies. When a key is in both sets, exclude
// wins, so "e" is dropped. The kept items come out written as in the input, d="" included, and the
// payload's ":" does not split e.
TEST(RewriteOptionsTest, ReduceAndSetValues) {
  const std::string text = "a=1:b:c=\"x:y\":d=\"\":e=" + Escape("p:q");
  EXPECT_EQ(ComponentUtilities::ReduceOptionsString(text, ':', {}, {"a"}),
            "b:c=\"x:y\":d=\"\":e=" + Escape("p:q"));
  EXPECT_EQ(ComponentUtilities::ReduceOptionsString(text, ':', {"a", "b", "e"}, {"e"}), "a=1:b");
  // Unquoted values that hold "=" or "," come back quoted.
  EXPECT_EQ(ComponentUtilities::ReduceOptionsString("k=a=b:m=c,d", ':', {}, {}),
            "k=\"a=b\":m=\"c,d\"");

  // "a" gets the empty value written as "a=", b's new value is quoted because it holds ":", and
  // "z", absent from the text, is not added.
  EXPECT_EQ(ComponentUtilities::SetValuesInOptionsString(
                text, ':', {{"a", ""}, {"b", "v:w"}, {"z", "new"}}),
            "a=:b=\"v:w\":c=\"x:y\":d=\"\":e=" + Escape("p:q"));
  EXPECT_EQ(ComponentUtilities::SetValuesInOptionsStringWithStatus("=x", ':', {}).status(),
            absl::InvalidArgumentError("Found empty key in '=x'"));
  // Rewrites report the same fault as parsing, quoting the text from the empty-keyed item on.
  EXPECT_EQ(ComponentUtilities::ReduceOptionsStringWithStatus("a:=x", ':', {}, {}).status(),
            absl::InvalidArgumentError("Found empty key in '=x'"));
}

// a's "xyz" becomes "1,:z" and is then quoted because it holds "," and ":". Inserted text is not
// rescanned for further replacements. The escaped value of c keeps its "x", b has no value to
// change, and d becomes "1".
TEST(RewriteOptionsTest, ReplaceStringsInValues) {
  const std::string text = "a=xyz:b:c=" + Escape("xyz") + ":d=x";
  EXPECT_EQ(ComponentUtilities::ReplaceStringsInValues(text, ':', ComponentUtilities::ValueMap{
                                                                      {"x", "1"}, {"y", ",:"}}),
            "a=\"1,:z\":b:c=" + Escape("xyz") + ":d=1");
  EXPECT_EQ(ComponentUtilities::ReplaceStringsInValues("a=xy", ':', Options{{"xy", "q"}}),
            "a=q");
}

// The stale contents are replaced by the union, and the B/b that appears in both sets counts once.
TEST(MergeComponentSetsTest, SameSpecMergesDifferentSpecConflicts) {
  std::set<std::string> merged = {"stale"};
  EXPECT_TRUE(ComponentUtilities::MergeComponentSets({"A/a:x=1", "B/b"}, {"B/b", "C"}, &merged));
  EXPECT_THAT(merged, ElementsAre("A/a:x=1", "B/b", "C"));

  testing_util::ScopedLogCollector log;
  // Short name "a" has two different specs, so the merge fails and leaves the earlier result
  // untouched.
  EXPECT_FALSE(ComponentUtilities::MergeComponentSets({"A/a:x=1"}, {"Z/a"}, &merged));
  EXPECT_THAT(merged, ElementsAre("A/a:x=1", "B/b", "C"));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              ElementsAre(HasSubstr("Reused short_name has different spec: a\n"
                                    "Original spec: A/a:x=1\nOffending component set: ")));
  // Two specs sharing a short name within a single set also fail the merge, with a second ERROR.
  EXPECT_FALSE(ComponentUtilities::MergeComponentSets({"A/a", "B/a"}, {}, &merged));
  EXPECT_THAT(log.texts(absl::LogSeverity::kError)[1],
              HasSubstr("Double inclusion of short_name: a"));
}

TEST(HasValidComponentSpecsTest, Table) {
  struct Case {
    std::set<std::string> specs;
    std::string todo;
    bool want;
  };
  for (const Case& c : std::vector<Case>{
           {{"A/a", "B/b:x=1"}, "a:b", true},
           {{"A/a", "B"}, ":a::B:", true},
           {{"A/a"}, "a:c", false},
           {{"/a"}, "", false},
           {{"A/a", "B/a"}, "a", false},
       }) {
    EXPECT_EQ(ComponentUtilities::HasValidComponentSpecs(c.specs, c.todo), c.want) << c.todo;
  }
}

TEST(GetOverrideTodoTest, ReplacesStepsAndRefusesMalformedOverrides) {
  // b maps to x because the first pair for b wins over "b/z", c maps to y, and the empty step is
  // dropped from the result.
  EXPECT_EQ(ComponentUtilities::GetOverrideTodo("a:b::c", "b/x:c/y:b/z"), "a:x:y");
  for (const std::string bad : {"", "b", "b/", "/x", "b/x:"}) {
    absl::StatusOr<std::string> result =
        ComponentUtilities::GetOverrideTodoWithStatus("a:b", bad);
    EXPECT_THAT(result.status().message(),
                HasSubstr("Could not parse key-value list. Expected a string of form: "
                          "'shortname1/replace1:shortname2/replace2:...' but got " + bad))
        << bad;
    EXPECT_EQ(ComponentUtilities::GetOverrideTodo("a:b", bad), "a:b") << bad;
  }
}

TEST(ReduceComponentListTest, KeepsListOrderAndReportsMissingSteps) {
  EXPECT_EQ(ComponentUtilities::ReduceComponentList("A/a,B/b:k=\"1,2\",C/c", "c:b"),
            "B/b:k=\"1,2\",C/c");
  absl::StatusOr<std::string> missing =
      ComponentUtilities::ReduceComponentListWithStatus("A/a,B/b", "b:x:y");
  EXPECT_EQ(missing.status().message(),
            "Could not find component specs for operations: 'x:y' while parsing component "
            "specs: A/a,B/b");
  EXPECT_EQ(ComponentUtilities::ReduceComponentList("A/a,B/b", "b:x"), "B/b");
}

}  // namespace
