#include "nlp/preproc/internal/unicode_normalizer.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

using nlp::UnicodeNormalizer;

TEST(UnicodeNormalizerTest, TableSizes) {
  EXPECT_EQ(UnicodeNormalizer::GetTwoCharMap().size(), 131u);
  EXPECT_EQ(UnicodeNormalizer::GetMap().size(), 1882u);
}

TEST(UnicodeNormalizerTest, NormalizeString) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{
           {"", ""},
           {"\uFF76\uFF9E", "\u30AC"},         // half-width KA and voiced mark
           {"\u30AB\u309B", "\u30AC"},         // spacing voiced mark
           {"\u30AB\u3099", "\u30AC"},         // combining voiced mark
           {"\u30AB", "\u30AB"},
           {"\uFF8A\uFF9F", "\u30D1"},         // half-width HA and semi-voiced mark
           {"\u306F\u309C", "\u3071"},
           {"\uFF73\uFF9E", "\u30F4"},
           {"\uFF21\uFF22", "AB"},
           {"\u0661\u0662", "12"},
           {"\u09E9\u09E8", "3\u09E8"},        // Bengali two is not mapped
           {"\u3002", "\u3002"},
           {"\u3001", ","},
           {"e\u0301", "e"},
           {"\u00E9", "\u00E9"},
           {"\u1361\u1361", "."},
           {"\u1361", " "},
           {"\u00A0", " "},
           {"\uFB01", "fi"},
           {"\uFB05", "ft"},
           {"\u0929", "\u0928\u093C"},         // NFKD: decomposed, not recomposed
           {"\u0218\u021B", "\u015E\u0163"},
           {"\u2D00", "\u10D0"},
           {"\u300E", "\u300C"},
           {"\uFFA1", "\u3131"},
           {"\u200D", ""},
           {"\u201Chi\u201D", "\"hi\""},
           {"\xC3", "\uFFFD"},
       }) {
    EXPECT_EQ(UnicodeNormalizer::NormalizeString(c.in), c.want) << c.in;
  }
}

TEST(UnicodeNormalizerTest, ReplacementsAreNotFedBack) {
  // U+FF65 becomes U+00B7 in one step.
  EXPECT_EQ(UnicodeNormalizer::NormalizeString("\uFF65"), "\u00B7");
  // The two-character pass runs before the one-character pass: half-width KA alone becomes
  // full-width KA, and a following combining mark is not composed with it any more.
  EXPECT_EQ(UnicodeNormalizer::NormalizeString("\uFF76\u3099"), "\u30AB\u3099");
}

}  // namespace
