// The word segmenter of the translation road: a BinarySegmenter over the compiled-in model
// (Chinese, Japanese and Thai words). The universal preprocessor's segment component holds one
// for the process.
//
//   nlp_lumo::mobile::SegmenterForTranslate segmenter;
//   std::vector<nlp_lumo::mobile::Token*> tokens;
//   segmenter.Tokenize("我在北京大学学习。", &tokens);  // 我 在 北京大学 学习 。; caller deletes
//
// Thread-safe: Tokenize is const and keeps its data on the call.
#ifndef NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTER_FOR_TRANSLATE_H_
#define NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTER_FOR_TRANSLATE_H_

#include "nlp/lumo/components/segmentation/mobile/binary_segmenter.h"

namespace nlp_lumo {
namespace mobile {

class SegmenterForTranslate : public BinarySegmenter {
 public:
  // Registers the compiled-in model provider on first use and builds over it.
  SegmenterForTranslate();
};

}  // namespace mobile
}  // namespace nlp_lumo

#endif  // NLP_LUMO_COMPONENTS_SEGMENTATION_MOBILE_SEGMENTER_FOR_TRANSLATE_H_
