// Small transliteration FSTs over code point labels for tests, benchmarks and fuzz seeds of the
// FST decoder and the FST transliteration model.
//
//   // A model file that transliterates "क" as "ka" (cost 0) or "k" (cost 1):
//   StdVectorFst fst = fst_testing::ModelFileFst({{"क", "ka", 0}, {"क", "k", 1}});
//   ASSERT_TRUE(fst.Write(dir + "/model.fst"));
//
// Model files are written in the direction opposite to transliteration (target to source): the
// decoder inverts each FST it loads. `ModelFileFst` therefore puts the target on the input side.
#ifndef TESTING_FST_TRANSLIT_FSTS_H_
#define TESTING_FST_TRANSLIT_FSTS_H_

#include <algorithm>
#include <string>
#include <vector>

#include "compat/nlp_fst/openfst.h"

namespace fst_testing {

using TranslitVectorFst = nlp_fst::VectorFst<nlp_fst::StdArc>;

// One rule: the source text, its transliteration and the rule's cost.
struct TranslitRule {
  std::string source;
  std::string target;
  float cost;
};

// The code points of UTF-8 `text` (which must be valid).
inline std::vector<int> CodePoints(const std::string& text) {
  std::vector<int> labels;
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    int code_point = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int k = 1; k < length; ++k) {
      code_point = (code_point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    labels.push_back(code_point);
    i += length;
  }
  return labels;
}

// The closure of the rules, as a model file holds it: one start and final state, and for each
// rule a loop that reads the rule's target and writes its source (labels paired in order,
// epsilon where one side is shorter), with the rule's cost on its first arc.
inline TranslitVectorFst ModelFileFst(const std::vector<TranslitRule>& rules) {
  TranslitVectorFst fst;
  const int home = fst.AddState();
  fst.SetStart(home);
  fst.SetFinal(home, 0.0f);
  for (const TranslitRule& rule : rules) {
    const std::vector<int> in = CodePoints(rule.target);
    const std::vector<int> out = CodePoints(rule.source);
    const size_t length = std::max<size_t>(std::max(in.size(), out.size()), 1);
    int from = home;
    for (size_t i = 0; i < length; ++i) {
      const int to = i + 1 == length ? home : fst.AddState();
      const float cost = i == 0 ? rule.cost : 0.0f;
      fst.AddArc(from, nlp_fst::StdArc(i < in.size() ? in[i] : 0, i < out.size() ? out[i] : 0,
                                       cost, to));
      from = to;
    }
  }
  return fst;
}

}  // namespace fst_testing

#endif  // TESTING_FST_TRANSLIT_FSTS_H_
