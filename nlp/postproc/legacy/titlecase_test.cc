/*
 * Tests TitleCase on whole texts, including punctuation-only, multi-unit, non-ASCII and empty
 * ones. It also checks that the token count and the matching strings are unchanged, and probes
 * DetermineTokenClass and IsUpperChar directly.
 */
#include "nlp/postproc/legacy/titlecase.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "nlp/preproc/internal/preproc_text.h"

namespace nlp {
namespace legacy_postproc {
namespace {

TEST(TitleCaseTest, Process) {
  struct Case {
    std::string in, want;
  };
  const TitleCase title_case;
  // In "\tof", "of" is alone in the second unit and so both its first and last word, giving "Of".
  // "été" shows that the first letter is upper-cased beyond ASCII.
  for (const Case& c : std::vector<Case>{
           {"of mice and men", "Of Mice and Men"},
           {"a", "A"},
           {"the lord of the rings", "The Lord of the Rings"},
           {"a tale to look up to", "A Tale to Look Up To"},
           {"a tale to .", "A Tale To ."},
           {", . !", ", . !"},
           {"\u00E9t\u00E9 in paris\tof", "\u00C9t\u00E9 in Paris\nOf"},
           {"", ""},
       }) {
    PreProcText text(c.in);
    // Capitalizing must never add or drop tokens.
    const int count = text.NTokens();
    EXPECT_TRUE(title_case.Process(&text));
    EXPECT_EQ(text.GetRawString(" ", "\n"), c.want) << c.in;
    EXPECT_EQ(text.NTokens(), count);
  }
}

TEST(TitleCaseTest, MatchingStringsStay) {
  const TitleCase title_case;
  PreProcText text("of mice");
  title_case.Process(&text);
  // GetString returns the matching strings, which stay lower-case while the output strings change.
  EXPECT_EQ(text.GetString(" ", "|"), "of mice");
}

TEST(TitleCaseTest, TokenClasses) {
  const TitleCase title_case;
  EXPECT_EQ(title_case.DetermineTokenClass("--"), TitleCase::kNoLetter);
  // The library's letters include the ASCII digits.
  EXPECT_EQ(title_case.DetermineTokenClass("42"), TitleCase::kWord);
  EXPECT_EQ(title_case.DetermineTokenClass(""), TitleCase::kNoLetter);
  EXPECT_EQ(title_case.DetermineTokenClass("of"), TitleCase::kMinorWord);
  EXPECT_EQ(title_case.DetermineTokenClass("Of"), TitleCase::kWord);
  // A lone byte that is not a letter is stepped over one byte at a time and gives kNoLetter.
  EXPECT_EQ(title_case.DetermineTokenClass("\xC3"), TitleCase::kNoLetter);
  EXPECT_TRUE(title_case.IsUpperChar("A", 1));
  EXPECT_FALSE(title_case.IsUpperChar("a", 1));
  EXPECT_FALSE(title_case.IsUpperChar("AB", 2));
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
