// Initialises the word-reordering component with arbitrary option text and, when that succeeds,
// annotates a segment. Options that begin with "@" get the test fixture's model lent and its
// spec put in front of the rest, so that fuzzing also reaches the annotation. Nothing may stop
// the process; an annotated segment's positions must form a permutation of its tokens.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "nlp/lumo/components/common/mobile/model_data_address.h"
#include "nlp/lumo/components/common/mobile/pointer_encoding.h"
#include "nlp/preproc/internal/preproc_utilities.h"
#include "nlp/preproc/internal/preproc_word_reorderer.h"
#include "nlp/preproc/internal/tokenizable_segment.h"
#include "testing/lumo/reorder_model_fixture.h"

namespace {

// The fixture's model, registered for the whole run.
struct LentModel {
  const std::string image = testing_lumo::ReorderModelImage();
  const nlp_lumo::mobile::ModelDataRegistration registration{image.data(), image.size()};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const LentModel model;
  const std::string& image = model.image;
  std::string options(reinterpret_cast<const char*>(data), size);
  if (!options.empty() && options[0] == '@') {
    options = "spec=\"MobileSortReordering/fuzz:model_data_address=" +
              nlp_lumo::mobile::SimplePtoa(image.data()) +
              ":model_data_size=" + std::to_string(image.size()) + "\"" + options.substr(1);
  }
  nlp::PreprocWordReorderer component;
  if (!component.Initialize(options).ok()) return 0;
  nlp::Segment segment;
  nlp::TokenizableSegment(&segment).SetText("la casa blanca casa");
  nlp::AnnotatableSegment annotatable(&segment);
  CHECK(component.Annotate(nlp::ExtendedPreprocOptions(), {&annotatable}).ok());
  std::vector<bool> seen(segment.token_size(), false);
  for (const nlp::Token& token : segment.token()) {
    const int position = nlp::PreprocUtilities::GetPosition(-1, token,
                                                            nlp::TokenAnnotation::REORDERING);
    CHECK(position >= 0 && position < segment.token_size());
    CHECK(!seen[position]);
    seen[position] = true;
  }
  return 0;
}
