// Sentences per second of the word-reordering component's Annotate on a 20-word sentence, with the
// test fixture's tagger and sorter.
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "nlp/lumo/components/common/mobile/model_data_address.h"
#include "nlp/lumo/components/common/mobile/pointer_encoding.h"
#include "nlp/preproc/internal/preproc_word_reorderer.h"
#include "nlp/preproc/internal/tokenizable_segment.h"
#include "testing/lumo/reorder_model_fixture.h"

namespace {

// Every statement before the timing loop runs once and is not timed. The spec tells the component
// where the model is by writing the image's address (via SimplePtoa) and its size into the text.
// The image string must therefore stay alive for as long as the component reads the model.
void BM_Annotate20Words(benchmark::State& state) {
  const std::string image = testing_lumo::ReorderModelImage();
  nlp_lumo::mobile::ModelDataRegistration registration(image.data(), image.size());
  nlp::PreprocWordReorderer component;
  const absl::Status status = component.Initialize(
      "spec=\"MobileSortReordering/bench:model_data_address=" +
      nlp_lumo::mobile::SimplePtoa(image.data()) + ":model_data_size=" +
      std::to_string(image.size()) + "\":use_singleton_factory=false");
  // If initialisation fails, the benchmark is skipped with the status message instead of timing a
  // component that has no model.
  if (!status.ok()) {
    state.SkipWithError(std::string(status.message()).c_str());
    return;
  }
  const std::string text =
      "la casa blanca la casa blanca el perro come la casa blanca de la casa blanca y la casa roja";
  for (auto _ : state) {
    // A fresh segment is built and tokenised on each pass. So each iteration times SetText as well
    // as Annotate, and Annotate never sees a segment it has already annotated.
    nlp::Segment segment;
    nlp::TokenizableSegment(&segment).SetText(text);
    nlp::AnnotatableSegment annotatable(&segment);
    benchmark::DoNotOptimize(component.Annotate(nlp::ExtendedPreprocOptions(), {&annotatable}));
  }
  // Each iteration is one sentence, so the reported items per second are sentences per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Annotate20Words);

}  // namespace
