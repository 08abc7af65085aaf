// Reads arbitrary bytes as the model parameters of a language package's spec, laid over the toy
// model's: the first byte picks the toy's encoder layer stack (some of which break the encoder's
// rules), the rest is a serialized TranslationModelParams merged into the toy's parameters.
// Creating the model must fail with an error or succeed; a model that loads translates a fixed
// batch into one list per input, or fails with an error. The step limit is kept small so that the
// search's step history stays within the fuzzer's memory budget.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "quillmere/device/inference/driver/tflite/tflite_driver.h"
#include "quillmere/device/inference/scheduler.h"
#include "quillmere/device/mt/embedded/batch.h"
#include "quillmere/device/mt/embedded/model.h"
#include "testing/quillmere/toy_translation_model.h"

namespace {

namespace embedded = ::quillmere::device::mt::embedded;
using ::quillmere_testing::ToyLayer;
using ::quillmere_testing::ToyModelOptions;

constexpr int kD = quillmere_testing::kToyVocabulary;
constexpr int kMaxFactor = 8;

void RegisterDriver() {
  static const bool registered = [] {
    const absl::Status status = quillmere::device::inference::RegisterTfliteDriver(
        quillmere_testing::CountingOpResolver(), 1);
    CHECK(status.ok() || status.code() == absl::StatusCode::kAlreadyExists) << status;
    return true;
  }();
  (void)registered;
}

ToyLayer Layer(int index, int input_width) {
  ToyLayer layer;
  layer.name = "encoder_swizzled_birnn_" + std::to_string(index);
  layer.input_width = input_width;
  return layer;
}

std::vector<ToyLayer> Layers(uint8_t choice) {
  switch (choice % 5) {
    case 0:
      return {Layer(0, kD)};
    case 1:
      return {Layer(0, kD), Layer(1, 2 * kD)};
    case 2: {
      // Layer 1 takes a residual that layer 0 does not produce.
      std::vector<ToyLayer> layers = {Layer(0, kD), Layer(1, 2 * kD), Layer(2, 2 * kD)};
      layers[1].residual_input = true;
      return layers;
    }
    case 3: {
      std::vector<ToyLayer> layers = {Layer(0, kD), Layer(1, 2 * kD), Layer(2, 2 * kD),
                                      Layer(3, 2 * kD)};
      layers[2].residual_input = true;
      layers[2].forward_from_residual = true;
      layers[0].padding = true;
      return layers;
    }
    default: {
      // A forward-only first layer, and layers whose widths do not chain.
      std::vector<ToyLayer> layers = {Layer(0, kD), Layer(1, kD)};
      layers[0].backward = false;
      return layers;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RegisterDriver();
  ToyModelOptions options;
  if (size > 0) options.layers = Layers(data[0]);
  options.top_layer_index = static_cast<int>(options.layers.size()) - 1;
  quillmere_testing::ToyModel toy = quillmere_testing::BuildToyModel(options);
  if (size > 1) {
    embedded::TranslationModelParams params;
    if (!params.ParsePartialFromArray(data + 1, static_cast<int>(size - 1))) return 0;
    toy.spec.mutable_model_params()->MergeFrom(params);
  }
  const embedded::TranslationModelParams& params = toy.spec.model_params();
  const int factor = params.decoder_params().max_length_factor();

  auto model = embedded::Model::Create(std::make_shared<quillmere::device::inference::Scheduler>(),
                                       toy.spec, toy.files);
  if (!model.ok()) {
    CHECK(!model.status().message().empty());
    return 0;
  }
  if (factor > kMaxFactor) return 0;
  embedded::Batch batch(params.max_sequence_length(), params.batch_size(),
                        !params.keep_source_order(), /*time_major=*/true);
  batch.AddSequence({"a", "b", "c"}, {2, 3, 1});
  batch.AddSequence({"d", "e"}, {4, 1});
  std::vector<std::vector<embedded::DecodedSequence>> results;
  const absl::Status status = (*model)->Run(batch, &results);
  if (status.ok()) {
    CHECK_EQ(results.size(), static_cast<size_t>(batch.size()));
  } else {
    CHECK(results.empty());
  }
  return 0;
}
