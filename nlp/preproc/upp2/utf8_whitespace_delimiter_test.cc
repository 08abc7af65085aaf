/*
 * Checks splitting on Unicode white space with and without kept line feeds, empty and all-space
 * input, and invalid UTF-8 bytes. It also checks that Find returns one character per call.
 */
#include "nlp/preproc/upp2/utf8_whitespace_delimiter.h"

#include <string>
#include <vector>

#include "absl/strings/str_split.h"
#include "gtest/gtest.h"

namespace nlp {
namespace universal_preprocessor {
namespace {

std::vector<std::string> Words(absl::string_view text, bool preserve_newlines) {
  return absl::StrSplit(text, UTF8WhitespaceDelimiter(preserve_newlines), absl::SkipEmpty());
}

TEST(UTF8WhitespaceDelimiterTest, Table) {
  struct Case {
    std::string in;
    bool preserve_newlines;
    std::vector<std::string> want;
  };
  for (const Case& c : std::vector<Case>{
           {"a   b", false, {"a", "b"}},
           {"a\nb", true, {"a\nb"}},
           {"a\nb", false, {"a", "b"}},
           {"\u3000x\u00A0y\u2029", false, {"x", "y"}},
           {"", false, {}},
           {"  ", false, {}},
           {"\xFF a\xC3", false, {"\xFF", "a\xC3"}},
       }) {
    EXPECT_EQ(Words(c.in, c.preserve_newlines), c.want) << c.in;
  }
}

// From offset 4 (the second U+3000), Find returns that character alone. A run of two spaces thus
// leaves an empty piece between them, which SkipEmpty drops.
TEST(UTF8WhitespaceDelimiterTest, DelimiterIsOneCharacter) {
  const std::string text = "a\u3000\u3000b";
  absl::string_view found = UTF8WhitespaceDelimiter(false).Find(text, 0);
  EXPECT_EQ(found.data() - text.data(), 1);
  EXPECT_EQ(found.size(), 3u);
  found = UTF8WhitespaceDelimiter(false).Find(text, 4);
  EXPECT_EQ(found.data() - text.data(), 4);
  EXPECT_EQ(found.size(), 3u);
}

}  // namespace
}  // namespace universal_preprocessor
}  // namespace nlp
