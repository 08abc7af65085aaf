/*
 * Tests CJKPostProcessor directly: the boundary flag both set and clear, native tokens never
 * spaced, the ASCII-likeness rules with and without a punctuation map, and mapped punctuation.
 */
#include "nlp/postproc/legacy/cjk_postprocessing.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "i18n/languages/internal/languages.h"
#include "nlp/postproc/internal/ascii_utf8_utils.h"
#include "nlp/preproc/internal/preproc_text.h"

namespace nlp {
namespace legacy_postproc {
namespace {

// A CJK postprocessor with the Chinese punctuation map, as the Chinese postprocessor installs it.
class MappedCJKPostProcessor : public CJKPostProcessor {
 public:
  // Installs the same map the Chinese postprocessor uses, so TokenIsASCIILike takes its map
  // branch.
  MappedCJKPostProcessor() : CJKPostProcessor(i18n::languages::CHINESE, true) {
    ascii_to_utf8_map_ = ASCIIUTF8Utils::ChineseAsciiToUTF8Map();
  }
};

// Post-processes space-separated tokens and checks that the status is OK and that no token was
// added or removed. It returns the raw text with units joined by line feeds.
std::string Render(const BasePostProcessor& post, const std::string& tokens) {
  PreProcText text(tokens);
  const int count = text.NTokens();
  EXPECT_TRUE(post.PostProcess(post.GetLanguage(), "", false, false, &text).ok());
  EXPECT_EQ(text.NTokens(), count) << tokens;
  return text.GetRawString(" ", "\n");
}

TEST(CJKPostProcessorTest, AsciiBoundary) {
  const CJKPostProcessor joined(i18n::languages::CHINESE, true);
  const CJKPostProcessor spaced(i18n::languages::THAI, false);
  // The set flag joins "NLP" to both neighbours; the clear flag keeps a space at both boundaries.
  EXPECT_EQ(Render(joined, "我们 喜欢 NLP 很"), "我们喜欢NLP很");
  EXPECT_EQ(Render(spaced, "我们 喜欢 NLP 很"), "我们喜欢 NLP 很");
  // ASCII-like tokens among themselves follow the base rules.
  EXPECT_EQ(Render(joined, "用 open source 软件"), "用open source软件");
  // The brackets and "Thai" are all ASCII-like, so the base rules attach the brackets inward,
  // while the outer boundaries keep their spaces.
  EXPECT_EQ(Render(spaced, "ภาษา ไทย ( Thai ) ดี"), "ภาษาไทย (Thai) ดี");
}

TEST(CJKPostProcessorTest, NativeTokensNeverGetASpace) {
  const CJKPostProcessor spaced(i18n::languages::THAI, false);
  PreProcText text("ก ข ค");
  // Runs SetSpace alone, without the rest of PostProcess. Every Thai token is native, so none is
  // marked.
  spaced.SetSpace(&text);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(text.GetUnit(0)->GetToken(i)->space_precedes_) << i;
  }
}

TEST(CJKPostProcessorTest, AsciiLikeness) {
  const CJKPostProcessor plain(i18n::languages::JAPANESE, true);
  const MappedCJKPostProcessor mapped;
  struct Case {
    std::string token;
    bool plain_ascii_like, mapped_ascii_like;
    std::string form;
  };
  // The last row shows the only difference: without a map, U+FF0C is ASCII-like because
  // normalising changed it; with the Chinese map it is already native.
  for (const Case& c : std::vector<Case>{
           {"abc", true, true, "abc"},
           {"\uFF21", true, true, "A"},            // full-width letter normalises to ASCII
           {"\u6F22", false, false, "\u6F22"},     // a Han character stays native
           {"\u3001", true, true, ","},            // ideographic comma: "," maps to U+FF0C
           {"\uFF0C", true, false, ","},           // already the mapped native comma
       }) {
    ::Token token(c.token.c_str());
    std::string form;
    // The form is checked only after the plain call; the mapped call overwrites it and it is not
    // checked again.
    EXPECT_EQ(plain.TokenIsASCIILike(&token, &form), c.plain_ascii_like) << c.token;
    EXPECT_EQ(form, c.form) << c.token;
    EXPECT_EQ(mapped.TokenIsASCIILike(&token, &form), c.mapped_ascii_like) << c.token;
  }
}

TEST(CJKPostProcessorTest, MappedPunctuation) {
  const MappedCJKPostProcessor mapped;
  // The map turns "," and "." into the full-width comma and the ideographic full stop, and no
  // spaces remain.
  EXPECT_EQ(Render(mapped, "你好 , 世界 ."), "你好，世界。");
}

}  // namespace
}  // namespace legacy_postproc
}  // namespace nlp
