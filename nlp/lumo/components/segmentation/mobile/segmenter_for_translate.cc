/*
 * Builds the translation segmenter by registering the compiled-in model provider and passing its
 * name to BinarySegmenter.
 */
#include "nlp/lumo/components/segmentation/mobile/segmenter_for_translate.h"

#include "nlp/lumo/components/segmentation/mobile/model_provider.h"

namespace nlp_lumo {
namespace mobile {

SegmenterForTranslate::SegmenterForTranslate()
    : BinarySegmenter(segmenter::RegisterModelProviderFromStaticData()) {}

}  // namespace mobile
}  // namespace nlp_lumo
