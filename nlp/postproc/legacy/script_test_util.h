// Helpers for the tests of the language postprocessors: run one over a text and show the result.
#ifndef NLP_POSTPROC_LEGACY_SCRIPT_TEST_UTIL_H_
#define NLP_POSTPROC_LEGACY_SCRIPT_TEST_UTIL_H_

#include <string>

#include "gtest/gtest.h"
#include "nlp/postproc/legacy/postprocessing.h"
#include "nlp/preproc/internal/preproc_text.h"

namespace nlp {
namespace legacy_postproc {

struct PostprocessedText {
  std::string raw;      // GetRawString(" ", "\n")
  std::string strings;  // the matching strings, tokens joined by " " and units by "|"
  std::string raws;     // the output strings of all tokens (empty ones too), joined the same way
};

// Runs `post` for its own language over the text of `tokens` (tabs separate units, spaces
// tokens) and checks that the number of tokens is kept.
inline PostprocessedText RunPostProcessor(const BasePostProcessor& post,
                                          const std::string& tokens,
                                          const std::string& source = "",
                                          bool is_partial_sentence = false) {
  PreProcText text(tokens);
  const int count = text.NTokens();
  EXPECT_TRUE(
      post.PostProcess(post.GetLanguage(), source, is_partial_sentence, false, &text).ok());
  EXPECT_EQ(text.NTokens(), count) << tokens;
  PostprocessedText result{text.GetRawString(" ", "\n"), text.GetString(" ", "|"), ""};
  for (int u = 0; u < text.NUnits(); ++u) {
    if (u > 0) result.raws += "|";
    for (int i = 0; i < text.GetUnit(u)->NTokens(); ++i) {
      if (i > 0) result.raws += " ";
      result.raws += text.GetUnit(u)->GetToken(i)->raw_string_;
    }
  }
  return result;
}

}  // namespace legacy_postproc
}  // namespace nlp

#endif  // NLP_POSTPROC_LEGACY_SCRIPT_TEST_UTIL_H_
