/*
 * Tests EmbeddingNetwork against TestParams, which serves parameters from plain vectors and always
 * reports itself valid, so every shape problem must be caught by the network itself. The small
 * models make scores checkable by hand: with no hidden layer and an identity final layer, the
 * scores equal the summed embedding rows. Other tests compare batch and single-input scores bit
 * for bit on a random model, check that bad features are skipped and that bad shapes make the
 * network invalid, and cover ParseQuantizationType and the setup of the embedding feature
 * extractor.
 */
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/lumo/components/common/mobile/embedding_feature_extractor.h"
#include "nlp/lumo/components/common/mobile/embedding_network.h"
#include "nlp/lumo/components/common/mobile/fel/sentence_features.h"

namespace nlp_lumo {
namespace mobile {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

// The upper half of a float: exact for values such as 1, 0.5, 2.
uint16_t Half(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  // Keeps the top 16 bits and drops the rest without rounding, so a value with low mantissa bits
  // set comes back slightly nearer zero.
  return static_cast<uint16_t>(bits >> 16);
}

struct TestMatrix {
  int rows = 0;
  int cols = 0;
  QuantizationType type = QuantizationType::NONE;
  std::vector<float> floats;
  std::vector<uint8_t> bytes;
  std::vector<uint16_t> scales;
  // Float matrices serve `floats`; every other type, half-float weights included, serves the raw
  // `bytes`.
  const void* data() const {
    return type == QuantizationType::NONE ? static_cast<const void*>(floats.data())
                                          : static_cast<const void*>(bytes.data());
  }
};

TestMatrix Floats(int rows, int cols, std::vector<float> values) {
  TestMatrix m;
  m.rows = rows;
  m.cols = cols;
  m.floats = std::move(values);
  return m;
}

// Parameters held in plain vectors.
struct ModelData {
  std::vector<TestMatrix> embeddings, hidden, hidden_bias, softmax, softmax_bias;
  std::vector<int> num_features;
};

// is_valid is always true, so any invalid result in the tests below comes from the network's own
// checks.
class TestParams : public EmbeddingNetworkParams, public ModelData {
 public:
  explicit TestParams(const ModelData& data) : ModelData(data) {}

  bool is_valid() const override { return true; }
  bool UpdateTaskContextParameters(TaskContext*) override { return true; }
  int embeddings_size() const override { return embeddings.size(); }
  int embeddings_num_rows(int i) const override { return embeddings[i].rows; }
  int embeddings_num_cols(int i) const override { return embeddings[i].cols; }
  const void* embeddings_weights(int i) const override { return embeddings[i].data(); }
  QuantizationType embeddings_quant_type(int i) const override { return embeddings[i].type; }
  const uint16_t* embeddings_quant_scales(int i) const override {
    // An empty scale list reads as null, as float matrices do in the message-backed parameters.
    return embeddings[i].scales.empty() ? nullptr : embeddings[i].scales.data();
  }
  int hidden_size() const override { return hidden.size(); }
  int hidden_num_rows(int i) const override { return hidden[i].rows; }
  int hidden_num_cols(int i) const override { return hidden[i].cols; }
  const void* hidden_weights(int i) const override { return hidden[i].data(); }
  QuantizationType hidden_weights_quant_type(int i) const override { return hidden[i].type; }
  QuantizationType softmax_weights_quant_type(int i) const override { return softmax[i].type; }
  int hidden_bias_size() const override { return hidden_bias.size(); }
  int hidden_bias_num_rows(int i) const override { return hidden_bias[i].rows; }
  int hidden_bias_num_cols(int i) const override { return hidden_bias[i].cols; }
  const void* hidden_bias_weights(int i) const override { return hidden_bias[i].data(); }
  int softmax_size() const override { return softmax.size(); }
  int softmax_num_rows(int i) const override { return softmax[i].rows; }
  int softmax_num_cols(int i) const override { return softmax[i].cols; }
  const void* softmax_weights(int i) const override { return softmax[i].data(); }
  int softmax_bias_size() const override { return softmax_bias.size(); }
  int softmax_bias_num_rows(int i) const override { return softmax_bias[i].rows; }
  int softmax_bias_num_cols(int i) const override { return softmax_bias[i].cols; }
  const void* softmax_bias_weights(int i) const override { return softmax_bias[i].data(); }
  int embedding_num_features_size() const override { return num_features.size(); }
  int embedding_num_features(int i) const override { return num_features[i]; }
  bool has_is_precomputed() const override { return false; }
  bool is_precomputed() const override { return false; }
};

// One embedding space of `embedding` with one feature and a final layer that copies the two
// inputs to two scores (identity weights, zero bias).
ModelData IdentityModel(TestMatrix embedding) {
  ModelData p;
  p.embeddings.push_back(std::move(embedding));
  p.num_features = {1};
  // Weight matrices are inputs × outputs, and each bias has one row per output and one column; the
  // identity makes the scores equal the embedding row that the feature selects.
  p.softmax.push_back(Floats(2, 2, {1, 0, 0, 1}));
  p.softmax_bias.push_back(Floats(2, 1, {0, 0}));
  return p;
}

int64_t Continuous(int32_t id, float weight) {
  uint32_t bits;
  std::memcpy(&bits, &weight, sizeof(bits));
  // Puts the weight's float bits in the high 32 bits and the id in the low 32, the packing that
  // the continuous feature test reads back.
  return static_cast<int64_t>((static_cast<uint64_t>(bits) << 32) | static_cast<uint32_t>(id));
}

std::vector<float> Scores(const EmbeddingNetwork& network, const std::vector<FeatureVector>& f) {
  std::vector<float> scores;
  network.ComputeFinalScores(f, &scores);
  return scores;
}

TEST(EmbeddingNetworkTest, QuantisedRows) {
  TestMatrix uint8;
  uint8.rows = 1;
  uint8.cols = 2;
  uint8.type = QuantizationType::UINT8;
  // One row of two UINT8 values, with one scale for the row.
  uint8.bytes = {128, 130};
  uint8.scales = {Half(0.5f)};
  TestParams p8(IdentityModel(uint8));
  EmbeddingNetwork n8(&p8);
  ASSERT_TRUE(n8.is_valid());
  NumericFeatureType type("t", 1);
  std::vector<FeatureVector> features(1);
  features[0].add(&type, 0);
  // With no hidden layer and identity weights, the scores are the decoded row: at scale 0.5, 128
  // decodes to 0 and 130 to 1.
  EXPECT_THAT(Scores(n8, features), ElementsAre(0.0f, 1.0f));

  TestMatrix uint4 = uint8;
  uint4.type = QuantizationType::UINT4;
  // For UINT4 the row's two columns share this single byte.
  uint4.bytes = {0x8F};
  uint4.scales = {Half(1.0f)};
  TestParams p4(IdentityModel(uint4));
  EmbeddingNetwork n4(&p4);
  ASSERT_TRUE(n4.is_valid());
  EXPECT_THAT(Scores(n4, features), ElementsAre(8.0f, 120.0f));
}

TEST(EmbeddingNetworkTest, ContinuousWeightAndRepeatedFeatures) {
  TestParams p(IdentityModel(Floats(2, 2, {2, 4, 10, 20})));
  EmbeddingNetwork network(&p);
  ASSERT_TRUE(network.is_valid());
  NumericFeatureType continuous("continuous-x", 2);
  std::vector<FeatureVector> features(1);
  // For this type the packed value is read as row 0 times weight 0.5, so {2, 4} × 0.5 gives {1,
  // 2}.
  features[0].add(&continuous, Continuous(0, 0.5f));
  EXPECT_THAT(Scores(network, features), ElementsAre(1.0f, 2.0f));

  NumericFeatureType plain("plain", 2);
  features[0].clear();
  features[0].add(&plain, Continuous(1, 0.5f));  // the high half is ignored
  features[0].add(&plain, 0);
  // Features of one space are summed: row 1 {10, 20} plus row 0 {2, 4} gives {12, 24}.
  EXPECT_THAT(Scores(network, features), ElementsAre(12.0f, 24.0f));

  features[0].clear();
  // With no features the space contributes zeros, so only the zero bias remains.
  EXPECT_THAT(Scores(network, features), ElementsAre(0.0f, 0.0f));
}

TEST(EmbeddingNetworkTest, RectifierBetweenLayersOnly) {
  TestParams p(IdentityModel(Floats(1, 2, {-1, -2})));
  // Hidden layer: identity with zero bias; final layer sums its inputs plus bias 7.
  p.hidden.push_back(Floats(2, 2, {1, 0, 0, 1}));
  p.hidden_bias.push_back(Floats(2, 1, {0, 0}));
  // A final layer of 2 inputs × 1 output turns the two activations into one score.
  p.softmax[0] = Floats(2, 1, {1, 1});
  p.softmax_bias[0] = Floats(1, 1, {7});
  EmbeddingNetwork network(&p);
  ASSERT_TRUE(network.is_valid());
  NumericFeatureType type("t", 1);
  std::vector<FeatureVector> features(1);
  features[0].add(&type, 0);
  // The hidden layer passes {-1, -2} through and the rectifier clamps them to zero, so only the
  // bias 7 is left in the score.
  EXPECT_THAT(Scores(network, features), ElementsAre(7.0f));

  // Without the hidden layer the negative embeddings reach the final layer unchanged.
  TestParams direct(IdentityModel(Floats(1, 2, {-1, -2})));
  EmbeddingNetwork direct_network(&direct);
  EXPECT_THAT(Scores(direct_network, features), ElementsAre(-1.0f, -2.0f));
}

// A random two-layer model of the segmenter's shape in small: two embedding spaces with
// several features, a half-float hidden layer and a float final layer.
ModelData RandomModel(std::mt19937* random) {
  auto values = [random](int count) {
    std::vector<float> v(count);
    // Values lie in [-1, 1] in steps of 0.001.
    for (float& x : v) x = static_cast<float>((*random)() % 2001) / 1000.0f - 1.0f;
    return v;
  };
  ModelData p;
  p.embeddings.push_back(Floats(10, 3, values(30)));
  p.embeddings.push_back(Floats(6, 5, values(30)));
  p.num_features = {2, 3};
  // The input width is each space's columns times its feature count: 3 × 2 plus 5 × 3 is 21.
  const int concat = 3 * 2 + 5 * 3;
  TestMatrix hidden;
  hidden.rows = concat;
  hidden.cols = 19;
  hidden.type = QuantizationType::FLOAT16;
  for (float w : values(concat * 19)) {
    const uint16_t half = Half(w);
    // Each half-float weight is stored low byte first.
    hidden.bytes.push_back(static_cast<uint8_t>(half & 0xFF));
    hidden.bytes.push_back(static_cast<uint8_t>(half >> 8));
  }
  p.hidden.push_back(hidden);
  p.hidden_bias.push_back(Floats(19, 1, values(19)));
  p.softmax.push_back(Floats(19, 2, values(38)));
  p.softmax_bias.push_back(Floats(2, 1, values(2)));
  return p;
}

// The batch gives each input's scores bit for bit as the one-input call does, whatever the
// batch size (groups of four and the inputs left over).
TEST(EmbeddingNetworkTest, BatchMatchesOneInputAtATime) {
  // A fixed seed makes the model and the features the same on every run.
  std::mt19937 random(7);
  TestParams p(RandomModel(&random));
  EmbeddingNetwork network(&p);
  ASSERT_TRUE(network.is_valid());
  ASSERT_EQ(network.num_classes(), 2);
  std::vector<std::unique_ptr<NumericFeatureType>> types;
  for (int slot = 0; slot < 3; ++slot) {
    types.push_back(std::make_unique<NumericFeatureType>("t", 10));
    // The type index is the feature's slot in its space: space 0 fills slots 0 and 1 and space 1
    // fills slots 0 to 2, matching num_features {2, 3}. Ids stay below each space's row count, 10
    // and 6.
    types.back()->set_type_index(slot);
  }
  // 1 and 3 are remainders only, 4 is one full group, and 9 is two groups plus one.
  for (const int batch_size : {1, 3, 4, 9}) {
    std::vector<std::vector<FeatureVector>> batch(batch_size, std::vector<FeatureVector>(2));
    for (auto& features : batch) {
      for (int slot = 0; slot < 2; ++slot) features[0].add(types[slot].get(), random() % 10);
      for (int slot = 0; slot < 3; ++slot) features[1].add(types[slot].get(), random() % 6);
    }
    std::vector<float> scores;
    network.ComputeFinalScoresForBatch(batch, &scores);
    ASSERT_EQ(scores.size(), 2u * batch_size);
    for (int i = 0; i < batch_size; ++i) {
      const std::vector<float> one = Scores(network, batch[i]);
      ASSERT_EQ(one.size(), 2u);
      for (int c = 0; c < 2; ++c) {
        // memcmp compares bits, so even a difference in rounding or in the sign of a zero fails.
        EXPECT_EQ(std::memcmp(&one[c], &scores[2 * i + c], sizeof(float)), 0)
            << "batch " << batch_size << " input " << i << " class " << c << ": " << one[c]
            << " != " << scores[2 * i + c];
      }
    }
  }
}

TEST(EmbeddingNetworkTest, BatchOfNothingOrInvalidNetworkGivesNoScores) {
  std::mt19937 random(7);
  TestParams p(RandomModel(&random));
  EmbeddingNetwork network(&p);
  std::vector<float> scores = {1.0f};
  // An empty batch still clears the output vector.
  network.ComputeFinalScoresForBatch({}, &scores);
  EXPECT_TRUE(scores.empty());

  p.softmax.clear();
  testing::internal::CaptureStderr();
  // Without a final layer the network is invalid; a batch then gives no scores, and the network
  // reports zero classes.
  EmbeddingNetwork invalid(&p);
  testing::internal::GetCapturedStderr();
  scores = {1.0f};
  invalid.ComputeFinalScoresForBatch({std::vector<FeatureVector>(2)}, &scores);
  EXPECT_TRUE(scores.empty());
  EXPECT_EQ(invalid.num_classes(), 0);
}

TEST(EmbeddingNetworkTest, OutOfRangeFeaturesAreSkipped) {
  TestParams p(IdentityModel(Floats(2, 2, {1, 1, 1, 1})));
  EmbeddingNetwork network(&p);
  NumericFeatureType type("t", 2);
  NumericFeatureType far("far", 2);
  far.set_type_index(1);  // the space holds one feature: slot past the input
  std::vector<FeatureVector> features(1);
  // Id 2 is past the 2 rows and -3 is negative; together with the feature in slot 1, all three are
  // skipped, so nothing is summed and the scores are the zero bias.
  features[0].add(&type, 2);
  features[0].add(&type, -3);
  features[0].add(&far, 0);
  testing::internal::CaptureStderr();
  EXPECT_THAT(Scores(network, features), ElementsAre(0.0f, 0.0f));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("Feature id outside the embedding matrix: 2"));
  EXPECT_THAT(err, HasSubstr("Feature slot outside the input vector"));
}

TEST(EmbeddingNetworkTest, BadShapesMakeTheNetworkInvalid) {
  struct Case {
    const char* what;
    void (*mutate)(ModelData*);
    const char* message;
  };
  // Each case breaks one rule of a valid identity model; the network must turn invalid and log the
  // named check. Code 7 is outside the enumeration and is reported as unknown, and a bias of 3
  // rows disagrees with the 2 output columns.
  const std::vector<Case> cases = {
      {"no softmax", [](ModelData* p) { p->softmax.clear(); }, "model_->HasSoftmax()"},
      {"hidden without bias",
       [](ModelData* p) { p->hidden.push_back(Floats(2, 2, {1, 0, 0, 1})); },
       "(model_->hidden_size()) == (model_->hidden_bias_size())"},
      {"bias with two columns", [](ModelData* p) { p->softmax_bias[0] = Floats(1, 2, {0, 0}); },
       "(1) == (softmax_bias.cols)"},
      {"uint8 weights", [](ModelData* p) { p->softmax[0].type = QuantizationType::UINT8; },
       "Unsupported weights quantization type: 1"},
      {"unknown embedding type",
       [](ModelData* p) { p->embeddings[0].type = static_cast<QuantizationType>(7); },
       "Unknown quant type: 7"},
      {"output size differs from bias",
       [](ModelData* p) { p->softmax_bias[0] = Floats(3, 1, {0, 0, 0}); },
       "(weights.cols) == (y_size)"},
      {"more spaces than matrices", [](ModelData* p) { p->num_features = {1, 1}; },
       "embedding_num_features_size"},
  };
  for (const Case& c : cases) {
    TestParams p(IdentityModel(Floats(1, 2, {1, 1})));
    c.mutate(&p);
    testing::internal::CaptureStderr();
    EmbeddingNetwork network(&p);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(network.is_valid()) << c.what;
    EXPECT_THAT(err, HasSubstr(c.message)) << c.what;
    // An invalid network gives no scores, even for an empty feature list.
    EXPECT_TRUE(Scores(network, {}).empty()) << c.what;
  }
}

TEST(EmbeddingNetworkTest, ParseQuantizationType) {
  EXPECT_EQ(ParseQuantizationType("NONE"), QuantizationType::NONE);
  EXPECT_EQ(ParseQuantizationType("UINT4"), QuantizationType::UINT4);
  EXPECT_EQ(ParseQuantizationType("FLOAT16"), QuantizationType::FLOAT16);
  // The lowercase name "uint8" is not accepted, and the failure stops the process with exit code
  // 1.
  EXPECT_EXIT(ParseQuantizationType("uint8"), testing::ExitedWithCode(1),
              "Unsupported quantization type: uint8");
}

TEST(GenericEmbeddingFeatureExtractorTest, BadDimensionFailsSetup) {
  TaskContext context;
  context.SetParameter("seg_embedding_dims", "16;x");
  context.SetParameter("seg_embedding_names", "a;b");
  EmbeddingFeatureExtractor<SentenceExtractor, Sentence, int> extractor("seg");
  testing::internal::CaptureStderr();
  // The second dimension "x" does not parse, so setup fails while the 16 parsed before it stays in
  // embedding_dims.
  EXPECT_FALSE(extractor.Setup(&context));
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("Unable to parse x"));
  EXPECT_THAT(extractor.embedding_dims(), ElementsAre(16));
  // Parameter names are the prefix, an underscore and the name.
  EXPECT_EQ(extractor.GetParamName("features"), "seg_features");
}

TEST(GenericEmbeddingFeatureExtractorTest, NoFeatureDescriptionsSucceed) {
  TaskContext context;
  EmbeddingFeatureInterface<SentenceExtractor, Sentence, int> features("seg");
  // An empty context names no features, so setup and init both succeed with zero embeddings.
  EXPECT_TRUE(features.Setup(&context));
  EXPECT_TRUE(features.Init(&context));
  features.RequestWorkspaces();
  EXPECT_EQ(features.NumEmbeddings(), 0);
}

}  // namespace
}  // namespace mobile
}  // namespace nlp_lumo
