/*
 * Tests the fragment grammar from the outside. Parse splits text on '&' into keyed params, a
 * param's values on '+', and a value's parenthesized list on ',' into key and value pairs,
 * decoding percent escapes along the way. ToString prints the decoded parts back without escaping
 * them again. The cases cover the accepted shapes, the exact rejection messages, lookup with
 * FindParam and FindSubParam, editing through the nested Builders, element-by-element equality and
 * the gtest printer.
 */
#include "podvault/file/fragment.h"

#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/podvault/status_matchers.h"

namespace podvault {
namespace {

using podvault_testing::StatusIs;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pair;

// "x" has no parentheses, so it has no subparameters, and "m" has no '=', so its value is empty.
// "b" has no '=', so it has no values at all. Nothing here needs escaping, so the printed text
// matches the input exactly.
TEST(FragmentParseTest, ValuesAndSubParametersPrintBackUnchanged) {
  absl::StatusOr<Fragment> fragment = Fragment::Parse("a=x+y(k=1,m)&b");
  ASSERT_TRUE(fragment.ok()) << fragment.status();
  ASSERT_EQ(fragment->params().size(), 2u);
  const Param& a = fragment->params()[0];
  EXPECT_EQ(a.key(), "a");
  ASSERT_EQ(a.values().size(), 2u);
  EXPECT_EQ(a.values()[0].name(), "x");
  EXPECT_THAT(a.values()[0].sub_params(), IsEmpty());
  EXPECT_EQ(a.values()[1].name(), "y");
  EXPECT_THAT(a.values()[1].sub_params(), ElementsAre(Pair("k", "1"), Pair("m", "")));
  EXPECT_EQ(fragment->params()[1].key(), "b");
  EXPECT_THAT(fragment->params()[1].values(), IsEmpty());
  EXPECT_EQ(fragment->ToString(), "a=x+y(k=1,m)&b");
}

// Even empty text gives one '&'-piece, and so one param with an empty key. The fuzzer relies on
// this rule when it aborts on a fragment with no params.
TEST(FragmentParseTest, EmptyTextIsOneEmptyKey) {
  absl::StatusOr<Fragment> fragment = Fragment::Parse("");
  ASSERT_TRUE(fragment.ok()) << fragment.status();
  ASSERT_EQ(fragment->params().size(), 1u);
  EXPECT_EQ(fragment->params()[0].key(), "");
  EXPECT_THAT(fragment->params()[0].values(), IsEmpty());
  EXPECT_EQ(fragment->ToString(), "");
}

TEST(FragmentParseTest, Errors) {
  struct Case {
    absl::string_view text;
    absl::StatusCode code;
    std::string message;
  };
  const absl::StatusCode kInvalid = absl::StatusCode::kInvalidArgument;
  // Keys are compared after decoding: "%61" becomes "a", and "%6B" becomes "k". So "&" fails as
  // two empty keys, and the text after the colon is empty. The missing-key message quotes the raw
  // piece: "" for "x()" and "=v" for "(k,=v)".
  for (const Case& c : std::vector<Case>{
           {"&", kInvalid, "Repeated param key: "},
           {"a=1&a=2", kInvalid, "Repeated param key: a"},
           {"%61=1&a=2", kInvalid, "Repeated param key: a"},
           {"a=", kInvalid, "Param value empty"},
           {"a=x++y", kInvalid, "Param value empty"},
           {"a=x+", kInvalid, "Param value empty"},
           {"a=x(k", kInvalid, "Mismatched parens in param value"},
           {"a=x)(k", kInvalid, "Mismatched parens in param value"},
           {"a=x(k)z", kInvalid, "Unexpected char after closing parens"},
           {"a=x(k))", kInvalid, "Unexpected char after closing parens"},
           {"a=x()", kInvalid, "SubParameter missing key: "},
           {"a=x(k,=v)", kInvalid, "SubParameter missing key: =v"},
           {"a=x(k=1,k=2)", kInvalid, "Duplicate subparam key: k in x"},
           {"a=x(k,%6B)", kInvalid, "Duplicate subparam key: k in x"},
       }) {
    // The streamed text adds the failing input to the report, so one bad row among the table can
    // be identified.
    EXPECT_THAT(Fragment::Parse(c.text).status(), StatusIs(c.code, c.message))
        << "text: " << c.text;
  }
}

// Malformed escapes fail with Internal, not InvalidArgument. The decoder's error is passed on as
// it is, wherever the escape appears: a key, a value name, or a subparameter key or value.
TEST(FragmentParseTest, DecodingErrorsArePassedOn) {
  for (absl::string_view text : {"%", "a=%zz", "a=x(%4=1)", "a=x(k=%)", "a=%(k)"}) {
    EXPECT_THAT(Fragment::Parse(text).status(),
                StatusIs(absl::StatusCode::kInternal, HasSubstr("percent sign")))
        << "text: " << text;
  }
}

// "%2B" decodes to a literal '+' inside the name, and ToString prints it unescaped. Reparsing
// "a=b+c" therefore gives two values, "b" and "c". Parse after ToString is not always the
// identity, which is why the fuzzer ignores the outcome of its second parse.
TEST(FragmentParseTest, EscapesAreDecodedAndNotReEscaped) {
  absl::StatusOr<Fragment> fragment = Fragment::Parse("a=b%2Bc");
  ASSERT_TRUE(fragment.ok()) << fragment.status();
  ASSERT_EQ(fragment->params().size(), 1u);
  ASSERT_EQ(fragment->params()[0].values().size(), 1u);
  EXPECT_EQ(fragment->params()[0].values()[0].name(), "b+c");
  EXPECT_EQ(fragment->ToString(), "a=b+c");
  absl::StatusOr<Fragment> again = Fragment::Parse(fragment->ToString());
  ASSERT_TRUE(again.ok()) << again.status();
  EXPECT_EQ(again->params()[0].values().size(), 2u);
}

// Each split uses only the first '='. Any later '=' stays in the text: "b=c" becomes a value name,
// and "v=w" becomes a subparameter value.
TEST(FragmentParseTest, OnlyTheFirstEqualsSignSplits) {
  absl::StatusOr<Fragment> fragment = Fragment::Parse("a=b=c&t=x(k=v=w)");
  ASSERT_TRUE(fragment.ok()) << fragment.status();
  ASSERT_EQ(fragment->params().size(), 2u);
  EXPECT_EQ(fragment->params()[0].values()[0].name(), "b=c");
  EXPECT_THAT(fragment->params()[1].values()[0].sub_params(), ElementsAre(Pair("k", "v=w")));
}

// FindSubParam tells a key with no '=' apart from an absent key. "fast" gives a present, empty
// string_view, while "slow" gives nullopt.
TEST(FragmentTest, FindParamAndSubParam) {
  absl::StatusOr<Fragment> fragment = Fragment::Parse("transform=zip+gz(level=9,fast)&cache=on");
  ASSERT_TRUE(fragment.ok()) << fragment.status();
  EXPECT_FALSE(fragment->FindParam("missing").has_value());
  absl::optional<absl::Span<const ParamValue>> transforms = fragment->FindParam("transform");
  ASSERT_TRUE(transforms.has_value());
  ASSERT_EQ(transforms->size(), 2u);
  const SubParams& gz = (*transforms)[1].sub_params();
  EXPECT_EQ(FindSubParam("level", gz), absl::optional<absl::string_view>("9"));
  EXPECT_EQ(FindSubParam("fast", gz), absl::optional<absl::string_view>(""));
  EXPECT_FALSE(FindSubParam("slow", gz).has_value());
}

// A Builder copies the fragment into editable parts. FindParam and FindValue return pointers into
// it, or nullptr, and the setters return the builder so calls can chain. Build performs no
// validation: the repeated "cache" key comes out in text that Parse would reject.
TEST(FragmentBuilderTest, EditsAndBuilds) {
  absl::StatusOr<Fragment> fragment = Fragment::Parse("transform=zip&cache=on");
  ASSERT_TRUE(fragment.ok()) << fragment.status();
  Fragment::Builder builder(*fragment);
  EXPECT_EQ(builder.FindParam("absent"), nullptr);
  Param::Builder* transform = builder.FindParam("transform");
  ASSERT_NE(transform, nullptr);
  EXPECT_EQ(transform->FindValue("gz"), nullptr);
  transform->AddValue(ParamValue::Builder().set_name("gz").AddSubParam({"level", "9"}));
  transform->FindValue("zip")->set_name("unzip").AddSubParam({"fast", ""});
  builder.AddParam(Param::Builder().set_key("cache"));  // duplicates are not checked
  EXPECT_EQ(builder.Build().ToString(), "transform=unzip(fast)+gz(level=9)&cache=on&cache");
}

// Equality depends on order and on content. Swapping the values, changing a subparameter value or
// dropping a param each makes fragments unequal. Builders compare the same way.
TEST(FragmentEqualityTest, ComparesElementByElementInOrder) {
  const Fragment a = *Fragment::Parse("a=x(k=1)+y&b");
  EXPECT_EQ(a, *Fragment::Parse("a=x(k=1)+y&b"));
  EXPECT_FALSE(a == *Fragment::Parse("a=y+x(k=1)&b"));
  EXPECT_FALSE(a == *Fragment::Parse("a=x(k=2)+y&b"));
  EXPECT_FALSE(a == *Fragment::Parse("a=x(k=1)+y"));
  EXPECT_EQ(Fragment::Builder(a), Fragment::Builder(a));
  EXPECT_FALSE(Fragment::Builder(a) == Fragment::Builder(*Fragment::Parse("b&a=x(k=1)+y")));
  // A Param::Builder assembled from a key and value builders equals one copied from the parsed
  // param with the same parts.
  EXPECT_EQ(Param::Builder(a.params()[0]), Param::Builder("a", {ParamValue::Builder(
                                                                    ParamValue("x", {{"k", "1"}})),
                                                                ParamValue::Builder(
                                                                    ParamValue("y"))}));
  EXPECT_FALSE(ParamValue::Builder(ParamValue("x")) == ParamValue::Builder(ParamValue("y")));
}

// The printer writes the key or name, then '.', then the number of values or subparameters.
TEST(FragmentPrintTest, PrintToNamesAndCounts) {
  EXPECT_EQ(::testing::PrintToString(Param("a", {ParamValue("x"), ParamValue("y")})), "a.2");
  EXPECT_EQ(::testing::PrintToString(ParamValue("x", {{"k", ""}})), "x.1");
}

}  // namespace
}  // namespace podvault
