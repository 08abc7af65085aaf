#include "quillmere/device/mt/embedded/encoder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/driver/tflite/tflite_driver.h"
#include "quillmere/device/inference/scheduler.h"
#include "quillmere/device/mt/embedded/batch.h"
#include "testing/quillmere/toy_translation_model.h"

namespace quillmere {
namespace device {
namespace mt {
namespace embedded {
namespace {

using ::quillmere_testing::BuildToyModel;
using ::quillmere_testing::InvocationCount;
using ::quillmere_testing::ToyLayer;
using ::quillmere_testing::ToyModel;
using ::quillmere_testing::ToyModelOptions;
using ::testing::Each;
using ::testing::ElementsAreArray;
using ::testing::FloatEq;

constexpr int kD = quillmere_testing::kToyVocabulary;
constexpr int kPositions = 4;
constexpr int kSlots = 2;

ToyLayer Layer(std::string name, int input_width) {
  ToyLayer layer;
  layer.name = std::move(name);
  layer.input_width = input_width;
  return layer;
}

class EncoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const absl::Status status =
        inference::RegisterTfliteDriver(quillmere_testing::CountingOpResolver(), 1);
    CHECK(status.ok() || status.code() == absl::StatusCode::kAlreadyExists) << status;
  }

  // The encoder output of `sentences` through `layers`, top layer last, as [S][B][D] values.
  static std::vector<std::vector<std::vector<float>>> Encode(
      std::vector<ToyLayer> layers, const std::vector<std::vector<int32_t>>& sentences) {
    ToyModelOptions options;
    options.max_sequence_length = kPositions;
    options.batch_size = kSlots;
    options.top_layer_index = static_cast<int>(layers.size()) - 1;
    options.layers = std::move(layers);
    ToyModel toy = BuildToyModel(options);
    auto encoder =
        Encoder::Create(std::make_shared<inference::Scheduler>(), toy.spec, toy.files);
    CHECK_OK(encoder.status());

    Batch batch(kPositions, kSlots, /*reverse_ids=*/false, /*time_major=*/true);
    for (const std::vector<int32_t>& ids : sentences) {
      CHECK(batch.AddSequence(std::vector<std::string>(ids.size(), "w"), ids));
    }
    EncodedBatch encoded;
    const absl::Status status = (*encoder)->Run(batch, &encoded);
    CHECK_OK(status);
    CHECK(encoded.tensor != nullptr);
    std::vector<float> flat;
    CHECK_OK(encoded.tensor->ReadDequantized(&flat, 0));
    CHECK_EQ(flat.size(), static_cast<size_t>(kPositions * kSlots * kD));
    std::vector<std::vector<std::vector<float>>> values(
        kPositions, std::vector<std::vector<float>>(kSlots));
    for (int t = 0; t < kPositions; ++t) {
      for (int b = 0; b < kSlots; ++b) {
        values[t][b].assign(flat.begin() + (t * kSlots + b) * kD,
                            flat.begin() + (t * kSlots + b + 1) * kD);
      }
    }
    return values;
  }

  // The embedding of source id `id`, through `scale` x (value + `add`).
  static std::vector<float> Embedding(int32_t id, float add = 0, float scale = 1) {
    std::vector<float> row(kD, add * scale);
    if (id > 0) row[id] = (1 + add) * scale;
    return row;
  }
};

TEST_F(EncoderTest, LengthOneSourcesRunEachLayerOneStepOnPositionZero) {
  // The upper layer's forward output is the lower layer's backward half, so the result shows
  // what the backward direction read.
  std::vector<ToyLayer> layers = {Layer("encoder_swizzled_birnn_0", kD),
                                  Layer("encoder_swizzled_birnn_1", 2 * kD)};
  layers[0].count = true;
  layers[1].count = true;
  layers[1].forward_column = kD;
  InvocationCount() = 0;
  auto values = Encode(layers, {{3}, {5}});
  EXPECT_EQ(InvocationCount(), 2);
  EXPECT_THAT(values[0][0], ElementsAreArray(Embedding(3)));
  EXPECT_THAT(values[0][1], ElementsAreArray(Embedding(5)));
}

TEST_F(EncoderTest, PositionsPastTheLongestSourceAreZeros) {
  std::vector<ToyLayer> layers = {Layer("encoder_swizzled_birnn_0", kD)};
  layers[0].add = 1;
  auto values = Encode(layers, {{2, 3}, {4}});
  EXPECT_THAT(values[0][0], ElementsAreArray(Embedding(2, 1)));
  EXPECT_THAT(values[1][0], ElementsAreArray(Embedding(3, 1)));
  EXPECT_THAT(values[0][1], ElementsAreArray(Embedding(4, 1)));
  // Slot 1 is padding at position 1, which the layer still ran on.
  EXPECT_THAT(values[1][1], ElementsAreArray(Embedding(0, 1)));
  for (int t = 2; t < kPositions; ++t) {
    for (int b = 0; b < kSlots; ++b) EXPECT_THAT(values[t][b], Each(FloatEq(0))) << t << b;
  }
}

TEST_F(EncoderTest, BackwardDirectionReadsTheMirroredPosition) {
  std::vector<ToyLayer> layers = {Layer("encoder_swizzled_birnn_0", kD),
                                  Layer("encoder_swizzled_birnn_1", 2 * kD)};
  layers[1].forward_column = kD;
  auto values = Encode(layers, {{2, 3, 4}, {5, 6, 7}});
  // The backward direction reads position T-1-t at step t and stores its output back at that
  // position, so each position's backward half belongs to that position's own input.
  EXPECT_THAT(values[0][0], ElementsAreArray(Embedding(2)));
  EXPECT_THAT(values[2][0], ElementsAreArray(Embedding(4)));
  EXPECT_THAT(values[1][1], ElementsAreArray(Embedding(6)));
}

TEST_F(EncoderTest, ForwardOnlyLayerLeavesTheBackwardHalfAsAllocated) {
  std::vector<ToyLayer> layers = {Layer("encoder_swizzled_birnn_0", kD),
                                  Layer("encoder_swizzled_birnn_1", 2 * kD)};
  layers[0].backward = false;
  layers[1].forward_column = kD;
  auto values = Encode(layers, {{2, 3, 4}, {5, 1}});
  for (int t = 0; t < kPositions; ++t) {
    for (int b = 0; b < kSlots; ++b) EXPECT_THAT(values[t][b], Each(FloatEq(0))) << t << b;
  }
}

TEST_F(EncoderTest, LayersRunInByteWiseNameOrder) {
  // "_10" sorts before "_2": (x + 1) x 2. The other order would give 2x + 1.
  std::vector<ToyLayer> layers = {Layer("encoder_swizzled_birnn_2", 2 * kD),
                                  Layer("encoder_swizzled_birnn_10", kD)};
  layers[0].multiply = 2;
  layers[1].add = 1;
  auto values = Encode(layers, {{2, 3}, {4, 1}});
  EXPECT_THAT(values[0][0], ElementsAreArray(Embedding(2, 1, 2)));
  EXPECT_THAT(values[1][1], ElementsAreArray(Embedding(1, 1, 2)));
}

TEST_F(EncoderTest, LayerWithoutResidualOutputPassesItsOwnInputOn) {
  // Layer 1 adds 100; layer 2's forward output is its residual feed, which must be layer 1's
  // input (layer 0's output), position by position.
  std::vector<ToyLayer> layers = {
      Layer("encoder_swizzled_birnn_0", kD), Layer("encoder_swizzled_birnn_1", 2 * kD),
      Layer("encoder_swizzled_birnn_2", 2 * kD), Layer("encoder_swizzled_birnn_3", 2 * kD)};
  layers[1].add = 100;
  layers[2].residual_input = true;
  layers[2].forward_from_residual = true;
  auto values = Encode(layers, {{2, 3, 4}, {5, 6, 1}});
  EXPECT_THAT(values[0][0], ElementsAreArray(Embedding(2)));
  EXPECT_THAT(values[1][0], ElementsAreArray(Embedding(3)));
  EXPECT_THAT(values[2][0], ElementsAreArray(Embedding(4)));
  EXPECT_THAT(values[2][1], ElementsAreArray(Embedding(1)));
}

}  // namespace
}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace quillmere
