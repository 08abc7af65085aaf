/*
 * Tests Model::Create and Model::Run against toy translation models that BuildToyModel makes from
 * ToyModelOptions. The fixture registers the TFLite driver once per suite. Each test then builds a
 * model, fills a time-major Batch with id sentences and checks what Run returns: word-for-word ids
 * ending in the end id, attention rows, result order and error statuses. InvocationCount is reset
 * before a run so that, with count_steps set, the number of decoder steps can be checked. Load
 * refusals form a parameterised suite that alters the options before building and the spec after
 * building. The last test runs one model from two threads.
 */
#include "quillmere/device/mt/embedded/model.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/log/check.h"
#include "absl/status/status.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "quillmere/device/inference/driver/tflite/tflite_driver.h"
#include "quillmere/device/inference/scheduler.h"
#include "quillmere/device/inference/tensor.h"
#include "quillmere/device/mt/embedded/batch.h"
#include "quillmere/device/mt/embedded/decoded_sequence.h"
#include "quillmere/device/mt/embedded/decoder.h"
#include "quillmere/device/mt/embedded/encoder.h"
#include "testing/podvault/status_matchers.h"
#include "testing/quillmere/toy_translation_model.h"

namespace quillmere {
namespace device {
namespace mt {
namespace embedded {
namespace {

using ::podvault_testing::StatusIs;
using ::quillmere_testing::BuildToyModel;
using ::quillmere_testing::InvocationCount;
using ::quillmere_testing::ToyLayer;
using ::quillmere_testing::ToyModel;
using ::quillmere_testing::ToyModelOptions;
using ::quillmere_testing::ToyTranslation;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::FloatNear;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Pointwise;
using ::testing::SizeIs;

using Results = std::vector<std::vector<DecodedSequence>>;

constexpr int kD = quillmere_testing::kToyVocabulary;

class EmbeddedModelTest : public ::testing::Test {
 protected:
  // EmbeddedModelLoadTest derives from this fixture, so this runs again for that suite; the second
  // registration is accepted when it reports kAlreadyExists.
  static void SetUpTestSuite() {
    // The driver registry is process-wide; the first test registers the counting resolver.
    const absl::Status status =
        inference::RegisterTfliteDriver(quillmere_testing::CountingOpResolver(), 1);
    CHECK(status.ok() || status.code() == absl::StatusCode::kAlreadyExists) << status;
  }

  // Each model gets its own new scheduler, so no run state is shared between tests through it.
  static std::shared_ptr<inference::Scheduler> NewScheduler() {
    return std::make_shared<inference::Scheduler>();
  }

  // Returns the status rather than checking it, so refusal tests can match the error code and
  // message.
  static absl::StatusOr<std::unique_ptr<Model>> CreateModel(const ToyModel& toy) {
    return Model::Create(NewScheduler(), toy.spec, toy.files);
  }

  // CHECK_OK aborts the whole test binary, not only the current test, when the toy model fails to
  // load.
  static std::unique_ptr<Model> CreateModelOrDie(const ToyModelOptions& options) {
    auto model = CreateModel(BuildToyModel(options));
    CHECK_OK(model.status());
    return *std::move(model);
  }

  // The reverse flag is the negation of keep_source_order. Each token string is "w" because only
  // the ids reach the model, so {2, 3, 1} becomes tokens {"w","w","w"} with ids {2, 3, 1}. A
  // sentence the batch refuses aborts the binary.
  static Batch MakeBatch(const ToyModelOptions& options,
                         const std::vector<std::vector<int32_t>>& sentences) {
    Batch batch(options.max_sequence_length, options.batch_size, !options.keep_source_order,
                /*time_major=*/true);
    for (const std::vector<int32_t>& ids : sentences) {
      CHECK(batch.AddSequence(std::vector<std::string>(ids.size(), "w"), ids));
    }
    return batch;
  }

  // Maps each source id through ToyTranslation, including the trailing 1, so the expected target
  // has the source's length; the test below also expects its last id to be kToyEndId.
  static std::vector<int32_t> Translation(const std::vector<int32_t>& source) {
    std::vector<int32_t> target;
    for (int32_t word : source) target.push_back(ToyTranslation(word));
    return target;
  }

  // position must be below width. For example, OneHot(2, 4) gives {0, 0, 1, 0}.
  static std::vector<float> OneHot(int position, int width) {
    std::vector<float> row(width, 0.0f);
    row[position] = 1.0f;
    return row;
  }
};

TEST_F(EmbeddedModelTest, TranslatesABatchWordForWord) {
  ToyModelOptions options;
  std::unique_ptr<Model> model = CreateModelOrDie(options);
  const std::vector<std::vector<int32_t>> sources = {{2, 3, 4, 1}, {7, 5, 1}};
  Batch batch = MakeBatch(options, sources);

  Results results;
  // Run fills one list of hypotheses per input sentence, with the best hypothesis first.
  ASSERT_TRUE(model->Run(batch, &results).ok());
  ASSERT_THAT(results, SizeIs(2));
  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_THAT(results[i], ::testing::Not(IsEmpty()));
    const DecodedSequence& best = results[i][0];
    EXPECT_THAT(best.ids, ElementsAreArray(Translation(sources[i])));
    EXPECT_EQ(best.ids.back(), quillmere_testing::kToyEndId);
    ASSERT_THAT(best.atten_probs, SizeIs(sources[i].size()));
    // Output position p should attend fully to source position p, since the toy translates word
    // for word.
    for (size_t position = 0; position < sources[i].size(); ++position) {
      EXPECT_THAT(best.atten_probs[position],
                  Pointwise(FloatNear(1e-6), OneHot(position, sources[i].size())));
    }
    // The remaining hypotheses must score no higher than the first.
    for (size_t k = 1; k < results[i].size(); ++k) {
      EXPECT_LE(results[i][k].score, best.score);
    }
  }
}

TEST_F(EmbeddedModelTest, ReversedSourcesComeBackInSourceOrder) {
  ToyModelOptions options;
  options.keep_source_order = false;
  std::unique_ptr<Model> model = CreateModelOrDie(options);
  Batch batch = MakeBatch(options, {{2, 3, 4, 1}, {6, 1}});

  Results results;
  ASSERT_TRUE(model->Run(batch, &results).ok());
  ASSERT_THAT(results, SizeIs(2));
  ASSERT_THAT(results[0], ::testing::Not(IsEmpty()));
  // The model reads the reversed source, so it emits the words reversed; the attention of each
  // word points back at that word's own source position.
  EXPECT_THAT(results[0][0].ids, ElementsAre(ToyTranslation(4), ToyTranslation(3),
                                             ToyTranslation(2), quillmere_testing::kToyEndId));
  // Output 0 translates 4, which sits at source position 2 of {2, 3, 4, 1}, so its attention peaks
  // there.
  EXPECT_THAT(results[0][0].atten_probs[0], Pointwise(FloatNear(1e-6), OneHot(2, 4)));
  EXPECT_THAT(results[0][0].atten_probs[2], Pointwise(FloatNear(1e-6), OneHot(0, 4)));
  // The end id keeps its last source position, 3: only the words before it were reversed.
  EXPECT_THAT(results[0][0].atten_probs[3], Pointwise(FloatNear(1e-6), OneHot(3, 4)));
  EXPECT_THAT(results[1][0].ids, ElementsAre(ToyTranslation(6), quillmere_testing::kToyEndId));
}

// With a reversed source, the fixed attention {0.1, 0.2, 0.7} lies over {3, 2, end}. Mapped back
// to the order {2, 3, end}, the first two weights swap and the end weight stays, giving {0.2, 0.1,
// 0.7}.
TEST_F(EmbeddedModelTest, AttentionIsUnreversedWhenSourceOrderIsNotKept) {
  ToyModelOptions options;
  options.keep_source_order = false;
  options.max_sequence_length = 3;
  options.fixed_attention = {0.1f, 0.2f, 0.7f};
  std::unique_ptr<Model> model = CreateModelOrDie(options);
  Batch batch = MakeBatch(options, {{2, 3, 1}, {4, 5, 1}});

  Results results;
  ASSERT_TRUE(model->Run(batch, &results).ok());
  ASSERT_THAT(results, SizeIs(2));
  ASSERT_THAT(results[0], ::testing::Not(IsEmpty()));
  for (const std::vector<float>& attention : results[0][0].atten_probs) {
    EXPECT_THAT(attention, Pointwise(FloatNear(1e-6), {0.2f, 0.1f, 0.7f}));
  }
}

// Results are filled in advance with ids {9}; a batch with no sentences must return ok without
// touching them.
TEST_F(EmbeddedModelTest, EmptyBatchLeavesResultsAsTheyWere) {
  ToyModelOptions options;
  std::unique_ptr<Model> model = CreateModelOrDie(options);
  Batch batch(options.max_sequence_length, options.batch_size, false, true);
  Results results(1, std::vector<DecodedSequence>(1));
  results[0][0].ids = {9};

  EXPECT_TRUE(model->Run(batch, &results).ok());
  ASSERT_THAT(results, SizeIs(1));
  EXPECT_THAT(results[0][0].ids, ElementsAre(9));
}

// The batch is built for two slots while the model holds one. Run must refuse it and leave the
// results at their size of 1.
TEST_F(EmbeddedModelTest, RefusesABatchOfAnotherSlotCount) {
  ToyModelOptions options;
  options.batch_size = 1;
  std::unique_ptr<Model> model = CreateModelOrDie(options);
  ToyModelOptions two_slots = options;
  two_slots.batch_size = 2;
  Batch batch = MakeBatch(two_slots, {{2, 1}});
  Results results(1);

  EXPECT_THAT(model->Run(batch, &results),
              StatusIs(absl::StatusCode::kInvalidArgument,
                       "Max batch size does not match: 2 in batch but 1 in model."));
  EXPECT_THAT(results, SizeIs(1));
}

TEST_F(EmbeddedModelTest, MissingPipelineFailsCreate) {
  ToyModel toy = BuildToyModel(ToyModelOptions());
  auto* refs = toy.spec.mutable_pipeline_refs();
  // The loop breaks right after the deletion because DeleteSubrange shifts the later indices.
  for (int i = 0; i < refs->size(); ++i) {
    if (refs->Get(i).name() == "decoder_step_0") {
      refs->DeleteSubrange(i, 1);
      break;
    }
  }
  EXPECT_THAT(CreateModel(toy).status(),
              StatusIs(absl::StatusCode::kNotFound,
                       HasSubstr("Unable to find a pipeline ref for 'decoder_step_0'")));
}

// A factor of 0 allows no decoder step, so no pipeline is invoked and each input gets an empty
// list.
TEST_F(EmbeddedModelTest, MaxLengthFactorZeroGivesEveryInputAnEmptyList) {
  ToyModelOptions options;
  options.max_length_factor = 0;
  options.count_steps = true;
  std::unique_ptr<Model> model = CreateModelOrDie(options);
  Batch batch = MakeBatch(options, {{2, 1}, {3, 1}});
  InvocationCount() = 0;

  Results results;
  ASSERT_TRUE(model->Run(batch, &results).ok());
  EXPECT_THAT(results, ElementsAre(IsEmpty(), IsEmpty()));
  EXPECT_EQ(InvocationCount(), 0);
}

TEST_F(EmbeddedModelTest, StepsStopAtTheLongestSourceTimesTheFactor) {
  ToyModelOptions options;
  options.max_length_factor = 2;
  options.count_steps = true;
  // Nothing finishes without an end margin, so only the step limit ends the search.
  options.end_margin = 0;
  std::unique_ptr<Model> model = CreateModelOrDie(options);
  Batch batch = MakeBatch(options, {{2, 3, 1}, {4, 1}});
  InvocationCount() = 0;

  Results results;
  ASSERT_TRUE(model->Run(batch, &results).ok());
  // The step limit is the longest source length times the factor: 3 tokens in {2, 3, 1} times 2
  // gives 6 steps.
  EXPECT_EQ(InvocationCount(), 6);
  EXPECT_THAT(results, ElementsAre(IsEmpty(), IsEmpty()));
}

// Create accepts this factor; only Run, which sees the longest source, refuses it, and it leaves
// the results empty.
TEST_F(EmbeddedModelTest, RefusesAStepLimitBeyondTheSearchsCount) {
  ToyModelOptions options;
  options.max_length_factor = std::numeric_limits<int32_t>::max();
  std::unique_ptr<Model> model = CreateModelOrDie(options);
  Batch batch = MakeBatch(options, {{2, 3, 1}, {4, 1}});

  Results results;
  EXPECT_THAT(model->Run(batch, &results),
              StatusIs(absl::StatusCode::kInvalidArgument, HasSubstr("max_length_factor")));
  EXPECT_THAT(results, IsEmpty());
}

TEST_F(EmbeddedModelTest, SearchEndsWhenEveryBeamHasFinished) {
  ToyModelOptions options;
  options.max_length_factor = 3;
  options.count_steps = true;
  std::unique_ptr<Model> model = CreateModelOrDie(options);
  Batch batch = MakeBatch(options, {{2, 3, 1}, {4, 1}});
  InvocationCount() = 0;

  Results results;
  ASSERT_TRUE(model->Run(batch, &results).ok());
  // With factor 3 the limit would be 3 × 3 = 9 steps; fewer steps show the search stopped once
  // every beam had finished.
  EXPECT_LT(InvocationCount(), 9);
  ASSERT_THAT(results, SizeIs(2));
  ASSERT_THAT(results[1], ::testing::Not(IsEmpty()));
  EXPECT_THAT(results[1][0].ids, ElementsAre(ToyTranslation(4), quillmere_testing::kToyEndId));
}

// change runs twice: first with toy null to alter the options before building, then with the built
// toy to alter its spec. message is a substring expected in the InvalidArgument status.
struct LoadRefusal {
  const char* name;
  void (*change)(ToyModelOptions* options, ToyModel* toy);
  const char* message;
};

class EmbeddedModelLoadTest : public EmbeddedModelTest,
                              public ::testing::WithParamInterface<LoadRefusal> {};

TEST_P(EmbeddedModelLoadTest, RefusesModelsThatBreakTheRunsAssumptions) {
  ToyModelOptions options;
  ToyModel toy;
  GetParam().change(&options, nullptr);
  toy = BuildToyModel(options);
  GetParam().change(&options, &toy);
  EXPECT_THAT(CreateModel(toy).status(),
              StatusIs(absl::StatusCode::kInvalidArgument, HasSubstr(GetParam().message)));
}

// Any layer above layer 0 takes an input twice the vocabulary width.
ToyLayer UpperLayer(std::string name) {
  ToyLayer layer;
  layer.name = std::move(name);
  layer.input_width = 2 * kD;
  return layer;
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, EmbeddedModelLoadTest,
    ::testing::Values(
        LoadRefusal{"TopLayerBeyondThePipelines",
                    [](ToyModelOptions* options, ToyModel*) { options->top_layer_index = 2; },
                    "top_layer_index 2 needs layer pipelines 0 to 2 but the model has 1"},
        LoadRefusal{"BeamsOtherThanSlots",
                    [](ToyModelOptions*, ToyModel* toy) {
                      // Only the spec is changed, so the pipelines stay built for the default
                      // batch size of 2.
                      if (toy == nullptr) return;
                      toy->spec.mutable_model_params()->mutable_beam_search_params()
                          ->set_num_beams(3);
                    },
                    "num_beams 3 must equal batch_size 2"},
        LoadRefusal{"NoHypothesesPerBeam",
                    [](ToyModelOptions*, ToyModel* toy) {
                      if (toy == nullptr) return;
                      toy->spec.mutable_model_params()->mutable_beam_search_params()
                          ->set_hyps_per_beam(0);
                    },
                    "hyps_per_beam must be at least 1 (is 0)"},
        LoadRefusal{"NoPositions",
                    [](ToyModelOptions*, ToyModel* toy) {
                      if (toy == nullptr) return;
                      toy->spec.mutable_model_params()->set_max_sequence_length(0);
                    },
                    "max_sequence_length must be at least 1 (is 0)"},
        LoadRefusal{"AttentionOfAnotherWidth",
                    [](ToyModelOptions*, ToyModel* toy) {
                      if (toy == nullptr) return;
                      // Only the spec's length changes; the built pipelines keep the options'
                      // length, so Create reports the mismatch through src_enc_padding.
                      toy->spec.mutable_model_params()->set_max_sequence_length(5);
                    },
                    "src_enc_padding"},
        LoadRefusal{"VocabularyTooSmallForTheBeam",
                    [](ToyModelOptions* options, ToyModel* toy) {
                      // This acts in the options phase, because hyps_per_beam shapes the pipelines
                      // that get built.
                      if (toy != nullptr) return;
                      // Rows of 8 words cannot feed 7 hypotheses per beam.
                      options->hyps_per_beam = 7;
                    },
                    "log_probs"},
        LoadRefusal{"MissingLayerZeroResidualOutput",
                    [](ToyModelOptions* options, ToyModel*) {
                      // A default ToyLayer gives layer 0 no residual output, yet layer 1 asks for
                      // a residual input.
                      options->layers = {ToyLayer(), UpperLayer("encoder_swizzled_birnn_1"),
                                         UpperLayer("encoder_swizzled_birnn_2")};
                      options->layers[1].residual_input = true;
                      options->top_layer_index = 2;
                    },
                    "takes input_residual_fwd but layer pipeline encoder_swizzled_birnn_0 has "
                    "no output_residual_fwd"}),
    [](const ::testing::TestParamInfo<LoadRefusal>& info) { return info.param.name; });

TEST_F(EmbeddedModelTest, TwoThreadsTranslateDifferentBatchesAtOnce) {
  ToyModelOptions options;
  std::unique_ptr<Model> model = CreateModelOrDie(options);
  const std::vector<std::vector<std::vector<int32_t>>> sources = {{{2, 3, 1}, {4, 1}},
                                                                  {{5, 6, 7, 1}, {3, 2, 1}}};
  std::vector<Results> results(2);
  std::vector<absl::Status> statuses(2);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    // Both threads share one model. Each has its own batch, results and status, and captures i by
    // value. A thread stops its five rounds at its first failed status.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 5 && statuses[i].ok(); ++round) {
        Batch batch = MakeBatch(options, sources[i]);
        statuses[i] = model->Run(batch, &results[i]);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(statuses[i].ok()) << statuses[i];
    ASSERT_THAT(results[i], SizeIs(2));
    for (int k = 0; k < 2; ++k) {
      ASSERT_THAT(results[i][k], ::testing::Not(IsEmpty()));
      EXPECT_THAT(results[i][k][0].ids, ElementsAreArray(Translation(sources[i][k])));
    }
  }
}

}  // namespace
}  // namespace embedded
}  // namespace mt
}  // namespace device
}  // namespace quillmere
