// The sentence locator "offset(k)": evaluates its nested sentence+index functions at the focus
// moved by k, without any bound (the nested functions answer positions outside the sentence).
//
//   offset(-1).char offset(2).char-bigram
#ifndef NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_OFFSET_FEATURE_H_
#define NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_OFFSET_FEATURE_H_

#include <cstdint>
#include <limits>

#include "nlp/lumo/components/common/mobile/fel/feature_extractor.h"
#include "nlp/lumo/components/common/mobile/fel/sentence_features.h"

namespace nlp_lumo {
namespace mobile {

class Offset : public FeatureLocator<Offset, Sentence, int> {
 public:
  // focus + argument, held within the range of int.
  int GetFocus(const WorkspaceSet& /*workspaces*/, const Sentence& /*sentence*/, int focus) const {
    const int64_t moved = static_cast<int64_t>(focus) + descriptor()->argument();
    if (moved > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (moved < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(moved);
  }
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_COMMON_MOBILE_FEL_OFFSET_FEATURE_H_
