// The toy hybrid model and the toy package's model through the hybrid back-end itself.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "absl/strings/str_cat.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/mt/embedded/batch.h"
#include "quillmere/device/mt/embedded/decoded_sequence.h"
#include "testing/translating/hybrid_toy_model.h"
#include "testing/translating/toy_translator_package.h"
#include "translating/offline/translator/hybrid/inference_params.h"
#include "translating/offline/translator/hybrid/model.h"

namespace translating_testing {
namespace {

namespace embedded = ::quillmere::device::mt::embedded;
namespace hybrid = ::translating::offline::translator::hybrid;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::FloatNear;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pointwise;
using ::testing::SizeIs;

using Results = std::vector<std::vector<embedded::DecodedSequence>>;

// Works on a copy of the toy's parameters, so `toy.params` stays unprocessed. EXPECT_TRUE rather
// than ASSERT_TRUE is used because the function returns a value. A failed creation returns
// nullptr, which each caller then rejects with ASSERT_NE.
std::unique_ptr<hybrid::Model> CreateModel(const HybridToyModel& toy) {
  hybrid::HybridModelParams params = toy.params;
  hybrid::ProcessInferenceParams(params.mutable_inference_params());
  absl::StatusOr<std::unique_ptr<hybrid::Model>> model = hybrid::Model::Create(toy.files, params);
  EXPECT_TRUE(model.ok()) << model.status();
  return model.ok() ? *std::move(model) : nullptr;
}

// Builds a batch-major batch with ids in reading order. Each sentence gets as many placeholder
// words "w" as it has ids. Slots beyond `sentences.size()` stay empty, so `capacity` may be larger
// than the number of sentences.
embedded::Batch MakeBatch(int length, int capacity,
                          const std::vector<std::vector<int32_t>>& sentences) {
  embedded::Batch batch(length, capacity, /*reverse_ids=*/false, /*time_major=*/false);
  for (const std::vector<int32_t>& ids : sentences) {
    EXPECT_TRUE(batch.AddSequence(std::vector<std::string>(ids.size(), "w"), ids));
  }
  return batch;
}

// `position` must be below `width`; for example OneHot(1, 3) gives {0, 1, 0}.
std::vector<float> OneHot(int position, int width) {
  std::vector<float> row(width, 0.0f);
  row[position] = 1.0f;
  return row;
}

// One model layout for the parameterized test: the tensor order and whether the init model outputs
// "atten_init:source_vecs:00".
struct Layout {
  bool batch_major;
  bool source_vecs_output;
};

class HybridToyModelLayoutTest : public ::testing::TestWithParam<Layout> {};

// Covers batch-major with vecs, and time-major both with and without vecs. Batch-major without
// vecs is run by RunsBatchesOfChangingShapes.
INSTANTIATE_TEST_SUITE_P(Layouts, HybridToyModelLayoutTest,
                         ::testing::Values(Layout{true, true}, Layout{false, true},
                                           Layout{false, false}));

TEST_P(HybridToyModelLayoutTest, TranslatesTwoSentencesWordForWord) {
  HybridToyOptions options;
  options.batch_major = GetParam().batch_major;
  options.source_vecs_output = GetParam().source_vecs_output;
  // Without "atten_init:source_vecs:00" the decoder feeds the encodings in their place.
  if (!options.source_vecs_output) options.decoder_width = options.source_vocabulary_size;
  std::unique_ptr<hybrid::Model> model = CreateModel(BuildHybridToyModel(options));
  ASSERT_NE(model, nullptr);
  // Source words then the end id; word 7 has no translation.
  const std::vector<std::vector<int32_t>> sources = {{3, 4, 5, 6, 2}, {7, 3, 2}};
  // Traced through the default dictionary: 3, 4, 5, 6 give 6, 3, 5, 4, and source 2 maps to
  // end_id. Source 7 has no entry and gives target_unk_id.
  const std::vector<std::vector<int32_t>> expected = {{6, 3, 5, 4, options.end_id},
                                                      {options.target_unk_id, 6, options.end_id}};
  Results results;
  ASSERT_TRUE(model->Run(MakeBatch(5, 2, sources), &results).ok());
  ASSERT_THAT(results, SizeIs(2));
  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_THAT(results[i], Not(IsEmpty()));
    const embedded::DecodedSequence& best = results[i][0];
    EXPECT_THAT(best.ids, ElementsAreArray(expected[i]));
    // One attention row is expected per output id. Each row has the sentence's own length, so the
    // second sentence's rows have 3 entries although the batch has 5 positions.
    ASSERT_THAT(best.atten_probs, SizeIs(expected[i].size()));
    for (size_t t = 0; t < best.atten_probs.size(); ++t) {
      EXPECT_THAT(best.atten_probs[t], Pointwise(FloatNear(1e-5), OneHot(t, sources[i].size())));
    }
    // The results of a sentence are expected best first, so no other hypothesis may outscore entry
    // 0.
    for (const embedded::DecodedSequence& other : results[i]) EXPECT_LE(other.score, best.score);
  }
}

// One model runs three batches of different capacity and length, with capacities 1, 3 and 2. The
// dynamic shapes must therefore be resized on every run.
TEST(HybridToyModelBackEndTest, RunsBatchesOfChangingShapes) {
  HybridToyOptions options;
  options.source_vecs_output = false;
  options.decoder_width = options.source_vocabulary_size;  // the encodings feed the step
  std::unique_ptr<hybrid::Model> model = CreateModel(BuildHybridToyModel(options));
  ASSERT_NE(model, nullptr);
  const std::vector<std::vector<std::vector<int32_t>>> batches = {
      {{3, 2}}, {{6, 5, 4, 3, 2}, {4, 2}, {5, 5, 2}}, {{7, 2}, {}}};
  for (const auto& sentences : batches) {
    std::vector<std::vector<int32_t>> held;
    int length = 1;
    for (const auto& ids : sentences) {
      // An empty sentence still counts toward the capacity, via `sentences.size()`, but adds no
      // sequence. The last batch therefore has 2 slots and only one result.
      if (ids.empty()) continue;
      held.push_back(ids);
      length = std::max(length, static_cast<int>(ids.size()));
    }
    Results results;
    ASSERT_TRUE(model->Run(MakeBatch(length, sentences.size(), held), &results).ok());
    ASSERT_THAT(results, SizeIs(held.size()));
    for (size_t i = 0; i < held.size(); ++i) {
      ASSERT_THAT(results[i], Not(IsEmpty()));
      std::vector<int32_t> expected;
      // Every source id, the trailing end id 2 included, maps one to one. For example {5, 5, 2}
      // gives 5, 5, end_id.
      for (int32_t id : held[i]) expected.push_back(HybridToyTranslation(options, id));
      EXPECT_THAT(results[i][0].ids, ElementsAreArray(expected));
    }
  }
}

// Length 4 holds {5, 3}, so positions 2 and 3 are padding. Step 0 gives 5, step 1 gives 6, and
// step 2 reaches padding and scores end_id. That makes three ids and three attention rows.
TEST(HybridToyModelBackEndTest, EndsAfterTheLastIdWithoutAnEndId) {
  const HybridToyOptions options;
  std::unique_ptr<hybrid::Model> model = CreateModel(BuildHybridToyModel(options));
  ASSERT_NE(model, nullptr);
  Results results;
  ASSERT_TRUE(model->Run(MakeBatch(4, 1, {{5, 3}}), &results).ok());
  ASSERT_THAT(results, SizeIs(1));
  ASSERT_THAT(results[0], Not(IsEmpty()));
  EXPECT_THAT(results[0][0].ids, ElementsAre(5, 6, options.end_id));
  EXPECT_THAT(results[0][0].atten_probs, SizeIs(3));
}

TEST(HybridToyModelBackEndTest, PackageModelTranslatesItsPieces) {
  // The process id keeps parallel runs from sharing a directory.
  const std::string directory =
      absl::StrCat(::testing::TempDir(), "/toy_backend_package_", getpid());
  absl::StatusOr<ToyTranslatorPackage> package = WriteToyTranslatorPackage(directory);
  ASSERT_TRUE(package.ok()) << package.status();
  hybrid::HybridModelParams params = package->model_spec.hybrid_model_params();
  hybrid::ProcessInferenceParams(params.mutable_inference_params());
  absl::StatusOr<std::unique_ptr<hybrid::Model>> model =
      hybrid::Model::Create(package->files, params);
  ASSERT_TRUE(model.ok()) << model.status();

  // "el perro ve el ñu ." and "el gato." as the source model's pieces, the end piece last.
  auto ids = [](const std::map<std::string, int32_t>& pieces,
                const std::vector<std::string>& words) {
    std::vector<int32_t> result;
    for (const std::string& word : words) result.push_back(pieces.at(word));
    return result;
  };
  const std::vector<std::vector<int32_t>> sources = {
      ids(package->source_pieces, {"▁el", "▁perro", "▁ve", "▁el", "▁ñu", "▁.", "</s>"}),
      ids(package->source_pieces, {"▁el", "▁gato", ".", "</s>"})};
  // The expected target assumes the package model translates piece for piece, with "▁ñu" scoring
  // "<unk>".
  std::vector<int32_t> first =
      ids(package->target_pieces, {"▁the", "▁dog", "▁sees", "▁the", "<unk>", "▁.", "</s>"});
  const std::vector<int32_t> second =
      ids(package->target_pieces, {"▁the", "▁cat", ".", "</s>"});
  Results results;
  ASSERT_TRUE((*model)->Run(MakeBatch(7, 2, sources), &results).ok());
  ASSERT_THAT(results, SizeIs(2));
  ASSERT_THAT(results[0], Not(IsEmpty()));
  ASSERT_THAT(results[1], Not(IsEmpty()));
  EXPECT_THAT(results[0][0].ids, ElementsAreArray(first));
  EXPECT_THAT(results[1][0].ids, ElementsAreArray(second));
  // Cleanup errors are ignored. An ASSERT failure above returns before this point and leaves the
  // directory in place.
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}

}  // namespace
}  // namespace translating_testing
