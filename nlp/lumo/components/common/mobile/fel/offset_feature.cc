/*
 * Registers Offset in the sentence+index family under the name offset.
 */
#include "nlp/lumo/components/common/mobile/fel/offset_feature.h"

namespace nlp_lumo {
namespace mobile {

LUMO_REGISTER_CLASS_COMPONENT(SentenceIndexFeature, "offset", Offset);

}  // namespace mobile
}  // namespace nlp_lumo
