/*
 * Checks the parser through its printed forms and its logged errors: ParseText captures stderr
 * around Parse, so each test can compare both the descriptor's DebugString and the exact error
 * report.
 */
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lumo/components/common/mobile/fel/fel_parser.h"

namespace nlp_lumo {
namespace mobile {
namespace {

using testing::HasSubstr;

// Parses `text`; returns the printed extractor form, or the logged error text on failure.
struct ParseResult {
  bool ok;
  std::string printed;
  std::string log;
};

ParseResult ParseText(const std::string& text) {
  FeatureExtractorDescriptor descriptor;
  FELParser parser;
  testing::internal::CaptureStderr();
  const bool ok = parser.Parse(text, &descriptor);
  // The descriptor is printed even after a failure, holding whatever was added before the error.
  ParseResult result{ok, descriptor.DebugString(), testing::internal::GetCapturedStderr()};
  return result;
}

TEST(FELParserTest, PrintedForms) {
  struct Case {
    const char* text;
    const char* printed;
  };
  // A single nested feature prints in dot form, user names and a zero argument are not printed,
  // and parameter values print quoted; a leading 0 makes the argument read in base 8, so 010
  // prints as 8.
  for (const Case& c : std::vector<Case>{
           {"", ""},
           {"  # only a comment\n\t", ""},
           {"a.b.c", "a.b.c\n"},
           {"a { b }", "a.b\n"},
           {"a { b c }", "a { b c } \n"},
           {"f(3,x=1)", "f(3,x=\"1\")\n"},
           {"f(0)", "f\n"},
           {"f(010)", "f(8)\n"},
           {"f(x=\"a b\",x=y)", "f(x=\"a b\",x=\"y\")\n"},
           {"f:\"my name\" g:n", "f\ng\n"},
           {"char-bigram(x=/a-b_c)", "char-bigram(x=\"/a-b_c\")\n"},
           {"a(1).b(y=-2) { c d.e }", "a(1).b(y=\"-2\") { c d.e } \n"},
       }) {
    const ParseResult r = ParseText(c.text);
    EXPECT_TRUE(r.ok) << c.text << ": " << r.log;
    EXPECT_EQ(r.printed, c.printed) << c.text;
  }
}

TEST(FELParserTest, Errors) {
  struct Case {
    const char* text;
    const char* error;
  };
  // An unclosed block fails as Feature type name expected because the END item is not a NAME.
  for (const Case& c : std::vector<Case>{
           {"f(1.5)", "Unable to parse number"},
           {"f(08)", "Unable to parse number"},
           {"f()", "Syntax error in parameter list"},
           {"f(x 1)", "= expected"},
           {"f(x=)", "Parameter value expected"},
           {"f(1", ") expected"},
           {"f=1", "Invalid syntax: feature expected"},
           {"a { b }.c", "Feature type name expected"},
           {"a { b", "Feature type name expected"},
           {"a.", "Feature type name expected"},
           {"a:", "Feature name expected"},
           {"1abc", "Feature type name expected"},
       }) {
    const ParseResult r = ParseText(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_THAT(r.log, HasSubstr(std::string(": ") + c.error + "\n")) << c.text;
    EXPECT_THAT(r.log, HasSubstr(" <--HERE\n")) << c.text;
  }
}

TEST(FELParserTest, ErrorPositionAndExcerpt) {
  ParseResult r = ParseText("=x");
  EXPECT_THAT(r.log, HasSubstr("Error in feature model, line 1, position 1: "
                               "Feature type name expected\n    = <--HERE"));
  r = ParseText("a\n  b(x 1)");
  EXPECT_THAT(r.log, HasSubstr("line 2, position 7: = expected\n      b(x 1 <--HERE"));
}

TEST(FELParserTest, UnterminatedString) {
  const ParseResult r = ParseText("f(x=\"ab\ncd");
  EXPECT_FALSE(r.ok);
  const size_t unsafe = r.log.find("Unsafe char read");
  const size_t report = r.log.find("line 1, position -3: Unterminated string\n    cd <--HERE");
  ASSERT_NE(unsafe, std::string::npos) << r.log;
  ASSERT_NE(report, std::string::npos) << r.log;
  EXPECT_LT(unsafe, report);
}

TEST(FELParserTest, DescriptorContents) {
  FeatureExtractorDescriptor descriptor;
  FELParser parser;
  // Both x parameters stay, in order, while the user name attaches to f and .g becomes f's only
  // nested feature.
  ASSERT_TRUE(parser.Parse("f(3,x=1,x=2):name.g", &descriptor));
  ASSERT_EQ(descriptor.feature_size(), 1);
  const FeatureFunctionDescriptor& f = descriptor.feature(0);
  EXPECT_EQ(f.type(), "f");
  EXPECT_EQ(f.name(), "name");
  EXPECT_EQ(f.argument(), 3);
  ASSERT_EQ(f.parameter_size(), 2);
  EXPECT_EQ(f.parameter(1).value(), "2");
  ASSERT_EQ(f.feature_size(), 1);
  EXPECT_EQ(f.feature(0).type(), "g");
}

TEST(FELParserTest, DeepNestingIsRefused) {
  std::string text;
  // The text would nest 100000 levels; the depth limit stops it at the 258th instead of recursing
  // that deep.
  for (int i = 0; i < 100000; ++i) text += "a.";
  text += "b";
  const ParseResult r = ParseText(text);
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.log, HasSubstr("Feature nesting too deep"));
}

TEST(FELParserTest, HighBytesAreSingleItems) {
  // Neither byte can start a name, so the first becomes a one-byte item reported at column 1.
  const ParseResult r = ParseText("\xc3\xa9");
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.log, HasSubstr("position 1: Feature type name expected"));
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
